// SEND: accept a client's `Ricerche` document, store and queue its searches.
#include <exception>

#include "common/daily_log.h"
#include "common/text_encoding.h"
#include "common/value_helpers.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/store/request_store.h"
#include "platform/guid.h"

namespace corvano {
namespace {

// Logs `line` when the command leaves its locked section through an error,
// after the lock has been released.
class ReleaseOnError {
public:
    ReleaseOnError(const TMyServiceThread2& owner, bool log, const char* line)
        : log_(log), line_(line), exceptions_(std::uncaught_exceptions()) {
        (void)owner;
    }
    ~ReleaseOnError() {
        if (std::uncaught_exceptions() > exceptions_) LogLine(log_, line_);
    }

private:
    bool log_;
    const char* line_;
    int exceptions_;
};

}  // namespace

bool TMyServiceThread2::IsAged(TRequestQueue::Entry& entry, const std::string& queueLabel) {
    if (!entry.requestDate) {
        // Such an entry cannot be aged: it is skipped, and said once.
        if (!entry.dateWarned) {
            entry.dateWarned = true;
            Log("SEND - DataRichiesta non leggibile in " + queueLabel + " per Id " + entry.id +
                ": la richiesta resta in coda");
        }
        return false;
    }
    return *entry.requestDate < Today() - std::chrono::days(3);
}

void TMyServiceThread2::PurgeAged(TRequestQueue& queue, bool outputQueue, std::string_view name) {
    if (queue.Empty()) return;
    Log(outputQueue ? "SEND - lstOutput.Count " + std::to_string(queue.Count())
                    : "SEND - " + std::string(name) + ".Count " + std::to_string(queue.Count()));
    long index = static_cast<long>(queue.Count()) - 1;
    for (auto it = queue.End(); it != queue.Begin(); --index) {
        --it;
        if (outputQueue) Log("SEND - lstOutput Downto " + std::to_string(index));
        if (IsAged(*it, queue.Label())) {
            const pugi::xml_node node = it->node;
            it = queue.Remove(it);
            ForgetNode(node);
            Log("SEND - Deleted " + std::to_string(index));
        }
    }
}

void TMyServiceThread2::ComandoSend(TcpConnection& connection, const TCommandRecordFull& request) {
    Log("SEND - Inizio Comando");
    if (request.szText.empty()) return;
    Log("Dopo recCmd.szText <> ''");
    Log("Prima di x := TXMLDocument.Create(nil)");
    TRicercheDocument client;
    Log("Prima di GetRicerche(x)");
    client.ParseRicerche(request.szText);
    const TXMLRicercheType ricerche_client = client.GetRicerche();

    Log("Prima di CreateGUID(uid_g)");
    const std::string id = NewGuidText();

    Log("Prima di CancellazioneVecchieRichieste");
    m_store->CancellazioneVecchieRichieste();

    for (auto* queue : {&LstThreadConnectionInputFast, &LstThreadConnectionInputSlow}) {
        const std::string name = queue == &LstThreadConnectionInputFast ? "LstThreadConnectionInputFast"
                                                                        : "LstThreadConnectionInputSlow";
        Log("SEND - Prima di " + name + ".LockList");
        QueueLock lock(*queue);
        Log("SEND - Subito dopo " + name + ".LockList");
        PurgeAged(*queue, false, name);
        lock.unlock();
        Log("SEND - Dopo " + name + ".UnlockList");
    }

    {
        Log("SEND - NEW : m_criticalSection.Acquire");
        ReleaseOnError onError(*this, m_log, "SEND - Dopo di m_criticalSection.Release");
        MutexLock critical(m_criticalSection);
        Log("SEND - Prima di LstThreadConnectionOutPut.LockList");
        QueueLock lock(LstThreadConnectionOutPut);
        Log("SEND - Subito dopo LstThreadConnectionOutPut.LockList");
        PurgeAged(LstThreadConnectionOutPut, true, "lstOutput");
        lock.unlock();
        Log("SEND - Dopo LstThreadConnectionOutPut.UnlockList");
        Log("SEND - NEW : m_criticalSection.Release");
    }

    bool any = false;
    {
        Log("SEND - Prima di m_criticalSection.Acquire");
        ReleaseOnError onError(*this, m_log, "SEND - Dopo di m_criticalSection.Release");
        MutexLock critical(m_criticalSection);
        Log("SEND - Dopo di m_criticalSection.Acquire");
        const std::string host = connection.PeerHost();

        struct ListPass {
            TXMLRicercaListType clientList;
            TXMLRicercaListType serverList;
            TRequestQueue* queue;
            const char* letter;
            const char* cloneLine;
            const char* beforeInsert;
            const char* afterInsert;
            const char* assigned;
            const char* plate;
        };
        const TXMLRicercheType server = [this] {
            MutexLock doc(m_documentLock);
            return ricerche_server.GetRicerche();
        }();
        ListPass passes[] = {
            {ricerche_client.Fast(), server.Fast(), &LstThreadConnectionInputFast, "F",
             "SEND - ricerche_client.Fast.Ricerca[i].CloneNode(true)", "SEND - Prima di InserisciRichiesta (FAST)",
             "SEND - Dopo InserisciRichiesta (FAST)", "Rich. ricerca FAST, assegnato ID : ", " targa "},
            {ricerche_client.Slow(), server.Slow(), &LstThreadConnectionInputSlow, "S",
             "SEND - ricerche_client.Slow.Ricerca[i].CloneNode(true)", "SEND - Prima di InserisciRichiesta (SLOW)",
             "SEND - Dopo di InserisciRichiesta (SLOW)", "Rich. ricerca SLOW, assegnato ID : ", " targa : "},
        };
        for (ListPass& pass : passes) {
            const std::size_t count = pass.clientList.Count();
            for (std::size_t i = 0; i < count; ++i) {
                const TXMLRicercaType source = pass.clientList.Get(i);
                Log(pass.cloneLine);
                TXMLRicercaType copy;
                {
                    MutexLock doc(m_documentLock);
                    copy = pass.serverList.AddCopy(source);
                }
                Log(pass.beforeInsert);
                const int64_t progressivo = m_store->InserisciRichiesta(copy, pass.letter, id);
                Log(pass.afterInsert);
                const std::optional<TDate> date = DataRichiestaInCoda(copy.DataRichiesta());
                {
                    MutexLock doc(m_documentLock);
                    copy.set_id(id);
                    copy.set_stato("0");
                }
                {
                    QueueLock lock(*pass.queue);
                    pass.queue->Add(copy.node(), id, date, progressivo);
                }
                any = true;
                Log(std::string(pass.assigned) + id + " host : " + host + pass.plate + source.Targa().numero());
            }
        }
    }
    Log("SEND - Dopo di m_criticalSection.Release");
    Write_CommandRecord(connection, kStatusDone, request.bCommand, any ? std::string_view(id) : std::string_view());
}

}  // namespace corvano
