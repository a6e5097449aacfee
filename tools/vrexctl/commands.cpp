/*
 * Builds the table of vrexctl commands and looks commands up in it. Each entry has a name, an
 * argument count and help text. A service entry adds the target service, its command code, a
 * function that turns the arguments into frame text and an optional check of the reply. A local
 * entry has a function that prints its result and returns the exit code. The table is a
 * function-local static built on first use, so the pointers FindCommand returns stay valid for the
 * whole run.
 */
#include "tools/vrexctl/commands.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "client/src/reply_decoder.h"
#include "client/src/search_builder.h"
#include "common/command_codes.h"
#include "common/text_encoding.h"
#include "gateway/store/cripta.h"

namespace corvano::vrexctl {
namespace {

// Text typed on the command line (UTF-8) as the clients send it (Windows-1252).
std::string ArgText(const std::vector<std::string>& args) { return Utf8ToWin1252(args.at(0)); }

// "-" reads stdin to end of file. Any other argument is a path, opened in binary so the bytes go
// out unchanged. An empty file gives an empty string and no error.
std::string FileBytes(const std::vector<std::string>& args) {
    const std::string& path = args.at(0);
    if (path == "-") {
        return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    // A directory opens as a stream that reads nothing: without this check
    // it would go out as an empty SEND.
    std::error_code ec;
    // The error_code overload keeps is_directory from throwing; when it fails it reports false,
    // and the open below then gives the error.
    if (std::filesystem::is_directory(path, ec)) throw UsageError{"'" + path + "' is a directory, not a file"};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError{"cannot read file '" + path + "'"};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a hard read error sets bad() here. An empty file leaves the input stream good, so it is
    // not refused.
    if (in.bad()) throw UsageError{"cannot read file '" + path + "'"};
    // Moving out of the rvalue stream hands over its buffer instead of copying it.
    return std::move(bytes).str();
}

// Frame text for commands that take no arguments: the frame goes out with an empty text.
std::string Empty(const std::vector<std::string>&) { return {}; }

// The enum's value is the byte sent as the command code, as in "vpn test" →
// Code(LunvekCommand::Test).
constexpr uint8_t Code(LunvekCommand command) { return static_cast<uint8_t>(command); }

}  // namespace

// Forwards to the client library; the "vpn connect" entry builds its frame text through this.
std::string VpnConnectionRequest(std::string_view userUtf8, std::string_view passwordUtf8) {
    return client::VpnConnectionRequest(userUtf8, passwordUtf8);
}

const std::vector<Command>& Commands() {
    // The order here is the order of the help listing, and FindCommand returns the first entry
    // that matches.
    static const std::vector<Command> table = {
        // Gateway (VrexWsService)
        {"test", "", 0, "Gateway TEST (4): checks the connection; the answer is\n"
                        "\"RISPOSTA AL TEST DI CONNESSIONE\" (any other answer: exit code 5).",
         &kGateway, kCmdTest, Empty, nullptr, client::DecodeTest},
        {"send", "FILE", 1, "Gateway SEND (0): submits the Ricerche document in FILE (\"-\" reads\n"
                            "stdin), sent byte for byte; the answer is the request identifier.\n"
                            "An empty file gets no answer.",
         &kGateway, kCmdSend, FileBytes, nullptr},
        {"check", "ID", 1, "Gateway CHECK (1): is a result of request ID ready? Status 2 yes,\n"
                           "3 still pending, 1 unknown identifier.",
         &kGateway, kCmdCheck, ArgText, nullptr},
        {"get", "ID", 1, "Gateway GET (2): collects (and removes) one result of request ID,\n"
                         "a Ricerche document. Statuses as for check.",
         &kGateway, kCmdGet, ArgText, nullptr,
         [](const client::Frame& reply) {
             // A result must be one Ricerca the client library can read.
             std::vector<client::SearchResult> results;
             // Only a status-2 reply carries a result. DecodeGet throws client::MalformedReply for
             // text it cannot read, and RunServiceCommand reports that as a wrong reply; the
             // decoded results themselves are dropped.
             if (reply.status == kStatusDone) client::DecodeGet(reply, results);
         }},
        {"delete", "TEXT", 1, "Gateway DELETE (3): withdraws pending searches. TEXT is a list of\n"
                              "entries separated by \";\", each ending in \":\" and a request ID.",
         &kGateway, kCmdDelete, ArgText, nullptr},
        // VPN connection service (Lunvek)
        {"vpn test", "", 0, "VPN service TEST (0): checks the connection (any answer but\n"
                            "\"RISPOSTA AL TEST DI CONNESSIONE\": exit code 5).",
         &kVpnService, Code(LunvekCommand::Test), Empty, nullptr, client::DecodeVpnTest},
        {"vpn connect", "USER PASSWORD", 2, "VPN service CONNECT (1): brings the VPN up with these credentials.\n"
                                            "Status 2 when it came up, else 1 and the VPN status text. The\n"
                                            "reply can take a minute: it waits 90 s unless --timeout says\n"
                                            "otherwise. Every CONNECT, failed or unanswered, counts: send\n"
                                            "vpn stop to release it.",
         &kVpnService, Code(LunvekCommand::Connect),
         [](const std::vector<std::string>& args) { return VpnConnectionRequest(args.at(0), args.at(1)); },
         nullptr,
         [](const client::Frame& reply) {
             // The decoded VPN status text is not used; only whether DecodeVpnConnect throws
             // matters.
             std::string text;
             client::DecodeVpnConnect(reply, text);
         }},
        {"vpn stop", "", 0, "VPN service STOP (2): brings the VPN down.", &kVpnService, Code(LunvekCommand::Stop),
         Empty, nullptr, client::DecodeVpnStop},
        // Gateway status page (HTTP)
        {"status", "", 0, "The gateway's status over HTTP (queues, search in hand, VPN, registry,\n"
                          "last failures), readably; --json prints it as served. The port is --port,\n"
                          "else StatusPort of [VREX] in VrexWsService.ini beside vrexctl.",
         nullptr, 0, nullptr, nullptr},
        // Local
        {"scramble", "TEXT", 1, "Prints the stored form of TEXT for the \"UserName\" and \"Password\"\n"
                                "keys of VrexWsService.ini (no connection is made).",
         nullptr, 0, nullptr,
         [](const std::vector<std::string>& args) {
             // Converted to Windows-1252 before scrambling, like the other command-line texts,
             // then printed; the exit code is always 0.
             std::cout << EncryptCredential(Utf8ToWin1252(args.at(0))) << "\n";
             return 0;
         }},
    };
    return table;
}

// Only code 1 on the VPN service (the "vpn connect" entry) gets 90 s: "vpn connect" → 90, "vpn
// test" or "check" → 10.
int DefaultTimeoutSeconds(const Command& command) {
    return command.service == &kVpnService && command.code == 1 ? kVpnConnectTimeoutSeconds
                                                                 : kDefaultTimeoutSeconds;
}

// Linear scan of the table; nullptr for an unknown name.
const Command* FindCommand(std::string_view name) {
    for (const Command& c : Commands()) {
        if (c.name == name) return &c;
        // The older spelling of the VPN commands: "vpn-test".
        if (c.name.starts_with("vpn ") && name.starts_with("vpn-") && c.name.substr(4) == name.substr(4)) return &c;
    }
    // Example of the older spelling: for "vpn-connect" the entry "vpn connect" starts with "vpn ",
    // the name starts with "vpn-", and both end in "connect", so it matches.
    return nullptr;
}

}  // namespace corvano::vrexctl
