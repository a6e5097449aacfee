// vrexctl: sends one command to the gateway or to the VPN service and prints
// the reply. The commands are the table in commands.cpp.
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/frame_client.h"
#include "common/text_encoding.h"
#include "tools/vrexctl/commands.h"

namespace corvano::vrexctl {
namespace {

// Exit codes (listed in the help).
constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNoConnection = 2;
constexpr int kExitNoReply = 3;
constexpr int kExitClosed = 4;
constexpr int kExitBadReply = 5;
constexpr int kExitStatusBase = 10;

struct Options {
    std::string host = "127.0.0.1";
    std::optional<uint16_t> port;
    int timeoutSeconds = 10;
    std::string outFile;
    std::string command;
    std::vector<std::string> args;
    bool help = false;
};

void PrintHelp(std::ostream& out) {
    out << "Usage: vrexctl [--host H] [--port P] [--timeout SECONDS] [--out FILE] COMMAND [ARGS]\n"
           "\n"
           "Sends one command frame to a local service and prints the reply's status and text.\n"
           "\n"
           "Options (before the command; everything after it is taken as its arguments):\n"
           "  --host H            host name or IPv4 address of the service (default 127.0.0.1)\n"
           "  --port P            TCP port (default: 1518 for gateway commands, 1525 for vpn-*)\n"
           "  --timeout SECONDS   how long to wait for the connection and for the reply (default 10)\n"
           "  --out FILE          also write the reply text, byte for byte, to FILE\n"
           "  -h, --help          this text\n"
           "\n"
           "Commands:\n";
    for (const Command& c : Commands()) {
        std::string head = "  " + std::string(c.name);
        if (!c.argsUsage.empty()) head += " " + std::string(c.argsUsage);
        out << head << "\n";
        std::string_view help = c.help;
        while (!help.empty()) {
            const auto nl = help.find('\n');
            out << "      " << help.substr(0, nl) << "\n";
            if (nl == std::string_view::npos) break;
            help.remove_prefix(nl + 1);
        }
    }
    out << "\n"
           "Texts given on the command line are sent in Windows-1252, as the clients do;\n"
           "the reply text is shown converted from Windows-1252.\n"
           "\n"
           "Exit codes:\n"
           "  0        the reply has status 2 (done)\n"
           "  1        wrong command line, or the input file cannot be read\n"
           "  2        no connection: connection refused, host unknown, or connect time-out\n"
           "  3        no reply within the time-out (some commands, such as send with an\n"
           "           empty file, get no reply by design)\n"
           "  4        the service closed the connection without replying\n"
           "  5        the reply is not a valid frame, or another network error\n"
           "  10+S     the reply has status S other than 2: 10 for status 0, 11 for status 1\n"
           "           (not present / failed), 13 for status 3 (still pending); 255 for S > 244\n";
}

struct ParseError {
    std::string message;
};

int ParseNumber(std::string_view option, std::string_view text, int min, int max) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        throw ParseError{std::string(option) + " wants a number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + std::string(text) + "'"};
    }
    return value;
}

Options ParseCommandLine(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view option) -> std::string_view {
            if (i + 1 >= argc) throw ParseError{std::string(option) + " needs a value"};
            return argv[++i];
        };
        if (!o.command.empty()) {
            o.args.emplace_back(arg);
        } else if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--host") {
            o.host = value(arg);
        } else if (arg == "--port") {
            o.port = static_cast<uint16_t>(ParseNumber(arg, value(arg), 1, 65535));
        } else if (arg == "--timeout") {
            o.timeoutSeconds = ParseNumber(arg, value(arg), 1, 86400);
        } else if (arg == "--out") {
            o.outFile = value(arg);
        } else if (arg.size() > 1 && arg.front() == '-') {
            throw ParseError{"unknown option " + std::string(arg)};
        } else {
            o.command = arg;
        }
    }
    return o;
}

int ExitCodeForStatus(uint8_t status) {
    if (status == 2) return kExitDone;
    return status > 244 ? 255 : kExitStatusBase + status;
}

int RunServiceCommand(const Options& o, const Command& c, const std::string& text) {
    const uint16_t port = o.port.value_or(c.service->defaultPort);
    const std::chrono::seconds timeout(o.timeoutSeconds);
    const std::string where = o.host + ":" + std::to_string(port);
    FrameClient client;
    try {
        client.Connect(o.host, port, timeout);
    } catch (const FrameClientError& e) {
        if (e.kind() == FrameClientError::Kind::Refused) {
            std::cerr << "vrexctl: connection refused by " << where << " (is " << c.service->name
                      << " running on that port?)\n";
        } else {
            std::cerr << "vrexctl: " << e.what() << "\n";
        }
        return kExitNoConnection;
    }

    std::optional<TCommandRecordFull> reply;
    try {
        client.Send(c.code, 0, text);
        reply = client.Receive(timeout);
    } catch (const FrameClientError& e) {
        if (e.kind() == FrameClientError::Kind::Closed) {
            std::cerr << "vrexctl: " << c.service->name << " at " << where
                      << " closed the connection without replying\n";
            return kExitClosed;
        }
        std::cerr << "vrexctl: " << e.what() << "\n";
        return kExitBadReply;
    }
    if (!reply) {
        std::cerr << "vrexctl: no reply within " << o.timeoutSeconds << " s from " << c.service->name << " at "
                  << where << "\n";
        return kExitNoReply;
    }

    if (reply->bCommand != c.code) {
        std::cerr << "vrexctl: warning: the reply carries command " << int(reply->bCommand) << ", not "
                  << int(c.code) << "\n";
    }
    if (!o.outFile.empty()) {
        std::ofstream out(o.outFile, std::ios::binary | std::ios::trunc);
        out.write(reply->szText.data(), static_cast<std::streamsize>(reply->szText.size()));
        out.close();
        if (!out) {
            std::cerr << "vrexctl: cannot write '" << o.outFile << "': " << std::strerror(errno) << "\n";
            return kExitUsage;
        }
    }
    std::cout << "status " << int(reply->bStatus) << ", " << reply->szText.size() << " bytes of text\n";
    if (!reply->szText.empty()) std::cout << Win1252ToUtf8(reply->szText) << "\n";
    std::cout.flush();
    return ExitCodeForStatus(reply->bStatus);
}

int Run(int argc, char** argv) {
    Options o;
    try {
        o = ParseCommandLine(argc, argv);
    } catch (const ParseError& e) {
        std::cerr << "vrexctl: " << e.message << "\nTry 'vrexctl --help'.\n";
        return kExitUsage;
    }
    if (o.help) {
        PrintHelp(std::cout);
        return kExitDone;
    }
    if (o.command.empty()) {
        PrintHelp(std::cerr);
        return kExitUsage;
    }
    const Command* c = FindCommand(o.command);
    if (c == nullptr) {
        std::cerr << "vrexctl: unknown command '" << o.command << "'\nTry 'vrexctl --help'.\n";
        return kExitUsage;
    }
    if (o.args.size() != c->argCount) {
        std::cerr << "vrexctl: usage: vrexctl [options] " << c->name;
        if (!c->argsUsage.empty()) std::cerr << " " << c->argsUsage;
        std::cerr << "\n";
        return kExitUsage;
    }
    try {
        if (c->local) return c->local(o.args);
        return RunServiceCommand(o, *c, c->text(o.args));
    } catch (const UsageError& e) {
        std::cerr << "vrexctl: " << e.message << "\n";
        return kExitUsage;
    }
}

}  // namespace
}  // namespace corvano::vrexctl

int main(int argc, char** argv) {
    try {
        return corvano::vrexctl::Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "vrexctl: " << e.what() << "\n";
        return 5;
    }
}
