// Foreign vehicle search: owner and holder of a vehicle registered abroad,
// through the registry's cross-border service. The client's infraction type
// is translated into the service's case code first; the answer is handed on
// as the SOAP text received, without its envelope.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "common/log_timestamp.h"
#include "common/value_helpers.h"
#include "common/reference_date.h"
#include "gateway/registry/result_documents.h"
#include "gateway/registry/vrex_ws_request.h"
#include "platform/local_time.h"

namespace corvano {

namespace {

// The infraction types a client may name. Entry 0 (empty) never goes ahead.
struct TipoInfrazioneEstero {
    std::string_view codice;     // TipoInfrazioneEstero, exactly as the client must write it
    std::string_view etichetta;  // our own description of the code
    std::string_view caseCode;   // identifier of CBECaseCodesType
    std::string_view caseDesc;
};

constexpr TipoInfrazioneEstero kForeignInfractionTypes[] = {
    {"", "", "", ""},
    {"ECCESSO_DI_VELOCITA", "Eccesso di velocità", "_1", "Speeding"},
    {"GUIDA_IN_STATO_DI_EBBREZZA", "Guida in stato di ebbrezza", "_2", "Drink-driving"},
    {"CINTURA_DI_SICUREZZA", "Cintura di sicurezza", "_3", "Non-use of seat belt"},
    {"MANCATO_ARRESTO_DAVANTI_A_UN_SEMAFORO_ROSSO", "Mancato arresto davanti ad un semaforo rosso", "_4",
     "Failing to stop at red traffic light"},
    {"CIRCOLAZIONE_SU_UNA_CORSIA_VIETATA", "Circolazione su una corsia vietata", "_5", "Use of forbidden lane"},
    {"GUIDA_SOTTO_INFLUSSO_DI_SOSTANTE_STUPEFACENTI", "Guida sotto influsso di sostanza stupefacenti", "_10",
     "Driving under the influence of drugs"},
    {"MANCATO_USO_DEL_CASCO_PROTETTIVO", "Mancato uso del casco protettivo", "_11",
     "Failing to wear a safety helmet"},
    {"USO_INDEBITO_DI_TELEFONO_CELLULARE_O_DI_ALTRI_DISPOSITIVI_DI_COMUNICAZIONE_DURANTE_LA_GUIDA",
     "Uso indebito di telefono cellulare o di altri dispositivi di comunicazione durante la guida", "_12",
     "Illegally using a mobile phone or any other communication devices while driving"},
};

constexpr std::string_view kInfractionNotFound =
    "Il tipo di infrazione non è stato individuato tra quelli specifici per la motorizzazione civile.";

// The entry whose code equals `tipo` exactly (letter case significant);
// nullptr for the empty entry and for no match.
const TipoInfrazioneEstero* FindInfractionType(std::string_view tipo) {
    for (const TipoInfrazioneEstero& voce : kForeignInfractionTypes) {
        if (voce.codice == tipo) return voce.codice.empty() ? nullptr : &voce;
    }
    return nullptr;
}

// The current local time as "dd/mm/yyyy hh:nn:ss:zzz" and as an XML dateTime
// with the local zone, both from the same instant.
struct Instant {
    std::string testo;
    std::string dateTime;
};

Instant CurrentInstant() {
    const auto adesso = std::chrono::system_clock::now();
    const time_t secondi = std::chrono::system_clock::to_time_t(adesso);
    const long millisecondi = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(adesso.time_since_epoch()).count() % 1000);
    const std::tm locale = LocalTime(secondi);
    const std::string testo = LogTimestamp(adesso);
    const long offset = locale.tm_gmtoff / 60;
    const long assoluto = offset < 0 ? -offset : offset;
    char dateTime[64];
    std::snprintf(dateTime, sizeof dateTime, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld",
                  locale.tm_year + 1900, locale.tm_mon + 1, locale.tm_mday, locale.tm_hour, locale.tm_min,
                  locale.tm_sec, millisecondi, offset < 0 ? '-' : '+', assoluto / 60, assoluto % 60);
    return {testo, dateTime};
}

// The reference date as an XML dateTime, its time parts left at zero.
std::string ForeignReferenceDate(const std::string& data) {
    const std::chrono::year_month_day ymd = ReadReferenceDate(data);
    char testo[48];
    std::snprintf(testo, sizeof testo, "%04d-%02u-%02uT00:00:00", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return testo;
}

}  // namespace

void TVrexWsRequest::RicercaVeicoloEstero(const std::string& stato, const std::string& targa,
                                          TRisultatoVrexWs& risultato, const std::string& /*chiaveTraduzione*/,
                                          const std::string& dataRiferimento, const std::string& tipoInfrazione) {
    // The request's parts that can stop the search come first, in the order
    // the request is built: the reference date (an error leaves the
    // operation), then the infraction type (no call when unknown).
    SetSearchInProgress(true);
    risultato.Successo = true;
    std::string riferimento;
    try {
        riferimento = ForeignReferenceDate(dataRiferimento);
    } catch (...) {
        SetSearchInProgress(false);
        throw;
    }
    const TipoInfrazioneEstero* infrazione = FindInfractionType(tipoInfrazione);
    if (infrazione == nullptr) {
        // Successo stays true with an empty Risultato: the search step shows the error form.
        risultato.CodiceErrore = 0;
        risultato.szErrore = std::string(kInfractionNotFound);
        SetSearchInProgress(false);
        return;
    }
    const Instant istante = CurrentInstant();

    const auto input = [&](contracts::Message& richiesta) {
        contracts::Message& domanda = richiesta.Child("CBEOwnerHolderByRegNumAndDate");

        contracts::Message& testa = domanda.Child("Header");
        testa.SetEnum("MessageVersion", "_1_0");
        contracts::Message& motivo = testa.Child("ServiceExecutionReason");
        motivo.Set("ServiceExecutionReasonCode", "0");
        motivo.Set("ServiceExecutionReasonDesc", "Not Specified");
        testa.Set("RecipientCountry", stato);
        testa.Set("SenderCountry", "IT");
        contracts::Message& mittente = testa.Child("SenderOrganisation");
        mittente.Set("SenderOrganisationCode", "5");
        mittente.Set("SenderOrganisationDesc", "National Contact Point");
        testa.Set("TimeStamp", istante.dateTime);

        contracts::Message& informazione = domanda.Child("Body").Child("InformationRequest");
        informazione.Set("RequestIdReq", istante.testo);
        // The plate goes out as the UTF-8 bytes of its letters.
        informazione.Child("VehRegistrationNumberReq").Set("VehRegistrationNumberPart1Req", targa);
        informazione.Set("ReferenceDateTimeReq", riferimento);
        contracts::Message& caso = informazione.Child("CaseDescription");
        caso.SetEnum("CaseCode", infrazione->caseCode);
        caso.Set("CaseDesc", infrazione->caseDesc);
    };
    CallState chiamata = OperationCall("RicercaVeicoloEstero", input, RequestFrame::LoginOnly);
    // The answer is handed on as received: the error list is not read.
    chiamata.leggiErrori = false;
    chiamata.risultato = [this](contracts::Message& /*risposta*/, TRisultatoVrexWs& r) {
        r.Risultato = ReceivedSoapText(RispostaGrezza);
    };
    ExecuteCall(chiamata, risultato);
}

}  // namespace corvano
