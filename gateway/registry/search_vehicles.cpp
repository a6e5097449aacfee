// Vehicle detail searches: motor vehicles, motorcycles, mopeds, trailers by
// plate or chassis number, and test plates.
#include <string_view>

#include "gateway/registry/result_documents.h"
#include "gateway/registry/service_addresses.h"
#include "gateway/registry/vrex_ws_request.h"

namespace corvano {

namespace {

// The vehicle named in the base input: `targa` only for a plate, `telaio`
// only for a chassis number, both when both are given.
void PlateOrChassis(contracts::Message& input, const std::string& targa, const std::string& telaio) {
    if (!targa.empty()) input.Child("targa").Set("numeroTarga", targa);
    if (!telaio.empty()) input.Child("telaio").Set("numeroTelaio", telaio);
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
    const RegistryOperation& operazione = OperationNamed("RicercaAutoveicolo");
    CallState chiamata;
    chiamata.operazione = &operazione;
    chiamata.richiesta = [&](const contracts::ServiceContract& contratto) {
        contracts::Message richiesta = contratto.NewRequest();
        richiesta.Child("login");
        PlateOrChassis(richiesta.Child("dettaglioAutoveicoloBaseInput"), targa, telaio);
        richiesta.SetBool("pdf", Pdf);
        return richiesta;
    };
    chiamata.risultato = [&](contracts::Message& risposta, TRisultatoVrexWs& r) {
        r.Risultato = RemoveAutoveicoloNamespace(
            ReserializedResult(risposta, operazione.elementoRisposta()));
    };
    ExecuteCall(chiamata, risultato);
}

void TVrexWsRequest::RicercaMotoveicolo(const std::string& targa, const std::string& telaio,
                                        TRisultatoVrexWs& risultato) {
    const RegistryOperation& operazione = OperationNamed("RicercaMotoveicolo");
    CallState chiamata;
    chiamata.operazione = &operazione;
    chiamata.richiesta = [&](const contracts::ServiceContract& contratto) {
        contracts::Message richiesta = contratto.NewRequest();
        richiesta.Child("login");
        PlateOrChassis(richiesta.Child("dettaglioMotoveicoloBaseInput"), targa, telaio);
        richiesta.SetBool("pdf", Pdf);
        return richiesta;
    };
    chiamata.risultato = [&](contracts::Message& risposta, TRisultatoVrexWs& r) {
        r.Risultato = ReserializedResult(risposta, operazione.elementoRisposta());
    };
    ExecuteCall(chiamata, risultato);
}

void TVrexWsRequest::RicercaCiclomotore(const std::string& targa, TRisultatoVrexWs& risultato) {
    const RegistryOperation& operazione = OperationNamed("RicercaCiclomotore");
    CallState chiamata;
    chiamata.operazione = &operazione;
    chiamata.richiesta = [&](const contracts::ServiceContract& contratto) {
        contracts::Message richiesta = contratto.NewRequest();
        richiesta.Child("login");
        // The plate is always sent: an empty plate gives an empty `targa` element.
        richiesta.Child("dettaglioCiclomotoreBaseInput").Child("targa").Set("numeroTarga", targa);
        richiesta.SetBool("pdf", Pdf);
        return richiesta;
    };
    chiamata.risultato = [&](contracts::Message& risposta, TRisultatoVrexWs& r) {
        r.Risultato = ReserializedResult(risposta, operazione.elementoRisposta());
    };
    ExecuteCall(chiamata, risultato);
}

void TVrexWsRequest::RicercaRimorchio(const std::string& targa, const std::string& telaio,
                                      TRisultatoVrexWs& risultato) {
    const RegistryOperation& operazione = OperationNamed("RicercaRimorchio");
    CallState chiamata;
    chiamata.operazione = &operazione;
    chiamata.richiesta = [&](const contracts::ServiceContract& contratto) {
        contracts::Message richiesta = contratto.NewRequest();
        richiesta.Child("login");
        PlateOrChassis(richiesta.Child("dettaglioRimorchioBaseInput"), targa, telaio);
        richiesta.SetBool("pdf", Pdf);
        return richiesta;
    };
    chiamata.risultato = [&](contracts::Message& risposta, TRisultatoVrexWs& r) {
        r.Risultato = ReserializedResult(risposta, operazione.elementoRisposta());
    };
    ExecuteCall(chiamata, risultato);
}

void TVrexWsRequest::RicercaTargaProva(const std::string& targa, const std::string& tipo,
                                       TRisultatoVrexWs& risultato) {
    const RegistryOperation& operazione = OperationNamed("RicercaTargaProva");
    CallState chiamata;
    chiamata.operazione = &operazione;
    chiamata.richiesta = [&](const contracts::ServiceContract& contratto) {
        contracts::Message richiesta = contratto.NewRequest();
        richiesta.Child("login");
        richiesta.Set("codiceTargaProva", targa);
        richiesta.SetEnum("codiceTipoVeicolo", TestPlateVehicleType(tipo));
        richiesta.SetBool("pdf", Pdf);
        return richiesta;
    };
    chiamata.risultato = [&](contracts::Message& risposta, TRisultatoVrexWs& r) {
        r.Risultato = ReserializedResult(risposta, operazione.elementoRisposta());
        // The registered office without its province code, when the registry
        // reported no error.
        if (risposta.Items("errore").empty() && FixRegisteredOffice(risposta))
            r.Risultato = ReserializedResult(risposta, operazione.elementoRisposta());
    };
    ExecuteCall(chiamata, risultato);
}

}  // namespace corvano
