/*
 * Decides whether a request's Host value names the local end of its connection. It reads the local
 * port from the socket address and splits the value into a name and an optional port, refusing a
 * port that differs. It then accepts "localhost" or an operator name in any letter case, and
 * otherwise only the exact numeric address the connection reached, bracketed for IPv6 and bare for
 * IPv4.
 */
#include "common/status_host_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <string>

#include "common/value_helpers.h"

namespace corvano {
namespace {

// "PORT" as decimal digits only (no sign, no blanks), 1 to 65535.
std::optional<uint16_t> PortOf(std::string_view digits) {
    // More than five digits cannot be a port, so such text is refused before parsing.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check rejects trailing text: "80x" parses as 80 but stops short of the end. Zero and
    // 65536 to 99999 fail the range check.
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

bool HostNamesLocalEnd(std::optional<std::string_view> host, const sockaddr_storage& local,
                       const std::vector<std::string>& names) {
    if (!host || host->empty()) return false;
    uint16_t localPort = 0;
    // Any other family, such as AF_UNSPEC, matches no Host at all.
    if (local.ss_family == AF_INET)
        localPort = ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
    else if (local.ss_family == AF_INET6)
        localPort = ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
    else
        return false;

    // Split NAME[:PORT], NAME being a bracketed IPv6 address or free of ':'.
    std::string_view name = *host;
    std::optional<std::string_view> port;
    // For "[::1]:8080" the name becomes "::1" and the port "8080". Anything after ']' other than
    // ":PORT" is refused, and "[::1]:" leaves an empty port that PortOf rejects.
    if (name.front() == '[') {
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = name.substr(close + 1);
        name = name.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
        if (name.empty()) return false;
    } else if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        // Only the first ':' splits, so "a:b:c" gives the port "b:c", which PortOf refuses.
        port = name.substr(colon + 1);
        name = name.substr(0, colon);
    }
    if (port) {
        const auto number = PortOf(*port);
        if (!number || *number != localPort) return false;
    }

    if (AsciiLower(name) == "localhost") return true;
    for (const std::string& allowed : names)
        if (!allowed.empty() && AsciiLower(name) == AsciiLower(allowed)) return true;
    // A numeric address must be the very one the connection reached.
    if (!port && localPort != 80) return false;
    const std::string text(name);
    if (local.ss_family == AF_INET) {
        in_addr a{};
        // Brackets decide the family: a bracketed name never matches an IPv4 end, and a bare one
        // never matches an IPv6 end.
        return host->front() != '[' && inet_pton(AF_INET, text.c_str(), &a) == 1 &&
               a.s_addr == reinterpret_cast<const sockaddr_in&>(local).sin_addr.s_addr;
    }
    in6_addr a{};
    return host->front() == '[' && inet_pton(AF_INET6, text.c_str(), &a) == 1 &&
           std::memcmp(&a, &reinterpret_cast<const sockaddr_in6&>(local).sin6_addr, sizeof a) == 0;
}

}  // namespace corvano
