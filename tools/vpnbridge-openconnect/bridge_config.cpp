/*
 * Reads the bridge's INI-like configuration into a default section and named profile sections,
 * then merges them per connection name into a ConnectionPlan. Load reads the whole file and passes
 * the text to Parse, which rejects malformed lines and unknown keys, naming the origin and line.
 * PlanFor copies the defaults, then overlays the matching profile or takes the name itself as
 * host, and checks the timeout values. OwnLibraryDirectory and FindOpenconnect locate this library
 * and the openconnect program on disk.
 */
#include "tools/vpnbridge-openconnect/bridge_config.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace corvano::ocbridge {
namespace {

// Parse rejects any key not listed here, so a new ConnectionPlan key must be added here as well.
const std::set<std::string> kKnownKeys = {
    "host",           "servercert",     "cafile",          "authgroup",
    "openconnect",    "command_prefix", "script",          "interface",
    "connect_timeout", "https_test_url", "https_test_cafile", "https_test_timeout"};

std::string TrimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// The whole value must be a decimal number from 1 to 3600: "30" gives 30, while "30s", "0" and ""
// all throw.
int Seconds(const std::string& key, const std::string& value) {
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n <= 0 || n > 3600)
        throw std::runtime_error(key + " must be a number of seconds from 1 to 3600, not \"" +
                                 value + "\"");
    return static_cast<int>(n);
}

// A directory can carry execute permission, so directories are excluded as well.
bool IsExecutable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0 &&
           !std::filesystem::is_directory(path);
}

}  // namespace

BridgeConfig BridgeConfig::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing or unreadable file yields an empty configuration, so PlanFor then works only with
    // a non-empty connection name, which becomes the host.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), file.string());
}

BridgeConfig BridgeConfig::Parse(const std::string& text, const std::string& origin) {
    BridgeConfig config;
    Section* current = &config.defaults_;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    // Every physical line is counted, including skipped ones, so the numbers in errors match the
    // file.
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = TrimBlanks(raw);
        const auto where = [&] { return origin + " line " + std::to_string(number) + ": "; };
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            // "[profile  vpn1 ]" gives the name "vpn1". "[profile]", "[other]" and a header
            // without a closing ']' all leave no valid name and throw.
            const std::string inner = line.back() == ']' ? TrimBlanks(line.substr(1, line.size() - 2)) : "";
            const std::string prefix = "profile ";
            if (inner.rfind(prefix, 0) != 0 || TrimBlanks(inner.substr(prefix.size())).empty())
                throw std::runtime_error(where() + "a section must read [profile NAME]");
            // A repeated section reopens the same map, and later keys overwrite earlier ones.
            current = &config.profiles_[TrimBlanks(inner.substr(prefix.size()))];
            continue;
        }
        // Splitting at the first '=' lets values contain '='. "= x" yields an empty key, which is
        // unknown and throws.
        const auto eq = line.find('=');
        if (eq == std::string::npos) throw std::runtime_error(where() + "expected key = value");
        const std::string key = TrimBlanks(line.substr(0, eq));
        if (kKnownKeys.count(key) == 0) throw std::runtime_error(where() + "unknown key \"" + key + "\"");
        (*current)[key] = TrimBlanks(line.substr(eq + 1));
    }
    return config;
}

ConnectionPlan BridgeConfig::PlanFor(const std::string& connectionName) const {
    // The name comes from a client's search and may become openconnect's
    // server argument: one that begins with '-' would read as an option.
    if (!connectionName.empty() && connectionName.front() == '-')
        throw std::runtime_error("connection name \"" + connectionName +
                                 "\" refused: it begins with '-', which openconnect would read as an option");
    // Profile keys override defaults one by one. A name that is no profile, such as
    // "vpn.example.com:8443", replaces only host.
    Section merged = defaults_;
    const auto profile = profiles_.find(connectionName);
    if (profile != profiles_.end()) {
        for (const auto& [key, value] : profile->second) merged[key] = value;
    } else if (!connectionName.empty()) {
        merged["host"] = connectionName;
    }
    const auto get = [&merged](const std::string& key) {
        const auto it = merged.find(key);
        return it != merged.end() ? it->second : std::string();
    };

    ConnectionPlan plan;
    plan.server = get("host");
    if (plan.server.empty())
        throw std::runtime_error(connectionName.empty()
                                     ? "no connection name given and no default host configured"
                                     : "profile \"" + connectionName + "\" names no host");
    plan.serverCert = get("servercert");
    plan.caFile = get("cafile");
    plan.authGroup = get("authgroup");
    plan.openconnect = get("openconnect");
    plan.commandPrefix = Words(get("command_prefix"));
    // The default script is replaced only when the key is present, so an explicit "script ="
    // leaves the script empty.
    if (merged.count("script") != 0) plan.script = get("script");
    plan.interfaceName = get("interface");
    // Empty or absent timeouts keep the defaults of 30 and 10 seconds.
    if (!get("connect_timeout").empty())
        plan.connectTimeoutSeconds = Seconds("connect_timeout", get("connect_timeout"));
    plan.httpsTestUrl = get("https_test_url");
    plan.httpsTestCaFile = get("https_test_cafile");
    if (!get("https_test_timeout").empty())
        plan.httpsTestTimeoutSeconds = Seconds("https_test_timeout", get("https_test_timeout"));
    return plan;
}

// dladdr on this function's own address finds the shared object that contains it. Symlinks are
// resolved when possible; otherwise the unresolved name's parent is used, and the result is empty
// when dladdr fails.
std::filesystem::path OwnLibraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnLibraryDirectory), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    const auto path = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path(info.dli_fname).parent_path() : path.parent_path();
}

std::string FindOpenconnect(const std::string& configured) {
    // A configured path is never searched for elsewhere: if it is not executable, the result is
    // empty.
    if (!configured.empty()) return IsExecutable(configured) ? configured : std::string();
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::istringstream in(path);
        std::string dir;
        while (std::getline(in, dir, ':'))
            if (!dir.empty()) dirs.push_back(dir);
    }
    // The fixed sbin directories come after PATH's entries, so a PATH match wins.
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/local/sbin"}) dirs.emplace_back(dir);
    for (const auto& dir : dirs) {
        const std::string candidate = dir + "/openconnect";
        if (IsExecutable(candidate)) return candidate;
    }
    return {};
}

}  // namespace corvano::ocbridge
