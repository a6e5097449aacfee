/*
 * Reads the VREX section of the ini file into RegistrySettings, one key at a time, and stops with
 * a runtime_error naming the key at the first bad value. Blank keys keep their defaults. Each
 * entry of the allow-list is parsed as an address before it is kept.
 */
#include "gateway/registry/registry_settings.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "common/installation_settings.h"
#include "gateway/registry/registry_address.h"
#include "common/value_helpers.h"
#include "platform/executable_dir.h"

namespace corvano {

namespace {

constexpr const char* kSection = "VREX";

long ReadSeconds(const std::filesystem::path& iniFile, const char* chiave, long predefinito) {
    const std::string testo = Trim(ReadIniString(iniFile, kSection, chiave, ""));
    if (testo.empty()) return predefinito;
    int32_t valore = 0;
    // Zero and negative numbers are refused as well as non-numbers.
    if (!TryStrToInt(testo, valore) || valore <= 0) {
        throw std::runtime_error(iniFile.filename().string() + ": il valore di " + chiave + " (\"" +
                                 testo + "\") non è un numero di secondi maggiore di zero");
    }
    return valore;
}

size_t ReadSize(const std::filesystem::path& iniFile, const char* chiave, size_t predefinito) {
    const std::string testo = Trim(ReadIniString(iniFile, kSection, chiave, ""));
    if (testo.empty()) return predefinito;
    std::string cifre = testo;
    size_t unita = 1;
    // The suffix is case-insensitive and blanks before it are trimmed, so "512 k" gives 512 × 1024
    // = 524288 bytes.
    const char ultima = static_cast<char>(std::toupper(static_cast<unsigned char>(cifre.back())));
    if (ultima == 'K' || ultima == 'M') {
        unita = ultima == 'K' ? size_t{1} << 10 : size_t{1} << 20;
        cifre = Trim(cifre.substr(0, cifre.size() - 1));
    }
    int32_t valore = 0;
    // Caps the size at 1 TiB: with "M" the number may be at most 1048576, with "K" at most
    // 1073741824. "64M" gives 64 × 1048576 = 67108864 bytes.
    if (!TryStrToInt(cifre, valore) || valore <= 0 || static_cast<size_t>(valore) > (size_t{1} << 40) / unita) {
        throw std::runtime_error(iniFile.filename().string() + ": il valore di " + chiave + " (\"" + testo +
                                 "\") non è una dimensione in byte maggiore di zero (es. 65536, 512K, 64M)");
    }
    return static_cast<size_t>(valore) * unita;
}

FormaRisultato ReadForm(const std::filesystem::path& iniFile) {
    const std::string testo = Trim(ReadIniString(iniFile, kSection, "FormaRisultato", ""));
    // Blank or any case of "utf-8" selects UTF-8; "utf8" is not accepted.
    if (testo.empty() || strcasecmp(testo.c_str(), "UTF-8") == 0) return FormaRisultato::Utf8;
    if (strcasecmp(testo.c_str(), "ISO-8859-1") == 0) return FormaRisultato::Iso88591;
    throw std::runtime_error(iniFile.filename().string() + ": il valore di FormaRisultato (\"" + testo +
                             "\") non è né UTF-8 né ISO-8859-1");
}

}  // namespace

RegistrySettings ReadRegistrySettings(const std::filesystem::path& iniFile) {
    RegistrySettings impostazioni;
    impostazioni.TimeoutConnessione =
        ReadSeconds(iniFile, "TimeoutConnessione", kDefaultConnectTimeout);
    impostazioni.TimeoutChiamata = ReadSeconds(iniFile, "TimeoutChiamata", kDefaultCallTimeout);
    const std::string ca = Trim(ReadIniString(iniFile, kSection, "CAFile", ""));
    if (!ca.empty()) {
        std::filesystem::path percorso(ca);
        // A relative CA path is joined to the ini file's own folder.
        impostazioni.CAFile = percorso.is_absolute() ? percorso : iniFile.parent_path() / percorso;
    }
    const std::string ammessi = ReadIniString(iniFile, kSection, "IndirizziRegistroAmmessi", "");
    // Splits on commas with "<=", so the text after the last comma is still read. Blank entries,
    // as in "a,,b" or a trailing comma, are skipped, and entries are stored trimmed.
    for (std::size_t inizio = 0; inizio <= ammessi.size();) {
        const std::size_t fine = std::min(ammessi.find(',', inizio), ammessi.size());
        std::string prefisso = Trim(std::string_view(ammessi).substr(inizio, fine - inizio));
        if (!prefisso.empty()) {
            // The parsed address is discarded; only the validated text is kept.
            AllowedRegistryPrefix(prefisso);  // throws, naming the key, for an entry that is not an address
            impostazioni.IndirizziAmmessi.push_back(std::move(prefisso));
        }
        inizio = fine + 1;
    }
    impostazioni.DimensioneMassimaRisposta =
        ReadSize(iniFile, "DimensioneMassimaRisposta", kDimensioneMassimaRispostaDefault);
    impostazioni.Form = ReadForm(iniFile);
    return impostazioni;
}

// The file is looked up in the folder ExecutableDir returns.
RegistrySettings ReadRegistrySettings() {
    return ReadRegistrySettings(ExecutableDir() / "VrexWsService.ini");
}

}  // namespace corvano
