// Search operations still being written: each answers with a clear failure
// until its own file replaces it here.
#include "gateway/registry/vrex_ws_request.h"

namespace corvano {
namespace {
// Writes the failure into `r` with kErroreGenerico and a text made of the operation name followed
// by " non ancora disponibile". For example, "RicercaPatente" gives "RicercaPatente non ancora
// disponibile". Each caller passes its own method name, so the text names the operation that was
// asked for.
void NonDisponibile(TRisultatoVrexWs& r, const char* operazione) {
    r.ImpostaErrore(kErroreGenerico, std::string(operazione) + " non ancora disponibile");
}
}  // namespace

// Every method below leaves its search inputs unnamed and makes no registry call. Its only effect
// is the error written into the result object.
void TVrexWsRequest::RicercaMotoveicolo(const std::string&, const std::string&, TRisultatoVrexWs& r) {
    NonDisponibile(r, "RicercaMotoveicolo");
}
void TVrexWsRequest::RicercaCiclomotore(const std::string&, TRisultatoVrexWs& r) {
    NonDisponibile(r, "RicercaCiclomotore");
}
void TVrexWsRequest::RicercaRimorchio(const std::string&, const std::string&, TRisultatoVrexWs& r) {
    NonDisponibile(r, "RicercaRimorchio");
}
void TVrexWsRequest::RicercaTargaProva(const std::string&, const std::string&, TRisultatoVrexWs& r) {
    NonDisponibile(r, "RicercaTargaProva");
}
// The preview flag is dropped along with the licence number.
void TVrexWsRequest::RicercaPatente(const std::string&, bool, TRisultatoVrexWs& r) {
    NonDisponibile(r, "RicercaPatente");
}
// The result is the third parameter, as in the interface, so the four birth-place strings after it
// are all discarded.
void TVrexWsRequest::RicercaPersonaFisica(const std::string&, const std::string&, TRisultatoVrexWs& r,
                                          const std::string&, const std::string&, const std::string&,
                                          const std::string&) {
    NonDisponibile(r, "RicercaPersonaFisica");
}
void TVrexWsRequest::RicercaPersonaGiuridica(const std::string&, const std::string&, TRisultatoVrexWs& r,
                                             const std::string&, const std::string&, const std::string&,
                                             const std::string&) {
    NonDisponibile(r, "RicercaPersonaGiuridica");
}
void TVrexWsRequest::VerificaAssicurazione(const std::string&, const std::string&, TRisultatoVrexWs& r,
                                           const std::string&) {
    NonDisponibile(r, "VerificaAssicurazione");
}
void TVrexWsRequest::VerificaAssicurazioneRevisione(const std::string&, const std::string&, TRisultatoVrexWs& r,
                                                    const std::string&) {
    NonDisponibile(r, "VerificaAssicurazioneRevisione");
}
void TVrexWsRequest::VerificaAssicurazioneDatiAnagrafici(const std::string&, const std::string&,
                                                         TRisultatoVrexWs& r, const std::string&) {
    NonDisponibile(r, "VerificaAssicurazioneDatiAnagrafici");
}
void TVrexWsRequest::RicercaVeicoloEstero(const std::string&, const std::string&, TRisultatoVrexWs& r,
                                          const std::string&, const std::string&, const std::string&) {
    NonDisponibile(r, "RicercaVeicoloEstero");
}
// The password change answers with the same error as the searches, so nothing is sent to the
// security service.
void TVrexWsRequest::CambiaPassword(const std::string&, const std::string&, TRisultatoVrexWs& r) {
    NonDisponibile(r, "CambiaPassword");
}
// The connection name, user, confirmation and new VPN password are all dropped, and no VPN
// connection is opened.
void TVrexWsRequest::CambiaPasswordVpn(const std::string&, const std::string&, TRisultatoVrexWs& r,
                                       const std::string&, const std::string&) {
    NonDisponibile(r, "CambiaPasswordVpn");
}

}  // namespace corvano
