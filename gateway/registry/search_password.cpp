// Password changes on the client's behalf: the registry user's password
// through the registry's security service, and the VPN user's password
// through the VPN bridge.
#include <string>

#include "common/lib_vpn_corvano.h"
#include "gateway/registry/result_documents.h"
#include "gateway/registry/vrex_ws_request.h"

namespace corvano {

namespace {

constexpr const char* kVpnPasswordNotUpdated = "Password Vpn non aggiornata.";
// When the bridge leaves no last-error record (it is not loaded, lacks the
// export, or has nothing to say) the change still fails with a code and a text.
constexpr const char* kVpnBridgeNotLoaded =
    "Libreria VPN non caricata: impossibile cambiare la password Vpn.";
constexpr const char* kVpnConnectionFailed =
    "Connessione VPN non riuscita: la libreria VPN non ha indicato il motivo.";

// The bridge's last-error record, or code 0 and `testoSenzaRecord` when it gives none.
VpnLastError LastVpnError(const char* testoSenzaRecord) {
    if (std::optional<VpnLastError> errore = GetLastErrorCisco()) return *errore;
    return VpnLastError{0, testoSenzaRecord};
}

// Clears the search flag when the change ends, however it ends.
class PasswordSearchInProgress {
public:
    explicit PasswordSearchInProgress(TVrexWsRequest& richiesta) : richiesta_(richiesta) {
        richiesta_.SetSearchInProgress(true);
    }
    ~PasswordSearchInProgress() { richiesta_.SetSearchInProgress(false); }
    PasswordSearchInProgress(const PasswordSearchInProgress&) = delete;
    PasswordSearchInProgress& operator=(const PasswordSearchInProgress&) = delete;

private:
    TVrexWsRequest& richiesta_;
};

}  // namespace

void TVrexWsRequest::CambiaPassword(const std::string& nuovaPassword, const std::string& confermaPassword,
                                    TRisultatoVrexWs& risultato) {
    // The confirmation is passed on unchecked.
    const auto input = [&](contracts::Message& richiesta) {
        richiesta.Set("idUtente", Utente);
        richiesta.Set("vecchiaPassword", PasswordUtente);
        richiesta.Set("nuovaPassword", nuovaPassword);
        richiesta.Set("confermaNuovaPassword", confermaPassword);
    };
    CallState chiamata = OperationCall("CambiaPassword", input, RequestFrame::Bare);
    // The registry may have applied the change: the call is let finish
    // (within TimeoutChiamata) even when the service is stopping.
    chiamata.abbandonabile = false;
    ExecuteCall(chiamata, risultato);
}

void TVrexWsRequest::CambiaPasswordVpn(const std::string& nomeConnessione, const std::string& utenteCisco,
                                       TRisultatoVrexWs& risultato, const std::string& /*confermaPasswordVpn*/,
                                       const std::string& nuovaPasswordVpn) {
    PasswordSearchInProgress inCorso(*this);
    SetNewCiscoPassword(nuovaPasswordVpn);
    // The connection that applies the change logs in with the registry password.
    if (ConnectVpnCisco(nomeConnessione, utenteCisco, PasswordUtente, 1, 0, 1)) {
        std::string testoBridge;
        if (IsChangedPwd(testoBridge) != 0) {
            risultato.Successo = true;
            risultato.Risultato.assign(1, '0');  // assign(): GCC 12 -O2 warns (-Wrestrict) on = "0" here
        } else {
            const VpnLastError errore = LastVpnError(kVpnPasswordNotUpdated);
            risultato.SetError(errore.code, kVpnPasswordNotUpdated);
            risultato.Risultato = std::to_string(errore.code);
        }
        DisconnectVpnCisco2("change password");
        return;
    }
    const VpnLastError errore =
        LastVpnError(IsVpnCiscoLoaded() ? kVpnConnectionFailed : kVpnBridgeNotLoaded);
    risultato.SetError(errore.code, errore.message);
    risultato.Risultato = std::to_string(errore.code);
}

}  // namespace corvano
