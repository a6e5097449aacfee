// GET: hand one processed search of an identifier to the client and forget it.
#include <stdexcept>

#include "common/daily_log.h"
#include "common/text_encoding.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/documents/xml_text.h"
#include "gateway/store/request_store.h"

namespace corvano {

void TMyServiceThread2::CommandGet(TcpConnection& connection, const TCommandRecordFull& request) {
    Log("GET - Inizio Comando");
    const long index = check(connection, request);
    Log("GET - Dopo check('get') - idx = " + std::to_string(index));
    if (index == -1) return;
    const std::string id = Win1252ToUtf8(request.szText);

    Log("GET - Prima di m_criticalSection.Acquire");
    MutexLock critical(m_criticalSection);
    // The entry being handed over: out of the output queue while its reply
    // travels, so that no lock waits on a client that reads slowly or not at
    // all; its element and its row stay until the reply is out.
    RequestQueue::Entry taken;
    std::string copyId;
    std::string frame;
    try {
        Log("GET - Dopo m_criticalSection.Acquire");
        RicercheDocument reply;
        reply.NewRicerche();
        {
            QueueLock lock(LstThreadConnectionOutPut);
            // Entries may have moved since the lookup: take the first one now.
            const auto found = LstThreadConnectionOutPut.FindFirst(id);
            if (!found) throw std::runtime_error("richiesta " + id + " non più presente in lstOutput");
            const TXMLRicercaType entry((*found)->node);
            const bool fast = std::string_view(entry.node().parent().name()) == "Fast";
            TXMLRicercaType copy = fast ? reply.GetRicerche().Fast().AddCopy(entry)
                                        : reply.GetRicerche().Slow().AddCopy(entry);
            copyId = copy.id();
            Log((fast ? "GET - Richiesta Fast - " : "GET - Richiesta Slow - ") + copy.Targa().numero());
            const std::string body =
                BuildFrameBody(request.bCommand, kStatusDone, ToWin1252Xml(reply.GetRicerche().node()));
            frame = std::to_string(body.size()) + "\r\n" + body;
            taken = **found;
            Log("lstOutput.Count : " + std::to_string(LstThreadConnectionOutPut.Count()));
            LstThreadConnectionOutPut.Remove(*found);
            Log("GET - lstOutput.Delete(idx)");
            Log("lstOutput.Count : " + std::to_string(LstThreadConnectionOutPut.Count()));
        }
        Log("GET - Dopo LstThreadConnectionOutPut.UnlockList");
    } catch (...) {
        critical.unlock();
        Log("GET - Dopo m_criticalSection.Release");
        throw;
    }
    critical.unlock();

    // Puts the entry back when its reply could not be delivered: nothing is lost.
    auto restore = [&] {
        MutexLock again(m_criticalSection);
        QueueLock lock(LstThreadConnectionOutPut);
        LstThreadConnectionOutPut.Add(taken.node, taken.id, taken.requestDate, taken.progressivo);
        Log("GET - Risposta non consegnata, richiesta " + copyId + " di nuovo in lstOutput");
    };
    try {
        // All of the reply but its last byte goes out with no lock held.
        connection.Write(std::string_view(frame).substr(0, frame.size() - 1));
    } catch (...) {
        restore();
        throw;
    }
    // The last byte and the delete of the rows under the worker's lock: a
    // command the client sends once it has the whole reply is served after
    // the delete, never between the two.
    critical.lock();
    try {
        connection.Write(std::string_view(frame).substr(frame.size() - 1));
    } catch (...) {
        critical.unlock();
        restore();
        throw;
    }
    Log("GET - Dopo Write_CommandRecord - ossia restituzione risultato al client");
    ForgetNode(taken.node);
    {
        QueueLock fast(LstThreadConnectionInputFast);
        QueueLock slow(LstThreadConnectionInputSlow);
        Log("GET - lstF.Count " + std::to_string(LstThreadConnectionInputFast.Count()));
        Log("GET - lstS.Count " + std::to_string(LstThreadConnectionInputSlow.Count()));
        fast.unlock();
        Log("GET - Dopo LstThreadConnectionInputFast.UnLockList");
        slow.unlock();
        Log("GET - Dopo LstThreadConnectionInputSlow.UnLockList");
    }
    m_store->CancellaRichiesta(copyId, "", taken.progressivo);
    Log("GET - Dopo CancellaRichiesta(ricerca.Id, " + copyId + ")");
    critical.unlock();
    Log("GET - Dopo m_criticalSection.Release");
}

}  // namespace corvano
