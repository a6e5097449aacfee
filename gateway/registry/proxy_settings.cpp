/*
 * Reads the proxy settings through a view of the document element. It turns the two values into
 * what libcurl takes: a proxy URL chosen for the call's scheme, and a comma-separated no-proxy
 * list worked out for the call's host. Both conversions depend only on their arguments, so they
 * can be applied per call to values read once.
 */
#include "gateway/registry/proxy_settings.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "common/value_helpers.h"

namespace corvano {

namespace {

constexpr const char* kProxyMembers[] = {"proxyServer", "proxyByPass"};

// Runs of separators yield no empty parts: "a;;b " gives {"a", "b"}. This is why NoProxyPerHost
// can read entry.front() without a check.
std::vector<std::string> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (separators.find(c) != std::string_view::npos) {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// Case-insensitive match of `text` against `pattern`, where "*" stands for any run of characters.
bool GlobMatch(std::string_view pattern, std::string_view text) {
    // Backtracks only to the latest '*': on a mismatch, that star absorbs one more text character.
    // "*.intranet.local" against "srv.intranet.local" retries from t=1, 2, 3 until the dot lines
    // up. Trailing stars match an empty rest, so "*" matches "".
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() &&
                   std::tolower(static_cast<unsigned char>(pattern[p])) ==
                       std::tolower(static_cast<unsigned char>(text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

TXMLProxySettingsType::TXMLProxySettingsType(pugi::xml_node element)
    : XmlNodeView(kTag, kProxyMembers, element) {}

std::unique_ptr<ProxySettingsFile> ProxySettingsFile::Load(const std::filesystem::path& file) {
    auto loaded = std::make_unique<ProxySettingsFile>();
    const pugi::xml_parse_result parsed = loaded->doc_.load_file(file.c_str());
    if (!parsed) {
        throw std::runtime_error(file.filename().string() + " non valido: " + parsed.description() +
                                 " (posizione " + std::to_string(parsed.offset) + ")");
    }
    // The document element is bound whatever its name ("ProxySettings" as well):
    // its children that are not there read as empty.
    return loaded;
}

ProxySettings ReadProxySettings(const std::filesystem::path& dir) {
    const std::filesystem::path file = dir / "ProxySettings.xml";
    std::error_code ec;
    // An error while checking counts as no file, giving empty values.
    if (!std::filesystem::exists(file, ec)) return {};
    const auto loaded = ProxySettingsFile::Load(file);
    const TXMLProxySettingsType settings = loaded->proxySettings();
    return {Trim(settings.proxyServer()), Trim(settings.proxyByPass())};
}

std::string ProxyPerSchema(std::string_view proxyServer, std::string_view scheme) {
    std::string chosen;
    std::string generic;
    for (const std::string& entry : Split(proxyServer, "; \t\r\n")) {
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            if (generic.empty()) generic = entry;
        } else if (AsciiLower(entry.substr(0, eq)) == AsciiLower(scheme) && chosen.empty()) {
            chosen = entry.substr(eq + 1);
        }
    }
    if (chosen.empty()) chosen = generic;
    if (chosen.empty()) return {};
    if (chosen.find("://") == std::string::npos) chosen = "http://" + chosen;
    return chosen;
}

std::string NoProxyPerHost(std::string_view proxyByPass, std::string_view host) {
    std::vector<std::string> entries;
    for (const std::string& entry : Split(proxyByPass, ";, \t\r\n")) {
        if (AsciiLower(entry) == "<local>") {
            if (!host.empty() && host.find('.') == std::string_view::npos) entries.emplace_back(host);
        } else if (entry.find('*') != std::string::npos) {
            if (GlobMatch(entry, host)) entries.emplace_back(host);
        } else if (entry.front() != '<') {
            entries.push_back(entry);
        }
    }
    std::string list;
    for (const std::string& entry : entries) {
        // Keeps only the first of equal entries, compared case-sensitively: find returns the first
        // match, so each later copy sees a position other than its own. With host "srv.x.local"
        // and "*.x.local;srv.x.local", both entries yield "srv.x.local", which is listed once.
        if (std::find(entries.begin(), entries.end(), entry) != entries.begin() + (&entry - entries.data()))
            continue;  // already listed
        if (!list.empty()) list += ',';
        list += entry;
    }
    return list;
}

}  // namespace corvano
