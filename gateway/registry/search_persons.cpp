// Person and company searches. Both answer with the response element exactly
// as the registry sent it (its captured text), not re-serialized.
#include <chrono>

#include "common/value_helpers.h"
#include "gateway/registry/latin1_xml_text.h"
#include "gateway/registry/result_documents.h"
#include "gateway/registry/vrex_ws_request.h"
#include "platform/executable_dir.h"

namespace corvano {

namespace {

// The last natural-person result, beside the executable.
constexpr const char* kPersonaFisicaFile = "pf.xml";

void SetDateField(contracts::Message& messaggio, std::string_view campo, CalendarDate data) {
    const std::chrono::year_month_day ymd{data};
    messaggio.SetDate(campo, static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                      static_cast<int>(static_cast<unsigned>(ymd.day())));
}

// "I" and "E" as given; any other origin keeps the field's initial value, "I".
void SetOfficeOrigin(contracts::Message& anagrafica, const std::string& origineSede) {
    if (origineSede == "I" || origineSede == "E") anagrafica.SetEnum("origineSede", origineSede);
}

void SetOffice(contracts::Message& sede, const std::string& provincia, const std::string& comune) {
    sede.Set("descrizioneComune", comune);
    sede.Set("siglaProvincia", provincia);
}

}  // namespace

void TVrexWsRequest::RicercaPersonaFisica(const std::string& cognome, const std::string& nome,
                                          TRisultatoVrexWs& risultato, const std::string& dataNascita,
                                          const std::string& statoEsteroNascita,
                                          const std::string& provinciaNascita,
                                          const std::string& comuneNascita) {
    CallState chiamata = OperationCall("RicercaPersonaFisica", [&](contracts::Message& richiesta) {
        contracts::Message& anagrafica =
            richiesta.Child("ambitoPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita")
                .Child("anagraficaRicerca");
        anagrafica.Set("cognome", cognome);
        anagrafica.Set("nome", nome);
        // An unreadable date is sent as the zero date, 1899-12-30.
        SetDateField(anagrafica, "dataNascita", LeggiData(dataNascita));
        if (!provinciaNascita.empty()) {
            anagrafica.SetEnum("origineNascita", "I");
            contracts::Message& luogo = anagrafica.Child("luogoNascitaItaliano");
            luogo.Set("siglaProvincia", provinciaNascita);
            luogo.Set("descrizioneComune", comuneNascita);
        } else {
            anagrafica.SetEnum("origineNascita", "E");
            anagrafica.Set("siglaStatoEsteroNascita", statoEsteroNascita);
        }
    });
    chiamata.risultato = [](contracts::Message& risposta, TRisultatoVrexWs& r) {
        const std::string& ricevuto = risposta.CapturedText();
        r.Risultato = ResultDocument(ricevuto);
        try {
            // Names, tax codes and birth data: readable by the owner only.
            SalvaTesto(Utf8ToLatin1Xml(ricevuto), ExecutableDir() / kPersonaFisicaFile, true);
        } catch (const std::exception&) {
            // A copy for diagnosis only: a full disk loses it, not the result.
        }
    };
    ExecuteCall(chiamata, risultato);
}

void TVrexWsRequest::RicercaPersonaGiuridica(const std::string& denominazione, const std::string& origineSede,
                                             TRisultatoVrexWs& risultato, const std::string& progressivoSinonimia,
                                             const std::string& codiceSinonimia, const std::string& provinciaSede,
                                             const std::string& comuneSede) {
    CallState chiamata = OperationCall("RicercaPersonaGiuridica", [&](contracts::Message& richiesta) {
        contracts::Message& input = richiesta.Child("dettaglioPersonaGiuridicaInput");
        if (!codiceSinonimia.empty() || !progressivoSinonimia.empty()) {
            // A synonym record named by an earlier answer: the exact form.
            contracts::Message& estesa = input.Child("anagraficaEstesa");
            estesa.Set("denominazionePersonaGiuridica", denominazione);
            SetOfficeOrigin(estesa, origineSede);
            SetOffice(estesa.Child("sedeItaliana"), provinciaSede, comuneSede);
            estesa.Set("codiceSinonimia", codiceSinonimia);
            estesa.SetInt("progressivoSinonimia", StrToIntSicuro(progressivoSinonimia));
        } else {
            contracts::Message& ricerca = input.Child("anagraficaRicerca");
            ricerca.Set("denominazionePersonaGiuridica", denominazione);
            SetOfficeOrigin(ricerca, origineSede);
            SetOffice(ricerca.Child("sede"), provinciaSede, comuneSede);
        }
    });
    chiamata.risultato = [](contracts::Message& risposta, TRisultatoVrexWs& r) {
        r.Risultato = ReplaceSynonymItem(ResultDocument(risposta.CapturedText()));
    };
    ExecuteCall(chiamata, risultato);
}

}  // namespace corvano
