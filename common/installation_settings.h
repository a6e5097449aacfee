#pragma once
// Installation settings and ini files.
//
// The machine-wide installation settings are an INI file whose section names
// are key paths (for example "SOFTWARE\Corvano Informatica\Dezoravade\conf\Email").
// Its path is $CORVANO_SETTINGS, by default /etc/corvano/settings.ini.
#include <filesystem>
#include <string>
#include <string_view>

namespace corvano {

// "SOFTWARE\Corvano Informatica\MultaraKerbo" when "Kerbo.exe" exists beside
// the executable (decided at the first call and cached), else
// "SOFTWARE\Corvano Informatica\Dezoravade".
std::string ProductKey();

// The string value `name` of product key + subKey; `def` when the file, the
// section or the value is missing.
std::string LeggiImpostazioneInstallazione(std::string_view subKey, std::string_view name,
                                           std::string_view def);

// Reads one value of an ini file (IniFile, common/ini_file.h); `def` when the
// file, the section or the key is missing.
std::string ReadIniString(const std::filesystem::path& file, std::string_view section,
                          std::string_view key, std::string_view def);

// Test hook: forget the cached product key.
void ResetInstallationSettingsCache();

}  // namespace corvano
