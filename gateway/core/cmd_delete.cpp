// DELETE: withdraw pending searches, given as "label:identifier;label:identifier".
#include <vector>

#include "common/daily_log.h"
#include "common/text_encoding.h"
#include "gateway/core/delete_list.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/store/request_store.h"

namespace corvano {

void TMyServiceThread2::RemoveFirstPending(RequestQueue& queue, const std::string& id, const char* deletedLine,
                                           std::vector<int64_t>& withdrawn) {
    for (const auto it : queue.FindAll(id)) {
        // The search the worker has taken (still "0" while the VPN
        // comes up for it) is no longer pending: it runs and is completed.
        bool taken;
        {
            MutexLock doc(m_documentLock);
            taken = it->node == m_currentEntry;
        }
        if (!taken && TXMLRicercaType(it->node).stato() == "0") {
            const pugi::xml_node node = it->node;
            withdrawn.push_back(it->progressivo);
            queue.Remove(it);
            ForgetNode(node);
            Log(deletedLine);
            break;
        }
    }
}

bool TMyServiceThread2::HasPending(RequestQueue& queue, const std::string& id) {
    for (const auto it : queue.FindAll(id)) {
        MutexLock doc(m_documentLock);
        if (it->node != m_currentEntry && TXMLRicercaType(it->node).stato() == "0") return true;
    }
    return false;
}

void TMyServiceThread2::CommandDelete(TcpConnection& connection, const TCommandRecordFull& request) {
    Log("DELETE - Inizio Comando");
    if (!request.szText.empty()) {
        Log("DELETE - Prima di RiempiListaConDati");
        const std::string text = Win1252ToUtf8(request.szText);
        Log("DELETE - Dopo di RiempiListaConDati");
        // The entries are read one at a time. Only an entry that names a
        // pending search is traced line by line: empty ones, repeated ones
        // and those with nothing left to withdraw are counted into one line,
        // so that the log grows with what is withdrawn, never with the list.
        std::size_t ignored = 0;
        std::string szIdTarga;
        ForEachDeleteEntry(text, [&](std::string_view entry) {
            szIdTarga.assign(PlateIdOfEntry(entry));
            bool pending = false;
            if (!szIdTarga.empty()) {
                {
                    QueueLock lock(LstThreadConnectionInputFast);
                    pending = HasPending(LstThreadConnectionInputFast, szIdTarga);
                }
                if (!pending) {
                    QueueLock lock(LstThreadConnectionInputSlow);
                    pending = HasPending(LstThreadConnectionInputSlow, szIdTarga);
                }
            }
            if (!pending) {
                ++ignored;
                return;
            }
            Log("DELETE - szIdTarga : " + szIdTarga);

            // The rows of exactly the searches withdrawn here go: the other
            // searches of the same request stay queued, so their rows stay too.
            std::vector<int64_t> withdrawn;
            {
                QueueLock lock(LstThreadConnectionInputFast);
                Log("DELETE - Dopo LstThreadConnectionInputFast.LockList");
                RemoveFirstPending(LstThreadConnectionInputFast, szIdTarga, "DELETE - Dopo lst.Delete(j) FAST", withdrawn);
                lock.unlock();
                Log("DELETE - Dopo LstThreadConnectionInputFast.UnlockList");
            }
            Log("DELETE - Prima di LstThreadConnectionInputFast.LockList");
            {
                QueueLock lock(LstThreadConnectionInputSlow);
                Log("DELETE - Dopo di LstThreadConnectionInputFast.LockList");
                RemoveFirstPending(LstThreadConnectionInputSlow, szIdTarga, "DELETE - Dopo lst.Delete(j) SLOW", withdrawn);
                lock.unlock();
                Log("DELETE - Dopo LstThreadConnectionInputSlow.UnlockList");
            }
            Log("DELETE - Prima di CancellaRichiesta : " + szIdTarga);
            for (const int64_t progressivo : withdrawn)
                if (progressivo > 0) m_store->CancellaRichiesta(szIdTarga, "0", progressivo);
            Log("DELETE - Dopo cancella CancellaRichiesta" + szIdTarga);
        });
        if (ignored > 0)
            Log("DELETE - voci senza ricerche in attesa (vuote, ripetute o sconosciute) : " + std::to_string(ignored));
    }
    std::string reply = request.szText;
    reply += kDeleteReplySuffix;
    Write_CommandRecord(connection, kStatusDone, request.bCommand, reply);
}

}  // namespace corvano
