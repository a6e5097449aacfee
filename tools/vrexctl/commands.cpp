#include "tools/vrexctl/commands.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "common/command_codes.h"
#include "common/text_encoding.h"
#include "gateway/store/cripta.h"

namespace corvano::vrexctl {
namespace {

// Text typed on the command line (UTF-8) as the clients send it (Windows-1252).
std::string ArgText(const std::vector<std::string>& args) { return Utf8ToWin1252(args.at(0)); }

std::string FileBytes(const std::vector<std::string>& args) {
    const std::string& path = args.at(0);
    if (path == "-") {
        return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    // A directory opens as a stream that reads nothing: without this check
    // it would go out as an empty SEND.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw UsageError{"'" + path + "' is a directory, not a file"};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError{"cannot read file '" + path + "'"};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) throw UsageError{"cannot read file '" + path + "'"};
    return std::move(bytes).str();
}

std::string Empty(const std::vector<std::string>&) { return {}; }

// Decodes one UTF-8 sequence at text[i] and advances i past it. A byte that
// does not start a valid sequence reads as itself.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const std::size_t extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
    if (extra == 0 || i + extra >= text.size()) {
        ++i;
        return b0;
    }
    char32_t cp = b0 & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

std::string XmlEscaped(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, i);
        switch (cp) {
            case U'&': out += "&amp;"; break;
            case U'<': out += "&lt;"; break;
            case U'>': out += "&gt;"; break;
            case U'"': out += "&quot;"; break;
            case U'\'': out += "&apos;"; break;
            default:
                if (cp < 0x80) {
                    out.push_back(static_cast<char>(cp));
                } else {
                    out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
                }
        }
    }
    return out;
}

constexpr uint8_t Code(LunvekCommand command) { return static_cast<uint8_t>(command); }

}  // namespace

std::string VpnConnectionRequest(std::string_view userUtf8, std::string_view passwordUtf8) {
    return "<richiestaConnessioneVpn><utenteCisco>" + XmlEscaped(userUtf8) + "</utenteCisco><passwordCisco>" +
           XmlEscaped(passwordUtf8) + "</passwordCisco></richiestaConnessioneVpn>";
}

const std::vector<Command>& Commands() {
    static const std::vector<Command> table = {
        // Gateway (VrexWsService)
        {"test", "", 0, "Gateway TEST (4): checks the connection; the answer is\n"
                        "\"RISPOSTA AL TEST DI CONNESSIONE\".",
         &kGateway, kCmdTest, Empty, nullptr},
        {"send", "FILE", 1, "Gateway SEND (0): submits the Ricerche document in FILE (\"-\" reads\n"
                            "stdin), sent byte for byte; the answer is the request identifier.\n"
                            "An empty file gets no answer.",
         &kGateway, kCmdSend, FileBytes, nullptr},
        {"check", "ID", 1, "Gateway CHECK (1): is a result of request ID ready? Status 2 yes,\n"
                           "3 still pending, 1 unknown identifier.",
         &kGateway, kCmdCheck, ArgText, nullptr},
        {"get", "ID", 1, "Gateway GET (2): collects (and removes) one result of request ID,\n"
                         "a Ricerche document. Statuses as for check.",
         &kGateway, kCmdGet, ArgText, nullptr},
        {"delete", "TEXT", 1, "Gateway DELETE (3): withdraws pending searches. TEXT is a list of\n"
                              "entries separated by \";\", each ending in \":\" and a request ID.",
         &kGateway, kCmdDelete, ArgText, nullptr},
        // VPN connection service (Lunvek)
        {"vpn-test", "", 0, "VPN service TEST (0): checks the connection.", &kVpnService, Code(LunvekCommand::Test), Empty, nullptr},
        {"vpn-connect", "USER PASSWORD", 2, "VPN service CONNECT (1): brings the VPN up with these credentials.\n"
                                            "Status 2 when it came up, else 1 and the VPN status text. The\n"
                                            "reply can take a minute: it waits 90 s unless --timeout says\n"
                                            "otherwise. Every CONNECT, failed or unanswered, counts: send\n"
                                            "vpn-stop to release it.",
         &kVpnService, Code(LunvekCommand::Connect),
         [](const std::vector<std::string>& args) { return VpnConnectionRequest(args.at(0), args.at(1)); },
         nullptr},
        {"vpn-stop", "", 0, "VPN service STOP (2): brings the VPN down.", &kVpnService, Code(LunvekCommand::Stop), Empty, nullptr},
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
             std::cout << EncryptCredential(Utf8ToWin1252(args.at(0))) << "\n";
             return 0;
         }},
    };
    return table;
}

int DefaultTimeoutSeconds(const Command& command) {
    return command.service == &kVpnService && command.code == 1 ? kVpnConnectTimeoutSeconds
                                                                 : kDefaultTimeoutSeconds;
}

const Command* FindCommand(std::string_view name) {
    for (const Command& c : Commands()) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

}  // namespace corvano::vrexctl
