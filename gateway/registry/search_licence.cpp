// Driving licence search: the details of one Italian licence by its number,
// with the licence preview when asked for.
#include "gateway/registry/result_documents.h"
#include "gateway/registry/vrex_ws_request.h"

namespace corvano {

void TVrexWsRequest::RicercaPatente(const std::string& numero, bool anteprima, TRisultatoVrexWs& risultato) {
    const CallState chiamata = OperationCall("RicercaPatente", [&](contracts::Message& richiesta) {
        richiesta.Child("ambitoPatenteAdattamentiEOstativi").Child("patente").Set("numeroPatente", numero);
        richiesta.SetBool("pdfAnteprimaPatente", anteprima);
    });
    ExecuteCall(chiamata, risultato);
}

}  // namespace corvano
