/*
 * Resolves the product's settings section and reads string values from the machine-wide settings
 * ini, rereading the file on every call.
 */
#include "common/installation_settings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "common/ini_file.h"
#include "platform/mutex.h"
#include "platform/executable_dir.h"

namespace corvano {
namespace {
Mutex g_productMutex;
std::optional<std::string> g_productKey GUARDED_BY(g_productMutex);

std::filesystem::path SettingsFile() {
    const char* env = std::getenv("CORVANO_SETTINGS");
    // The variable is read on each call; an unset or empty variable falls back to the default
    // path.
    return (env && *env) ? std::filesystem::path(env) : std::filesystem::path("/etc/corvano/settings.ini");
}
}  // namespace

std::string ProductKey() {
    MutexLock lock(g_productMutex);
    // The key is decided once under the lock. An error while checking for Kerbo.exe counts as
    // absent, and ResetInstallationSettingsCache clears the cache for the next call.
    if (!g_productKey) {
        std::error_code ec;
        const bool kerbo = std::filesystem::exists(ExecutableDir() / "Kerbo.exe", ec);
        g_productKey = kerbo ? "SOFTWARE\\Corvano Informatica\\MultaraKerbo"
                             : "SOFTWARE\\Corvano Informatica\\Dezoravade";
    }
    return *g_productKey;
}

void ResetInstallationSettingsCache() {
    MutexLock lock(g_productMutex);
    g_productKey.reset();
}

std::string ReadIniString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string_view def) {
    return IniFile::Read(file).Value(section, key).value_or(std::string(def));
}

std::string LeggiImpostazioneInstallazione(std::string_view subKey, std::string_view name, std::string_view def) {
    std::string section = ProductKey();
    // Joins with one backslash unless subKey already starts with one: "conf\Email" gives
    // "...\Dezoravade\conf\Email". An empty subKey reads the product section itself.
    if (!subKey.empty() && subKey.front() != '\\') section += '\\';
    section += subKey;
    return ReadIniString(SettingsFile(), section, name, def);
}

}  // namespace corvano
