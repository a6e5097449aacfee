// Insurance coverage checks: whether a vehicle, named by plate and kind, was
// insured on a reference date; plain, with the inspection due date, and with
// the owner's data.
#include <chrono>
#include <stdexcept>
#include <string_view>

#include "common/value_helpers.h"
#include "common/reference_date.h"
#include "gateway/registry/result_documents.h"
#include "gateway/registry/vrex_ws_request.h"

namespace corvano {

namespace {

// `codiceTipoVeicolo` from the kind letter, compared exactly.
std::string_view InsuranceVehicleType(const std::string& tipo) {
    if (tipo == "M") return "MOTOVEICOLO";
    if (tipo == "R") return "RIMORCHIO";
    if (tipo == "C") return "CICLOMOTORE";
    return "AUTOVEICOLO";  // "A" and anything else
}

void SetReferenceDate(contracts::Message& richiesta, const std::string& dataRiferimento) {
    const std::chrono::year_month_day data = ReadReferenceDate(dataRiferimento);
    richiesta.SetDate("dataRiferimento", static_cast<int>(data.year()),
                      static_cast<int>(static_cast<unsigned>(data.month())),
                      static_cast<int>(static_cast<unsigned>(data.day())));
}

// The call shared by the three checks.
void CheckCoverage(TVrexWsRequest& richiestaWs, const char* nomeOperazione, const std::string& tipo,
                   const std::string& targa, const std::string& dataRiferimento, bool richiestaNellaGestioneErrori,
                   TRisultatoVrexWs& risultato) {
    const auto input = [&](contracts::Message& richiesta) {
        richiesta.Set("codiceTarga", targa);
        richiesta.SetEnum("codiceTipoVeicolo", InsuranceVehicleType(tipo));
        SetReferenceDate(richiesta, dataRiferimento);
    };
    TVrexWsRequest::CallState chiamata = richiestaWs.OperationCall(nomeOperazione, input);
    chiamata.richiestaNellaGestioneErrori = richiestaNellaGestioneErrori;
    richiestaWs.ExecuteCall(chiamata, risultato);
}

}  // namespace

void TVrexWsRequest::VerificaAssicurazione(const std::string& tipo, const std::string& targa,
                                           TRisultatoVrexWs& risultato, const std::string& dataRiferimento) {
    // A reference date that cannot be read leaves the operation as an exception.
    CheckCoverage(*this, "VerificaAssicurazione", tipo, targa, dataRiferimento, false, risultato);
}

void TVrexWsRequest::VerificaAssicurazioneRevisione(const std::string& tipo, const std::string& targa,
                                                    TRisultatoVrexWs& risultato,
                                                    const std::string& dataRiferimento) {
    CheckCoverage(*this, "VerificaAssicurazioneRevisione", tipo, targa, dataRiferimento, false, risultato);
}

void TVrexWsRequest::VerificaAssicurazioneDatiAnagrafici(const std::string& tipo, const std::string& targa,
                                                         TRisultatoVrexWs& risultato,
                                                         const std::string& dataRiferimento) {
    // Here the request is built inside the failure handling: a reference date
    // that cannot be read gives code -3.
    CheckCoverage(*this, "VerificaAssicurazioneDatiAnagrafici", tipo, targa, dataRiferimento, true, risultato);
}

}  // namespace corvano
