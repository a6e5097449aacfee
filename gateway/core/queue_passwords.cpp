// Changes to queued searches after a password change or a refused VPN login.
#include "common/daily_log.h"
#include "common/value_helpers.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/documents/xml_text.h"
#include "gateway/store/request_store.h"

namespace corvano {

void TMyServiceThread2::UpdateQueuedPasswords(bool vpn, const std::string& user, const std::string& newPassword) {
    // The queues and the rows change together: a SEND stores and queues its
    // searches under the same lock, so none of them can be stored with the
    // old password and queued after the walk, or the other way round.
    AcquireCritical();
    MutexLock critical(m_criticalSection, std::adopt_lock);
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
            entry.set_md5(Md5Esadecimale(ToWin1252Xml(entry.node()) + std::string(kMd5Constant)));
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
    UpdateQueuedPasswords(false, user, newPassword);
}

void TMyServiceThread2::AggiornaPasswordVpnCoda(const std::string& vpnUser, const std::string& newPassword) {
    UpdateQueuedPasswords(true, vpnUser, newPassword);
}

void TMyServiceThread2::ScartaRichiesteUtenteCisco(const std::string& vpnUser, const std::string& keepId) {
    // A search without a VPN user speaks for no account: its refusal
    // withdraws nothing but itself.
    if (vpnUser.empty()) {
        Log("ScartaRichiesteUtenteCisco - utente Cisco vuoto: nessuna richiesta scartata");
        return;
    }
    // Withdrawn from the queues and from the table together, under the lock
    // SEND stores and queues under: exactly the rows of the searches dropped
    // go, the withdrawn ones never come back at a restart, and a search being
    // stored meanwhile is either dropped with its row or kept with it.
    AcquireCritical();
    MutexLock critical(m_criticalSection, std::adopt_lock);
    std::vector<RequestStore::QueuedRow> righe;
    for (auto* queue : {&LstThreadConnectionInputFast, &LstThreadConnectionInputSlow}) {
        QueueLock lock(*queue);
        for (auto it = queue->End(); it != queue->Begin();) {
            --it;
            const TXMLRicercaType entry(it->node);
            bool taken;
            {
                MutexLock doc(m_documentLock);
                taken = it->node == m_currentEntry;
            }
            if (!taken && entry.Credenziali().UtenteCisco() == vpnUser && entry.stato() == "0") {
                const pugi::xml_node node = it->node;
                righe.push_back({it->id, it->progressivo});
                it = queue->Remove(it);
                ForgetNode(node);
            }
        }
    }
    Log("ScartaRichiesteUtenteCisco - " + std::to_string(righe.size()) + " richieste scartate dell'utente " + vpnUser +
        " (richiesta " + keepId + ")");
    m_store->CancellaRichiesteUtenteCisco(vpnUser, righe);
}

}  // namespace corvano
