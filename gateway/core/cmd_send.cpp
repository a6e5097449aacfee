// SEND: accept a client's `Ricerche` document, store and queue its searches.
#include <exception>

#include "common/daily_log.h"
#include "common/text_encoding.h"
#include "common/value_helpers.h"
#include "common/xml_escaping.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/store/request_store.h"
#include "gateway/store/richieste_columns.h"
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

bool TMyServiceThread2::IsAged(RequestQueue::Entry& entry, const std::string& queueLabel) {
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

void TMyServiceThread2::PurgeAged(RequestQueue& queue, bool outputQueue, std::string_view name) {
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

void TMyServiceThread2::CommandSend(TcpConnection& connection, const TCommandRecordFull& request) {
    Log("SEND - Inizio Comando");
    if (request.szText.empty()) return;
    Log("Dopo recCmd.szText <> ''");
    Log("Prima di x := TXMLDocument.Create(nil)");
    RicercheDocument client;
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

    // Every value must fit its column, and every request date be readable,
    // before anything is stored.
    for (RicercaListBinding list : {RicercaListBinding(ricerche_client.Fast()), RicercaListBinding(ricerche_client.Slow())}) {
        for (std::size_t i = 0; i < list.Count(); ++i) {
            if (const auto troppoLungo = ValueTooLongForColumn(list.Get(i))) {
                RefuseSend(connection, request, "valore troppo lungo in " + *troppoLungo);
                return;
            }
            // A search that could never age out of its queue and its row alike.
            if (const auto dataIllegibile = UnreadableRequestDate(list.Get(i))) {
                RefuseSend(connection, request, *dataIllegibile);
                return;
            }
        }
    }

    bool any = false;
    std::string rifiuto;
    {
        Log("SEND - Prima di m_criticalSection.Acquire");
        ReleaseOnError onError(*this, m_log, "SEND - Dopo di m_criticalSection.Release");
        MutexLock critical(m_criticalSection);
        Log("SEND - Dopo di m_criticalSection.Acquire");
        const std::string host = connection.PeerHost();

        struct ListPass {
            RicercaListBinding clientList;
            RicercaListBinding serverList;
            RequestQueue* queue;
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
        // The copies in the queue document, with the pass each belongs to.
        struct Copy {
            ListPass* pass;
            TXMLRicercaType source;
            TXMLRicercaType copy;
        };
        std::vector<Copy> copies;
        std::vector<RequestStore::RequestToInsert> rows;
        for (ListPass& pass : passes) {
            const std::size_t count = pass.clientList.Count();
            for (std::size_t i = 0; i < count; ++i) {
                const TXMLRicercaType source = pass.clientList.Get(i);
                Log(pass.cloneLine);
                MutexLock doc(m_documentLock);
                const TXMLRicercaType copy = pass.serverList.AddCopy(source);
                copies.push_back({&pass, source, copy});
                rows.push_back({copy, pass.letter[0]});
            }
        }
        // All the searches of the request are stored in one transaction, or none.
        std::vector<int64_t> progressivi;
        bool stored = true;
        if (!copies.empty()) {
            Log(copies.front().pass->beforeInsert);
            stored = m_store->InsertRequests(id, rows, progressivi, rifiuto);
            Log(copies.back().pass->afterInsert);
        }
        if (!stored) {
            MutexLock doc(m_documentLock);
            for (Copy& c : copies) c.copy.node().parent().remove_child(c.copy.node());
        } else {
            if (m_sendStoredHook) m_sendStoredHook();
            for (std::size_t k = 0; k < copies.size(); ++k) {
                Copy& c = copies[k];
                const std::optional<CalendarDate> date = QueuedRequestDate(c.copy.DataRichiesta());
                {
                    MutexLock doc(m_documentLock);
                    c.copy.set_id(id);
                    c.copy.set_stato("0");
                }
                {
                    QueueLock lock(*c.pass->queue);
                    c.pass->queue->Add(c.copy.node(), id, date, progressivi[k]);
                }
                any = true;
                Log(std::string(c.pass->assigned) + id + " host : " + host + c.pass->plate + c.source.Targa().numero());
            }
        }
    }
    Log("SEND - Dopo di m_criticalSection.Release");
    if (!rifiuto.empty()) {
        RefuseSend(connection, request, "errore del database: " + rifiuto);
        return;
    }
    Write_CommandRecord(connection, kStatusDone, request.bCommand, any ? std::string_view(id) : std::string_view());
}

void TMyServiceThread2::RefuseSend(TcpConnection& connection, const TCommandRecordFull& request,
                                    const std::string& motivo) {
    Log("SEND - Richiesta non memorizzata : " + motivo);
    // The reason as character data of the reply's element.
    Write_CommandRecord(connection, kStatusNotPresent, request.bCommand,
                        Utf8ToWin1252(std::string(kSendRefusedPrefix) + EscapeXmlText(motivo) + "</xml>"));
}

}  // namespace corvano
