// vrexctl: sends one command to the gateway or to the VPN service and prints
// the reply. The commands are the table in commands.cpp.
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "client/include/corvano_client.h"
#include "client/src/session.h"
#include "common/command_codes.h"
#include "common/json_text.h"
#include "common/status_endpoint.h"
#include "common/text_encoding.h"
#include "platform/executable_dir.h"
#include "tools/vrexctl/commands.h"
#include "tools/vrexctl/result_view.h"
#include "tools/vrexctl/status_view.h"
#include "tools/vrexctl/terminal_text.h"

namespace corvano::vrexctl {
namespace {

// Exit codes (listed in the help).
constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNoConnection = 2;
constexpr int kExitNoReply = 3;
constexpr int kExitClosed = 4;
constexpr int kExitBadReply = 5;
constexpr int kExitWaitLimit = 6;
constexpr int kExitSearchFailed = 7;
// A reply status S other than 2 becomes exit code 10 + S through ExitCodeForStatus.
constexpr int kExitStatusBase = 10;

// Time between the CHECK polls of send --wait, passed to the client library's WaitNext.
constexpr auto kPollInterval = std::chrono::milliseconds(500);

// Filled by ParseCommandLine; Run sets timeoutSeconds from the command's default before any
// connection is made.
struct Options {
    std::string host = "127.0.0.1";
    std::optional<uint16_t> port;
    std::optional<int> timeoutSeconds;  // --timeout; otherwise the command's default
    std::string outFile;
    bool wait = false;
    // Upper bound of a whole send --wait, replies included, checked against a steady clock.
    int waitLimitSeconds = 120;
    bool json = false;
    bool esito = false;
    std::string command;
    std::vector<std::string> args;
    bool help = false;
    bool version = false;
};

// Everything written to the terminal goes through these: a reply's text is
// the service's, and is never let loose on the terminal as it came.
void Out(std::string_view text) { std::cout << TerminalSafe(text); }
// Err adds the "vrexctl: " prefix and a newline; Out writes the text as given, with no newline
// added.
void Err(std::string_view text) { std::cerr << "vrexctl: " << TerminalSafe(text) << "\n"; }

// The command list is generated from Commands(), so names, arguments and help follow the table.
void PrintHelp(std::ostream& out) {
    out << "Usage: vrexctl [OPTIONS] COMMAND [ARGS] [OPTIONS]\n"
           "\n"
           "Sends one command frame to a local service and prints the reply's status and text.\n"
           "\n"
           "  vrexctl send examples/ricerca-autoveicolo.xml --wait\n"
           "      sends a search, waits for it and shows each result\n"
           "\n"
           "Options (before or after the command; \"--\" ends them, so an argument that\n"
           "starts with \"-\" can follow):\n"
           "  --host H            host name or IPv4 address of the service (default 127.0.0.1)\n"
           "  --port P            TCP port (default: 1518 for gateway commands, 1525 for vpn;\n"
           "                      with status, the status page's HTTP port)\n"
           "  --timeout SECONDS   how long to wait for the connection, and for each whole\n"
           "                      reply (default 10; 90 for vpn connect)\n"
           "  --out FILE          also write the reply text, byte for byte, to FILE\n"
           "  --wait              with send: poll check until the searches are done, then get\n"
           "                      every result of the request and show it (as with --esito)\n"
           "  --wait-limit SECONDS  the longest --wait waits in all, replies included\n"
           "                      (default 120)\n"
           "  --esito             with get: show each search's Esito, the result document\n"
           "                      indented, or the error code and message\n"
           "  --json              print the reply (and with --wait every result) as one JSON\n"
           "                      object on stdout, for scripts; messages stay on stderr\n"
           "  --version           the versions of vrexctl and of its client library\n"
           "  -h, --help          this text; with a command, that command's help\n"
           "\n"
           "Commands:\n";
    for (const Command& c : Commands()) {
        std::string head = "  " + std::string(c.name);
        if (!c.argsUsage.empty()) head += " " + std::string(c.argsUsage);
        out << head << "\n";
        std::string_view help = c.help;
        // Each help line is indented by six spaces. The last line has no '\n', so find returns
        // npos and the loop stops after printing it.
        while (!help.empty()) {
            const auto nl = help.find('\n');
            out << "      " << help.substr(0, nl) << "\n";
            if (nl == std::string_view::npos) break;
            help.remove_prefix(nl + 1);
        }
    }
    out << "\n"
           "Texts given on the command line are sent in Windows-1252, as the clients do;\n"
           "the reply text is shown converted from Windows-1252, its control characters\n"
           "(escape sequences, carriage returns, C1 codes) written as \\xNN or \\uNNNN.\n"
           "\n"
           "Exit codes:\n"
           "  0        the reply has status 2 (done)\n"
           "  1        wrong command line, the input file cannot be read (or is a\n"
           "           directory), or the --out file cannot be written (when the reply\n"
           "           came, it is then printed on standard output all the same)\n"
           "  2        no connection: connection refused, host unknown, or connect time-out\n"
           "  3        no reply within the time-out (some commands, such as send with an\n"
           "           empty file, get no reply by design)\n"
           "  4        the service closed the connection without replying\n"
           "  5        the reply is not a valid frame, or not one the command can have\n"
           "           (another command's, a wrong TEST answer), or another network error\n"
           "  6        send --wait: the wait limit passed with searches still pending\n"
           "  7        send --wait: every result collected, at least one search failed\n"
           "           (Esito stato 2)\n"
           "  10+S     the reply has status S other than 2: 10 for status 0, 11 for status 1\n"
           "           (not present / failed), 13 for status 3 (still pending); 255 for S > 244\n";
}

// vrexctl COMMAND --help: the command's usage and help alone.
void PrintCommandHelp(std::ostream& out, const Command& c) {
    // Per-command help, shown for a known command with -h or --help; the service line is printed
    // only for commands sent to a service.
    out << "Usage: vrexctl [OPTIONS] " << c.name;
    if (!c.argsUsage.empty()) out << " " << c.argsUsage;
    out << "\n\n" << c.help << "\n";
    if (c.service != nullptr) {
        out << "\nSent to " << c.service->name << " (default port " << c.service->defaultPort
            << "); waits up to --timeout (default " << DefaultTimeoutSeconds(c) << " s) for the whole reply.\n";
    }
    // The extra --wait options appear only for the gateway's SEND, the one command Run accepts
    // --wait with.
    if (c.service != nullptr && c.code == kCmdSend && c.service->name == kGateway.name) {
        out << "\n  --wait              poll check until the searches are done, then get every\n"
               "                      result and show it\n"
               "  --wait-limit SECONDS  the longest --wait waits in all (default 120)\n";
    }
    out << "\nSee 'vrexctl --help' for the options and exit codes.\n";
}

struct ParseError {
    std::string message;
};

// The whole text must be a decimal number within [min, max]. "10s" stops before 's', " 5" and "+5"
// fail to parse, and a value too large for int gives result_out_of_range; each throws ParseError.
int ParseNumber(std::string_view option, std::string_view text, int min, int max) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        throw ParseError{std::string(option) + " wants a number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + std::string(text) + "'"};
    }
    return value;
}

// Options and positional words can be mixed in any order. The first positional word is the command
// and the rest are its arguments; after "--" every word is positional.
Options ParseCommandLine(int argc, char** argv) {
    Options o;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next word as the option's value and advances i past it, so the loop does not
        // read the value again; an option in last place throws.
        auto value = [&](std::string_view option) -> std::string_view {
            if (i + 1 >= argc) throw ParseError{std::string(option) + " needs a value"};
            return argv[++i];
        };
        if (endOfOptions) {
            if (o.command.empty())
                o.command = arg;
            else
                o.args.emplace_back(arg);
        } else if (arg == "--") {
            endOfOptions = true;
        } else if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--host") {
            o.host = value(arg);
        } else if (arg == "--port") {
            // The range 1 to 65535 makes the narrowing cast lossless.
            o.port = static_cast<uint16_t>(ParseNumber(arg, value(arg), 1, 65535));
        } else if (arg == "--timeout") {
            o.timeoutSeconds = ParseNumber(arg, value(arg), 1, 86400);
        } else if (arg == "--out") {
            o.outFile = value(arg);
        } else if (arg == "--wait") {
            o.wait = true;
        } else if (arg == "--wait-limit") {
            o.waitLimitSeconds = ParseNumber(arg, value(arg), 1, 86400);
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--esito") {
            o.esito = true;
        } else if (arg.size() > 1 && arg.front() == '-') {
            throw ParseError{"unknown option " + std::string(arg)};
        } else if (o.command.empty()) {
            o.command = arg;
        } else {
            o.args.emplace_back(arg);
        }
    }
    // "vpn test", "vpn connect USER PASSWORD", "vpn stop": two words.
    if (o.command == "vpn" && !o.args.empty()) {
        o.command += " " + o.args.front();
        o.args.erase(o.args.begin());
    }
    return o;
}

// 2 → 0, 0 → 10, 1 → 11, 3 → 13. Statuses above 244 all give 255, the largest exit status, e.g.
// 250 → 255.
int ExitCodeForStatus(uint8_t status) {
    if (status == 2) return kExitDone;
    return status > 244 ? 255 : kExitStatusBase + status;
}

// One command on a fresh connection. On failure the message is on stderr
// and `reply` is empty; exitCode says why.
struct Exchange {
    // Set by Report when the client library fails, otherwise from the reply's status.
    int exitCode = kExitDone;
    std::optional<client::Frame> reply;
};

// The same timeout bounds both the connect and the reply. Without --port, the service's default
// port is used (1518 gateway, 1525 VPN).
client::Session SessionFor(const Options& o, const Service& service) {
    // Run fills timeoutSeconds before any session is made, so kDefaultTimeoutSeconds applies only
    // when that has not happened.
    const std::chrono::seconds timeout(o.timeoutSeconds.value_or(kDefaultTimeoutSeconds));
    return client::Session(o.host, o.port.value_or(service.defaultPort), timeout, timeout);
}

// The exit code and message of a failure of the client library.
int Report(const Options& o, const Service& service, const client::ClientError& e) {
    const std::string where = o.host + ":" + std::to_string(o.port.value_or(service.defaultPort));
    switch (e.code) {
        case CORVANO_EREFUSED:
            Err("connection refused by " + where + " (is " + std::string(service.name) + " running on that port?)");
            return kExitNoConnection;
        case CORVANO_ERESOLVE:
        case CORVANO_ECONNECT_TIMEOUT:
            Err(e.message);
            return kExitNoConnection;
        case CORVANO_ETIMEOUT:
            Err("no reply within " + std::to_string(o.timeoutSeconds.value_or(kDefaultTimeoutSeconds)) + " s from " +
                std::string(service.name) + " at " + where + " (" + e.message + ")");
            return kExitNoReply;
        case CORVANO_ECLOSED:
            Err(std::string(service.name) + " at " + where + " closed the connection without replying");
            return kExitClosed;
        case CORVANO_EMALFORMED:
            Err("malformed reply: " + e.message);
            return kExitBadReply;
        case CORVANO_EDEADLINE:
            Err(e.message);
            return kExitWaitLimit;
        // Any other library error, network errors included, gives exit code 5.
        default:
            Err(e.message);
            return kExitBadReply;
    }
}

// Each call opens its own session and sends exactly one frame. On a client error the reply stays
// empty and the exit code comes from Report.
Exchange Call(const Options& o, const Service& service, uint8_t code, const std::string& text) {
    client::Session session = SessionFor(o, service);
    Exchange x;
    try {
        x.reply = session.Exchange(code, text);
    } catch (const client::ClientError& e) {
        return {Report(o, service, e), std::nullopt};
    }
    // The exit code comes from the status alone. RunServiceCommand can still replace it if the
    // reply fails its checks.
    x.exitCode = ExitCodeForStatus(x.reply->status);
    return x;
}

// What a CHECK or GET status other than 2 means, for people.
void ExplainLookupStatus(const std::string& id, uint8_t status) {
    if (status == kStatusNotPresent) {
        Err("not found: the gateway holds nothing for " + id +
            " (never sent, already collected with get, withdrawn with delete, or dropped)");
    } else if (status == kStatusPending) {
        Err("still pending: the searches of " + id + " are queued or running");
    }
}

// Matches on the service's address, so only entries pointing at kGateway count.
bool IsLookup(const Command& c) { return c.service == &kGateway && (c.code == kCmdCheck || c.code == kCmdGet); }

// The results of a GET reply; an empty list (and a message) when it cannot be read.
std::vector<SearchResult> ResultsOf(const client::Frame& reply) {
    try {
        // Reading errors do not stop the command; the caller then shows the raw text instead.
        return client::ReadGetReplyText(reply.text);
    } catch (const client::MalformedReply& e) {
        Err(e.message);
        return {};
    }
}

std::string Printed(const SearchResult& r) {
    std::ostringstream text;
    PrintSearchResult(text, r);
    return text.str();
}

std::string ResultsJson(const std::vector<SearchResult>& results) {
    std::string json = "[";
    // Joins each result's JSON with commas; no results give "[]".
    for (std::size_t i = 0; i < results.size(); ++i) json += (i ? "," : "") + SearchResultJson(results[i]);
    return json + "]";
}

// Steps in order: prepare --out, exchange one frame, write --out, explain lookup statuses, print
// the reply, then check it. The reply is always printed before it is judged.
int RunServiceCommand(const Options& o, const Command& c, const std::string& text) {
    // The --out file is opened before the command goes out: a GET's result
    // is deleted by the gateway once sent, so a file that cannot even be
    // created is refused while nothing has been collected yet.
    std::ofstream out;
    if (!o.outFile.empty()) {
        std::error_code ec;
        // The error_code keeps is_directory from throwing; a path that cannot be examined is left
        // for the open below to report.
        if (std::filesystem::is_directory(o.outFile, ec)) {
            std::cerr << "vrexctl: cannot write '" << o.outFile << "': it is a directory\n";
            return kExitUsage;
        }
        // Truncates at once, so an existing file is emptied even if no reply comes.
        out.open(o.outFile, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::cerr << "vrexctl: cannot write '" << o.outFile << "': " << std::strerror(errno) << "\n";
            return kExitUsage;
        }
    }
    const Exchange x = Call(o, *c.service, c.code, text);
    // Report has already printed the reason.
    if (!x.reply) return x.exitCode;
    const client::Frame& reply = *x.reply;

    bool outFailed = false;
    if (!o.outFile.empty()) {
        // The raw reply bytes, not the UTF-8 conversion shown on the terminal.
        out.write(reply.text.data(), static_cast<std::streamsize>(reply.text.size()));
        out.close();
        // close() flushes, so a write error only shows after it; errno then describes the last
        // failure.
        if (!out) {
            // The reply is still printed below, on standard output: it may be
            // the only copy left.
            Err("cannot write '" + o.outFile + "': " + std::strerror(errno) + "; the reply follows on standard output");
            outFailed = true;
        }
    }
    if (IsLookup(c)) ExplainLookupStatus(o.args.at(0), reply.status);
    // Results are decoded only for a GET that came back done, because only that reply holds a
    // Ricerche document.
    const bool results = c.service == &kGateway && c.code == kCmdGet && reply.status == kStatusDone;

    if (o.json) {
        JsonObject json;
        json.Text("command", c.name).Number("code", c.code).Number("status", reply.status);
        json.Text("text", Win1252ToUtf8(reply.text));
        // With --json the results are decoded whether or not --esito is given. Unreadable text
        // still gives an empty "results" array after an error message.
        if (results) json.Field("results", ResultsJson(ResultsOf(reply)));
        std::cout << JsonTerminalSafe(json.str()) << "\n";
    } else {
        std::cout << "status " << int(reply.status) << ", " << reply.text.size() << " bytes of text\n";
        // Without --esito, or when the results cannot be read or the list is empty, the raw text
        // is printed instead.
        const std::vector<SearchResult> read = results && o.esito ? ResultsOf(reply) : std::vector<SearchResult>{};
        if (!read.empty()) {
            for (const SearchResult& r : read) Out(Printed(r));
        } else if (!reply.text.empty()) {
            Out(Win1252ToUtf8(reply.text) + "\n");
        }
    }
    std::cout.flush();
    // A failed --out write returns 1 before the reply is checked, so a wrong reply then goes
    // unreported.
    if (outFailed) return kExitUsage;
    // The reply shown, then judged: another command's, or one this command
    // cannot have, is a wrong reply.
    try {
        // ExpectCommand rejects a reply that belongs to another command. The entry's verify adds
        // that command's own checks, such as TEST's fixed answer.
        client::ExpectCommand(reply, c.code);
        if (c.verify) c.verify(reply);
    } catch (const client::MalformedReply& e) {
        Err("wrong reply: " + e.message);
        return kExitBadReply;
    }
    // The reply passed its checks, so the exit code follows its status: 0 for done, 10 + S
    // otherwise.
    return x.exitCode;
}

// The progress line of --wait, on stderr: rewritten in place on a terminal,
// one line every ten seconds otherwise.
class Progress {
public:
    // tty_ records whether stderr (descriptor 2) is a terminal; that decides between redrawing one
    // line and printing separate lines.
    explicit Progress(std::string id) : id_(std::move(id)), tty_(::isatty(2) == 1) {}
    void Show(std::chrono::seconds waited, std::size_t collected) {
        const std::string line = "waiting for " + id_ + ": " + std::to_string(waited.count()) + " s, " +
                                 std::to_string(collected) + " result(s) collected";
        if (tty_) {
            std::cerr << "\r" << line << std::flush;
            shown_ = true;
        } else if (waited.count() / 10 > lastTen_) {
            lastTen_ = waited.count() / 10;
            std::cerr << line << "\n";
        }
    }
    void Done() {
        // "\r\033[K" returns to the start of the line and clears it; nothing is written unless a
        // line was drawn.
        if (shown_) std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    std::string id_;
    bool tty_;
    bool shown_ = false;
    long long lastTen_ = 0;
};

// send --wait: SEND, then the client library's wait (CHECK every half
// second, GET each result as soon as it is ready) until the gateway holds
// nothing more of the identifier or the wait limit passes. The limit holds
// whatever the gateway answers: no command goes out once it has passed.
int SendAndWait(const Options& o, const Command& c, const std::string& text) {
    // A single session carries the SEND and all the CHECK and GET exchanges that follow.
    client::Session session = SessionFor(o, kGateway);
    client::Frame sent;
    try {
        sent = session.Exchange(kCmdSend, text);
    } catch (const client::ClientError& e) {
        return Report(o, kGateway, e);
    }
    // A refused document ends the wait at once with exit code 10 + S.
    if (sent.status != kStatusDone) {
        Err("the gateway refused the document (status " + std::to_string(sent.status) + ")" +
            (sent.text.empty() ? "" : ": " + Win1252ToUtf8(sent.text)));
        return ExitCodeForStatus(sent.status);
    }
    // The UTF-8 id is only for display and JSON; WaitNext gets the raw reply bytes, exactly as the
    // gateway sent them.
    const std::string id = Win1252ToUtf8(sent.text);
    // An empty identifier leaves nothing to poll. With --json an object is still printed, with
    // complete set and no results, so scripts always get one object.
    if (id.empty()) {
        Err("the document holds no Ricerca: nothing to wait for");
        if (o.json) std::cout << JsonObject().Text("id", "").Bool("complete", true).Field("results", "[]").str() << "\n";
        return kExitDone;
    }
    if (!o.json) Out("request " + id + " (" + std::string(c.name) + " accepted)\n");
    // Flushed so the request line appears before the progress line that goes to stderr.
    std::cout << std::flush;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(o.waitLimitSeconds);
    std::vector<SearchResult> results;
    // The id is made terminal-safe once, because the progress line writes to stderr directly, not
    // through Err.
    Progress progress(TerminalSafe(id));
    bool complete = false;
    int exitCode = kExitDone;
    for (;;) {
        // One wait of the library up to the limit, replies included; the
        // progress line is redrawn between its polls.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        int outcome = 0;
        SearchResult r;
        int rc;
        try {
            // On return, outcome and r are filled. The callback redraws the progress line between
            // polls with the elapsed seconds and the number collected so far.
            rc = session.WaitNext(sent.text, kPollInterval, std::max(left, std::chrono::milliseconds(0)), outcome, r,
                                  [&] {
                                      progress.Show(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start),
                                                    results.size());
                                  });
        } catch (const client::ClientError& e) {
            progress.Done();
            // The deadline can end the wait either as an exception or as a return code; both give
            // exit code 6. Any other library error ends the wait through Report.
            if (e.code != CORVANO_EDEADLINE) return Report(o, kGateway, e);
            Err(e.message);
            exitCode = kExitWaitLimit;
            break;
        }
        if (rc == CORVANO_EDEADLINE) {
            exitCode = kExitWaitLimit;
            break;
        }
        // A ready result is printed at once, then the loop waits for the next one. Any other
        // outcome means the gateway holds nothing more for the id.
        if (outcome == CORVANO_READY) {
            progress.Done();
            if (!o.json) Out(Printed(r));
            std::cout << std::flush;
            results.push_back(std::move(r));
            continue;
        }
        complete = true;
        break;
    }
    progress.Done();

    bool failed = false;
    // A search failed when its Esito stato is anything other than "1".
    for (const SearchResult& r : results) failed = failed || r.esitoState != "1";
    // Finishing without a single result is treated like a lookup of an unknown id: exit code 11.
    if (complete && results.empty()) {
        ExplainLookupStatus(id, kStatusNotPresent);
        exitCode = kExitStatusBase + kStatusNotPresent;
    } else if (complete && failed) {
        exitCode = kExitSearchFailed;
    }
    if (o.json) {
        std::cout << JsonTerminalSafe(JsonObject()
                                          .Text("id", id)
                                          .Bool("complete", complete)
                                          .Field("results", ResultsJson(results))
                                          .str())
                  << "\n";
    } else {
        std::cout << results.size() << " result(s) collected";
        if (!complete) std::cout << "; gave up after " << o.waitLimitSeconds << " s with searches still pending";
        std::cout << "\n";
    }
    // The request stays on the gateway, so the remaining results can still be collected with get.
    if (!complete) {
        Err("wait limit of " + std::to_string(o.waitLimitSeconds) +
            " s passed; collect the rest later with: vrexctl get '" + id + "'");
    }
    std::cout.flush();
    return exitCode;
}

// vrexctl status: GET /status of the gateway's status endpoint.
int ShowStatus(const Options& o) {
    // With --port that port is used; otherwise StatusPort is read from VrexWsService.ini next to
    // the executable.
    uint16_t port = 0;
    if (o.port) {
        port = *o.port;
    } else {
        const auto ini = ExecutableDir() / "VrexWsService.ini";
        const StatusEndpointSettings s = ReadStatusEndpointSettings(ini, "VREX", kGateway.defaultPort);
        // An ini without a usable port is refused with exit code 1, and the reader's reason is
        // added when it gives one.
        if (!s.port) {
            std::cerr << "vrexctl: the status page's port is not known: give --port, or set StatusPort in [VREX] of "
                      << ini.string() << (s.problem.empty() ? "" : " (" + s.problem + ")") << "\n";
            return kExitUsage;
        }
        port = *s.port;
    }
    // FetchStatus supplies its own exit code and message, which are passed on unchanged.
    const StatusFetch fetched = FetchStatus(o.host, port, std::chrono::seconds(o.timeoutSeconds.value_or(kDefaultTimeoutSeconds)));
    if (fetched.exitCode != 0) {
        Err(fetched.error);
        return fetched.exitCode;
    }
    if (o.json) {
        // The body is printed as served, only made safe for the terminal.
        std::cout << JsonTerminalSafe(fetched.body) << "\n";
        return kExitDone;
    }
    try {
        std::ostringstream text;
        PrintStatusReadably(text, fetched.body);
        Out(text.str());
    } catch (const JsonSyntaxError& e) {
        Err(e.message);
        return kExitBadReply;
    }
    return kExitDone;
}

// Checks run in this order: parse errors, help, version, missing command, unknown command,
// argument count, --wait combinations. Only then is the default timeout set and the command
// dispatched.
int Run(int argc, char** argv) {
    Options o;
    try {
        o = ParseCommandLine(argc, argv);
    } catch (const ParseError& e) {
        std::cerr << "vrexctl: " << e.message << "\nTry 'vrexctl --help'.\n";
        return kExitUsage;
    }
    if (o.help) {
        // With a command, -h shows that command's help; an unknown command name is an error even
        // with --help.
        if (const Command* c = o.command.empty() ? nullptr : FindCommand(o.command)) {
            PrintCommandHelp(std::cout, *c);
            return kExitDone;
        }
        if (!o.command.empty()) {
            Err("unknown command '" + o.command + "'\nTry 'vrexctl --help'.");
            return kExitUsage;
        }
        PrintHelp(std::cout);
        return kExitDone;
    }
    if (o.version) {
        std::cout << "vrexctl " << VREXCTL_VERSION << ", client library " << CORVANO_CLIENT_VERSION << "\n";
        return kExitDone;
    }
    if (o.command.empty()) {
        // With no command, the help goes to stderr and the exit code is 1.
        PrintHelp(std::cerr);
        return kExitUsage;
    }
    const Command* c = FindCommand(o.command);
    if (c == nullptr) {
        Err("unknown command '" + o.command + "'\nTry 'vrexctl --help'.");
        return kExitUsage;
    }
    // The argument count must match exactly, so extra or missing arguments both print the usage
    // line.
    if (o.args.size() != c->argCount) {
        std::cerr << "vrexctl: usage: vrexctl [options] " << c->name;
        if (!c->argsUsage.empty()) std::cerr << " " << c->argsUsage;
        std::cerr << "\n";
        return kExitUsage;
    }
    if (o.wait && !(c->service == &kGateway && c->code == kCmdSend)) {
        std::cerr << "vrexctl: --wait goes with send only\n";
        return kExitUsage;
    }
    if (o.wait && !o.outFile.empty()) {
        std::cerr << "vrexctl: --out cannot be combined with --wait\n";
        return kExitUsage;
    }
    // Set here so the session and the "no reply within" message both use the command's default: 90
    // s for vpn connect, 10 s otherwise.
    if (!o.timeoutSeconds) o.timeoutSeconds = DefaultTimeoutSeconds(*c);
    // The status entry has neither a local nor a text function, so it is dispatched by name before
    // the calls below.
    if (c->name == "status") return ShowStatus(o);
    try {
        // FileBytes and other argument handlers throw UsageError, which becomes exit code 1 with
        // its message.
        if (c->local) return c->local(o.args);
        if (o.wait) return SendAndWait(o, *c, c->text(o.args));
        return RunServiceCommand(o, *c, c->text(o.args));
    } catch (const UsageError& e) {
        Err(e.message);
        return kExitUsage;
    }
}

}  // namespace
}  // namespace corvano::vrexctl

// Any other std::exception that escapes Run is printed terminal-safe and gives exit code 5.
int main(int argc, char** argv) {
    try {
        return corvano::vrexctl::Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "vrexctl: " << corvano::vrexctl::TerminalSafe(e.what()) << "\n";
        return 5;
    }
}
