/*
 * Turns the allowed-clients text into IPv4 networks and decides for each peer address whether a
 * connection is accepted. Parse splits on commas, trims each entry, and stores each good address
 * or network as a masked address with its mask, while bad entries become problem texts.
 * ApplyClientAllowList logs those problems and installs a filter that holds its own copy of the
 * list and counts each refusal.
 */
#include "common/client_allow_list.h"

#include "common/service_metrics.h"
#include "common/value_helpers.h"
#include "platform/event_log.h"

namespace corvano {
namespace {

// At most three digits, so value stays below 1000 before the max check; "" and "1234" fail, "007"
// gives 7.
bool ParseNumber(std::string_view text, unsigned max, unsigned& value) {
    if (text.empty() || text.size() > 3) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= max;
}

}  // namespace

bool ParseIpv4(std::string_view text, uint32_t& address) {
    address = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        const std::string_view piece = part < 3 ? text.substr(0, dot) : text;
        if (part < 3 && dot == std::string_view::npos) return false;
        unsigned value = 0;
        if (!ParseNumber(piece, 255, value)) return false;
        address = (address << 8) | value;
        if (part < 3) text.remove_prefix(dot + 1);
    }
    return true;
}

ClientAllowList ClientAllowList::Parse(std::string_view text) {
    ClientAllowList list;
    list.text_ = Trim(std::string(text));
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string entry = Trim(std::string(rest.substr(0, comma)));
        if (!entry.empty()) {
            // Any non-blank entry, good or bad, ends the allow-everyone default, so a list of bad
            // entries only refuses every peer.
            list.everyone_ = false;
            const std::size_t slash = entry.find('/');
            uint32_t address = 0;
            unsigned bits = 32;
            const bool ok = ParseIpv4(std::string_view(entry).substr(0, slash), address) &&
                            (slash == std::string::npos || ParseNumber(std::string_view(entry).substr(slash + 1), 32, bits));
            if (ok) {
                const uint32_t mask = bits == 0 ? 0u : ~uint32_t{0} << (32 - bits);
                list.networks_.push_back({address & mask, mask});
            } else {
                list.problems_.push_back("voce \"" + entry + "\" di " + kAllowedClientsKey + " non valida");
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return list;
}

bool ClientAllowList::Allows(std::string_view peer) const {
    if (everyone_) return true;
    uint32_t address = 0;
    if (!ParseIpv4(peer, address)) return false;
    for (const Network& n : networks_)
        if ((address & n.mask) == n.address) return true;
    return false;
}

void ApplyClientAllowList(TcpServer& server, const ClientAllowList& list) {
    for (const std::string& problem : list.Problems()) EventLogError(EventLogIdent(), problem);
    if (!list.AllowsEveryone())
        EventLogInfo(EventLogIdent(), std::string("Connessioni ammesse solo da : ") + list.Text());
    if (list.AllowsEveryone()) {
        server.SetPeerFilter({});
    } else {
        server.SetPeerFilter([list](const std::string& peer) {
            // The comma expression counts the refusal and still yields false; for an allowed peer
            // the || skips it.
            return list.Allows(peer) || (ProcessServiceMetrics().connectionsRefused.Add(), false);
        });
    }
}

}  // namespace corvano
