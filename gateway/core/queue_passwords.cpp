// Changes to queued searches after a password change or a refused VPN login.
#include "common/daily_log.h"
#include "common/value_helpers.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/documents/xml_text.h"
#include "gateway/store/request_store.h"

namespace corvano {

void TMyServiceThread2::AggiornaPassword(bool vpn, const std::string& user, const std::string& newPassword) {
    for (auto* queue : {&LstThreadConnectionInputFast, &LstThreadConnectionInputSlow}) {
        QueueLock lock(*queue);
        for (auto it = queue->Begin(); it != queue->End(); ++it) {
            TXMLRicercaType entry(it->node);
            TXMLCredenzialiType credenziali = entry.Credenziali();
            const std::string owner = vpn ? credenziali.UtenteCisco() : credenziali.Utente();
            if (owner != user || entry.stato() != "0" || newPassword.empty()) continue;
            MutexLock doc(m_documentLock);
            const std::string id = entry.id(), stato = entry.stato();
            entry.set_id("");
            entry.set_stato("");
            entry.set_md5("");
            if (vpn)
                credenziali.set_PasswordCisco(newPassword);
            else
                credenziali.set_PasswordUtente(newPassword);
            // The check value is computed over the element as sent to clients
            // (single-byte text), without its identifier and state.
            entry.set_md5(Md5Esadecimale(ToWin1252Xml(entry.node()) + std::string(kMd5Costante)));
            entry.set_id(id);
            entry.set_stato(stato);
        }
    }
    if (vpn)
        m_store->UpdateRichiestePasswordCisco(user, newPassword);
    else
        m_store->UpdateRichiestePasswordVrex(user, newPassword);
}

void TMyServiceThread2::AggiornaPasswordCoda(const std::string& user, const std::string& newPassword) {
    AggiornaPassword(false, user, newPassword);
}

void TMyServiceThread2::AggiornaPasswordVpnCoda(const std::string& vpnUser, const std::string& newPassword) {
    AggiornaPassword(true, vpnUser, newPassword);
}

void TMyServiceThread2::ScartaRichiesteUtenteCisco(const std::string& vpnUser, const std::string& keepId) {
    for (auto* queue : {&LstThreadConnectionInputFast, &LstThreadConnectionInputSlow}) {
        QueueLock lock(*queue);
        for (auto it = queue->End(); it != queue->Begin();) {
            --it;
            const TXMLRicercaType entry(it->node);
            if (entry.Credenziali().UtenteCisco() == vpnUser && entry.stato() == "0") {
                const pugi::xml_node node = it->node;
                it = queue->Remove(it);
                ForgetNode(node);
            }
        }
    }
    m_store->CancellaRichiesteUtenteCisco(vpnUser, keepId);
}

}  // namespace corvano
