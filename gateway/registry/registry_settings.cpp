#include "gateway/registry/registry_settings.h"

#include <stdexcept>

#include "common/installation_settings.h"
#include "common/value_helpers.h"
#include "platform/executable_dir.h"

namespace corvano {

namespace {

constexpr const char* kSezione = "VREX";

long LeggiSecondi(const std::filesystem::path& iniFile, const char* chiave, long predefinito) {
    const std::string testo = Trim(ReadIniString(iniFile, kSezione, chiave, ""));
    if (testo.empty()) return predefinito;
    int32_t valore = 0;
    if (!TryStrToInt(testo, valore) || valore <= 0) {
        throw std::runtime_error(iniFile.filename().string() + ": il valore di " + chiave + " (\"" +
                                 testo + "\") non è un numero di secondi maggiore di zero");
    }
    return valore;
}

}  // namespace

ImpostazioniRegistro LeggiImpostazioniRegistro(const std::filesystem::path& iniFile) {
    ImpostazioniRegistro impostazioni;
    impostazioni.TimeoutConnessione =
        LeggiSecondi(iniFile, "TimeoutConnessione", kTimeoutConnessioneDefault);
    impostazioni.TimeoutChiamata = LeggiSecondi(iniFile, "TimeoutChiamata", kTimeoutChiamataDefault);
    const std::string ca = Trim(ReadIniString(iniFile, kSezione, "CAFile", ""));
    if (!ca.empty()) {
        std::filesystem::path percorso(ca);
        impostazioni.CAFile = percorso.is_absolute() ? percorso : iniFile.parent_path() / percorso;
    }
    return impostazioni;
}

ImpostazioniRegistro LeggiImpostazioniRegistro() {
    return LeggiImpostazioniRegistro(ExecutableDir() / "VrexWsService.ini");
}

}  // namespace corvano
