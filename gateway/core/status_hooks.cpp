#include "gateway/core/status_hooks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "common/gateway_metrics.h"
#include "gateway/core/search_kinds.h"

#include "platform/mutex.h"

namespace corvano {
namespace {

constexpr std::size_t kShortestPersonalValue = 2;
constexpr std::string_view kMask = "***";

// The texts and attribute values under `top`, in document order. Walked with
// a list of its own rather than the call stack, so that no document's depth
// can exhaust the stack.
void CollectValues(pugi::xml_node top, std::vector<std::string>& values) {
    std::vector<pugi::xml_node> pending;
    const auto pushChildren = [&pending](pugi::xml_node node) {
        const std::size_t from = pending.size();
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) pending.push_back(child);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(from), pending.end());
    };
    pushChildren(top);
    while (!pending.empty()) {
        const pugi::xml_node child = pending.back();
        pending.pop_back();
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            values.emplace_back(child.value());
            continue;
        }
        if (child.type() != pugi::node_element) continue;
        const std::string_view name = child.name();
        // The service addresses are no one's data, and the outcome is what is being cleaned.
        if (name.starts_with("Url") || name == "Esito") continue;
        for (pugi::xml_attribute a : child.attributes()) values.emplace_back(a.value());
        pushChildren(child);
    }
}

std::string Trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1));
}

// Lower case of ASCII and of the accented capitals of UTF-8's Latin-1 range
// ("NICOLÒ" and "Nicolò" match); the length never changes.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x80) {
            out[i] = static_cast<char>(std::tolower(c));
        } else if (c == 0xC3 && i + 1 < out.size()) {
            const auto next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
            ++i;
        }
    }
    return out;
}

std::vector<std::string> PersonalValues(const TXMLRicercaType& entry) {
    std::vector<std::string> raw, values;
    CollectValues(entry.node(), raw);
    for (const std::string& v : raw) {
        std::string t = Trimmed(v);
        if (t.size() >= kShortestPersonalValue) values.push_back(std::move(t));
    }
    // Longer values first, so a value that contains another goes whole.
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

std::string Masked(std::string text, const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        const std::string needle = Lower(value);
        std::string lower = Lower(text);
        for (std::size_t at = lower.find(needle); at != std::string::npos; at = lower.find(needle, at)) {
            text.replace(at, needle.size(), kMask);
            lower.replace(at, needle.size(), kMask);
            at += kMask.size();
        }
    }
    return text;
}

// The values of the search in hand, kept from the moment it was taken: the
// search step blanks a new password before the outcome is reported.
Mutex g_heldLock;
std::vector<std::string> g_heldValues GUARDED_BY(g_heldLock);

}  // namespace

std::string SearchKindOf(const TXMLRicercaType& entry) {
    const std::string tipo = entry.TipoRicerca().tipo();
    return SearchKindOfLetter(tipo) ? tipo : "password";
}

std::string WithoutSearchValues(const TXMLRicercaType& entry, std::string text) {
    return Masked(std::move(text), PersonalValues(entry));
}

void StatusSearchTaken(const TXMLRicercaType& entry) {
    {
        MutexLock guard(g_heldLock);
        g_heldValues = PersonalValues(entry);
    }
    ProcessGatewayMetrics().SearchTaken(SearchKindOf(entry));
}

void StatusSearchCompleted(const TXMLRicercaType& entry) {
    const TXMLEsitoType esito = entry.Esito();
    std::string code = "ok", text;
    if (esito.stato() != "1") {
        // The failure form "<![CDATA[code - text]]>"; anything else is an exception's text.
        text = esito.Text();
        constexpr std::string_view open = "<![CDATA[", close = "]]>";
        code = "exception";
        if (text.starts_with(open)) {
            text.erase(0, open.size());
            if (text.ends_with(close)) text.resize(text.size() - close.size());
            const std::size_t dash = text.find(" - ");
            int value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + std::min(dash, text.size()), value);
            if (ec == std::errc() && dash != std::string::npos && end == text.data() + dash) {
                code = std::to_string(value);
                text.erase(0, dash + 3);
            }
        }
        std::vector<std::string> values = PersonalValues(entry);
        {
            MutexLock guard(g_heldLock);
            values.insert(values.end(), g_heldValues.begin(), g_heldValues.end());
        }
        std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        text = Masked(std::move(text), values);
    }
    ProcessGatewayMetrics().SearchCompleted(SearchKindOf(entry), code, std::move(text));
}

void StatusSearchReleased() {
    {
        MutexLock guard(g_heldLock);
        g_heldValues.clear();
    }
    ProcessGatewayMetrics().SearchReleased();
}

MakeRequestFn CountingAttempts(MakeRequestFn make) {
    return [make = std::move(make)](const TXMLRicercaType& ricerca, bool log) {
        ProcessGatewayMetrics().AttemptStarted();
        return make(ricerca, log);
    };
}

StatusVpnConnect::~StatusVpnConnect() {
    ProcessGatewayMetrics().VpnConnect(result_.Successo ? 1 : result_.CodiceErrore);
}

void StatusVpnDown() { ProcessGatewayMetrics().VpnDown(); }

}  // namespace corvano
