// GET: hand one processed search of an identifier to the client and forget it.
#include <stdexcept>

#include "common/daily_log.h"
#include "common/text_encoding.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/documents/xml_text.h"
#include "gateway/store/request_store.h"

namespace corvano {

void TMyServiceThread2::ComandoGet(TcpConnection& connection, const TCommandRecordFull& request) {
    Log("GET - Inizio Comando");
    const long index = check(connection, request);
    Log("GET - Dopo check('get') - idx = " + std::to_string(index));
    if (index == -1) return;
    const std::string id = Win1252ToUtf8(request.szText);

    Log("GET - Prima di m_criticalSection.Acquire");
    std::unique_lock critical(m_criticalSection);
    try {
        Log("GET - Dopo m_criticalSection.Acquire");
        TRicercheDocument reply;
        reply.NewRicerche();
        std::string copyId;
        {
            auto lock = LstThreadConnectionOutPut.LockList();
            // Entries may have moved since the lookup: take the first one now.
            const auto found = LstThreadConnectionOutPut.FindFirst(id);
            if (!found) throw std::runtime_error("richiesta " + id + " non più presente in lstOutput");
            const TXMLRicercaType entry((*found)->node);
            const bool fast = std::string_view(entry.node().parent().name()) == "Fast";
            TXMLRicercaType copy = fast ? reply.GetRicerche().Fast().AddCopy(entry)
                                        : reply.GetRicerche().Slow().AddCopy(entry);
            copyId = copy.id();
            Log((fast ? "GET - Richiesta Fast - " : "GET - Richiesta Slow - ") + copy.Targa().numero());

            // Written under the locks; the connection's send time-out bounds the
            // wait for a client that does not read. If the write fails the
            // entry stays queued and stored, so nothing is lost.
            Write_CommandRecord(connection, kStatusDone, request.bCommand,
                                ToWin1252Xml(reply.GetRicerche().node()));
            Log("GET - Dopo Write_CommandRecord - ossia restituzione risultato al client");
            Log("lstOutput.Count : " + std::to_string(LstThreadConnectionOutPut.Count()));
            const pugi::xml_node node = (*found)->node;
            LstThreadConnectionOutPut.Remove(*found);
            ForgetNode(node);
            Log("GET - lstOutput.Delete(idx)");
            Log("lstOutput.Count : " + std::to_string(LstThreadConnectionOutPut.Count()));
        }
        Log("GET - Dopo LstThreadConnectionOutPut.UnlockList");
        {
            auto fast = LstThreadConnectionInputFast.LockList();
            auto slow = LstThreadConnectionInputSlow.LockList();
            Log("GET - lstF.Count " + std::to_string(LstThreadConnectionInputFast.Count()));
            Log("GET - lstS.Count " + std::to_string(LstThreadConnectionInputSlow.Count()));
            fast.unlock();
            Log("GET - Dopo LstThreadConnectionInputFast.UnLockList");
            slow.unlock();
            Log("GET - Dopo LstThreadConnectionInputSlow.UnLockList");
        }
        m_store->CancellaRichiesta(copyId, "");
        Log("GET - Dopo CancellaRichiesta(ricerca.Id, " + copyId + ")");
    } catch (...) {
        critical.unlock();
        try {
            Log("GET - Dopo m_criticalSection.Release");
        } catch (...) {
        }
        throw;
    }
    critical.unlock();
    Log("GET - Dopo m_criticalSection.Release");
}

}  // namespace corvano
