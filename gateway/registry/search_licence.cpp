// Driving licence search: the details of one Italian licence by its number,
// with the licence preview when asked for.
#include "gateway/registry/result_documents.h"
#include "gateway/registry/service_addresses.h"
#include "gateway/registry/vrex_ws_request.h"

namespace corvano {

void TVrexWsRequest::RicercaPatente(const std::string& numero, bool anteprima, TRisultatoVrexWs& risultato) {
    const RegistryOperation& operazione = OperationNamed("RicercaPatente");
    CallState chiamata;
    chiamata.operazione = &operazione;
    chiamata.richiesta = [&](const contracts::ServiceContract& contratto) {
        contracts::Message richiesta = contratto.NewRequest();
        richiesta.Child("login");
        richiesta.Child("ambitoPatenteAdattamentiEOstativi").Child("patente").Set("numeroPatente", numero);
        richiesta.SetBool("pdf", Pdf);
        richiesta.SetBool("pdfAnteprimaPatente", anteprima);
        return richiesta;
    };
    chiamata.risultato = [&](contracts::Message& risposta, TRisultatoVrexWs& r) {
        r.Risultato = ReserializedResult(risposta, operazione.elementoRisposta());
    };
    ExecuteCall(chiamata, risultato);
}

}  // namespace corvano
