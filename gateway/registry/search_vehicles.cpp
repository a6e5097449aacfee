// Vehicle detail searches: motor vehicles, motorcycles, mopeds, trailers by
// plate or chassis number, and test plates.
#include "gateway/registry/result_documents.h"
#include "gateway/registry/service_addresses.h"
#include "gateway/registry/vrex_ws_request.h"

namespace corvano {

void TVrexWsRequest::RicercaAutoveicolo(const std::string& /*tipo*/, const std::string& targa,
                                        TRisultatoVrexWs& risultato, const std::string& telaio) {
    const OperazioneRegistro& operazione = Operazione("RicercaAutoveicolo");
    Chiamata chiamata;
    chiamata.operazione = &operazione;
    chiamata.richiesta = [&](const contracts::ServiceContract& contratto) {
        contracts::Message richiesta = contratto.NewRequest();
        richiesta.Child("login");
        contracts::Message& input = richiesta.Child("dettaglioAutoveicoloBaseInput");
        if (!targa.empty()) input.Child("targa").Set("numeroTarga", targa);
        if (!telaio.empty()) input.Child("telaio").Set("numeroTelaio", telaio);
        richiesta.SetBool("pdf", Pdf);
        return richiesta;
    };
    chiamata.risultato = [&](contracts::Message& risposta, TRisultatoVrexWs& r) {
        r.Risultato = RimuoviNamespaceAutoveicolo(
            DocumentoRisultato(RispostaInXml(risposta, operazione.elementoRisposta)));
    };
    EseguiChiamata(chiamata, risultato);
}

}  // namespace corvano
