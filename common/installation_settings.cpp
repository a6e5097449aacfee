#include "common/installation_settings.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include "common/value_helpers.h"
#include "platform/executable_dir.h"

namespace corvano {
namespace {
std::mutex g_productMutex;
std::optional<std::string> g_productKey;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Finds `key` in `section` of an ini file. Section and key names compare
// without regard to case, values are trimmed, lines starting with ';' or '#'
// are comments. (A parser of our own: the installation settings use whole
// key paths as section names, longer than common ini libraries accept.)
bool FindIniValue(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  std::string& value) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string wantSection = Lower(section), wantKey = Lower(key);
    std::string line, current;
    bool found = false;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[') {
            const size_t close = t.rfind(']');
            current = Lower(Trim(std::string_view(t).substr(1, close == std::string::npos ? t.size() - 1 : close - 1)));
            continue;
        }
        const size_t eq = t.find('=');
        if (eq == std::string::npos || current != wantSection) continue;
        if (Lower(Trim(std::string_view(t).substr(0, eq))) == wantKey) {
            value = Trim(std::string_view(t).substr(eq + 1));
            found = true;  // a later occurrence of the key wins
        }
    }
    return found;
}

std::filesystem::path SettingsFile() {
    const char* env = std::getenv("CORVANO_SETTINGS");
    return (env && *env) ? std::filesystem::path(env) : std::filesystem::path("/etc/corvano/settings.ini");
}
}  // namespace

std::string ProductKey() {
    std::lock_guard lock(g_productMutex);
    if (!g_productKey) {
        std::error_code ec;
        const bool kerbo = std::filesystem::exists(ExecutableDir() / "Kerbo.exe", ec);
        g_productKey = kerbo ? "SOFTWARE\\Corvano Informatica\\MultaraKerbo"
                             : "SOFTWARE\\Corvano Informatica\\Dezoravade";
    }
    return *g_productKey;
}

void ResetInstallationSettingsCache() {
    std::lock_guard lock(g_productMutex);
    g_productKey.reset();
}

std::string ReadIniString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string_view def) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::string(def);
    std::string value;
    return FindIniValue(file, section, key, value) ? value : std::string(def);
}

std::string LeggiImpostazioneInstallazione(std::string_view subKey, std::string_view name, std::string_view def) {
    std::string section = ProductKey();
    if (!subKey.empty() && subKey.front() != '\\') section += '\\';
    section += subKey;
    return ReadIniString(SettingsFile(), section, name, def);
}

}  // namespace corvano
