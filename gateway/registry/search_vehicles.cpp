// Vehicle detail searches: motor vehicles, motorcycles, mopeds, trailers by
// plate or chassis number, and test plates.
#include <string_view>

#include "gateway/registry/result_documents.h"
#include "gateway/registry/service_addresses.h"
#include "gateway/registry/vrex_ws_request.h"

namespace corvano {

namespace {

// The call of a search by plate or chassis number. Its base input
// `elementoInput` holds `targa` only for a plate, `telaio` only for a chassis
// number, both when both are given.
TVrexWsRequest::CallState PlateOrChassisCall(TVrexWsRequest& client, std::string_view nome,
                                             std::string_view elementoInput, const std::string& targa,
                                             const std::string& telaio) {
    return client.OperationCall(nome, [elementoInput, &targa, &telaio](contracts::Message& richiesta) {
        contracts::Message& input = richiesta.Child(elementoInput);
        if (!targa.empty()) input.Child("targa").Set("numeroTarga", targa);
        if (!telaio.empty()) input.Child("telaio").Set("numeroTelaio", telaio);
    });
}

// The kind of vehicle a test plate is asked for, from the kind letter
// (compared exactly: a lower-case letter is "anything else").
std::string_view TestPlateVehicleType(const std::string& tipo) {
    if (tipo == "M" || tipo == "C") return "MOTOVEICOLO_E_CICLOMOTORE";
    return "AUTOVEICOLO_E_RIMORCHIO";  // "A", "R" and anything else
}

}  // namespace

void TVrexWsRequest::RicercaAutoveicolo(const std::string& /*tipo*/, const std::string& targa,
                                        TRisultatoVrexWs& risultato, const std::string& telaio) {
    CallState chiamata =
        PlateOrChassisCall(*this, "RicercaAutoveicolo", "dettaglioAutoveicoloBaseInput", targa, telaio);
    const std::string_view elemento = chiamata.operazione->elementoRisposta();
    chiamata.risultato = [this, elemento](contracts::Message& risposta, TRisultatoVrexWs& r) {
        r.Risultato = RemoveAutoveicoloNamespace(ReserializedResult(risposta, elemento));
    };
    ExecuteCall(chiamata, risultato);
}

void TVrexWsRequest::RicercaMotoveicolo(const std::string& targa, const std::string& telaio,
                                        TRisultatoVrexWs& risultato) {
    ExecuteCall(PlateOrChassisCall(*this, "RicercaMotoveicolo", "dettaglioMotoveicoloBaseInput", targa, telaio),
                risultato);
}

void TVrexWsRequest::RicercaCiclomotore(const std::string& targa, TRisultatoVrexWs& risultato) {
    const CallState chiamata = OperationCall("RicercaCiclomotore", [&](contracts::Message& richiesta) {
        // The plate is always sent: an empty plate gives an empty `targa` element.
        richiesta.Child("dettaglioCiclomotoreBaseInput").Child("targa").Set("numeroTarga", targa);
    });
    ExecuteCall(chiamata, risultato);
}

void TVrexWsRequest::RicercaRimorchio(const std::string& targa, const std::string& telaio,
                                      TRisultatoVrexWs& risultato) {
    ExecuteCall(PlateOrChassisCall(*this, "RicercaRimorchio", "dettaglioRimorchioBaseInput", targa, telaio),
                risultato);
}

void TVrexWsRequest::RicercaTargaProva(const std::string& targa, const std::string& tipo,
                                       TRisultatoVrexWs& risultato) {
    CallState chiamata = OperationCall("RicercaTargaProva", [&](contracts::Message& richiesta) {
        richiesta.Set("codiceTargaProva", targa);
        richiesta.SetEnum("codiceTipoVeicolo", TestPlateVehicleType(tipo));
    });
    const std::string_view elemento = chiamata.operazione->elementoRisposta();
    chiamata.risultato = [this, elemento](contracts::Message& risposta, TRisultatoVrexWs& r) {
        r.Risultato = ReserializedResult(risposta, elemento);
        // The registered office without its province code, when the registry
        // reported no error.
        if (risposta.Items("errore").empty() && FixRegisteredOffice(risposta))
            r.Risultato = ReserializedResult(risposta, elemento);
    };
    ExecuteCall(chiamata, risultato);
}

}  // namespace corvano
