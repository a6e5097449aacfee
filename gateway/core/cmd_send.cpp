// SEND: accept a client's `Ricerche` document, store and queue its searches.
#include <malloc.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "common/daily_log.h"
#include "common/text_encoding.h"
#include "common/value_helpers.h"
#include "common/xml_escaping.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/documents/document_depth.h"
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
    return *entry.requestDate < Today() - kPurgeAge;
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
    // The document's tree takes several times its text: a large one is
    // parsed only once the frame budget has room for it (or it is the one
    // allowed past the budget), as a frame waits for its bytes. Ordinary
    // documents need no reservation, as small frames need none.
    FrameMemoryReservation parseMemory;
    if (request.szText.size() > kFrameBudgetExempt &&
        !parseMemory.Take(ParseMemoryEstimate(request.szText), std::chrono::steady_clock::now() + FrameReadTimeout()))
        throw std::runtime_error("memoria dei frame esaurita: documento di " + std::to_string(request.szText.size()) +
                                 " byte non letto");
    // The tree's memory goes back to the system before the reservation ends
    // (each connection's thread allocates from an arena of its own, which
    // would otherwise keep it for that thread's next command).
    struct ReturnMemory {
        bool large;
        ~ReturnMemory() {
            if (large) malloc_trim(0);
        }
    } returnMemory{request.szText.size() > kFrameBudgetExempt};
    RicercheDocument client;
    Log("Prima di GetRicerche(x)");
    client.ParseRicerche(request.szText);
    const TXMLRicercheType ricerche_client = client.GetRicerche();
    // A document far deeper than any search is refused before anything of it
    // is stored: every later walk over a search stays within this depth.
    if (ElementDepth(ricerche_client.node(), kRicercheMaxDepth + 1) > kRicercheMaxDepth) {
        RefuseSend(connection, request,
                   "documento con più di " + std::to_string(kRicercheMaxDepth) +
                       " livelli di elementi annidati (al massimo " + std::to_string(kRicercheMaxDepth) + ")");
        return;
    }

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

    struct ListPass {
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
        {server.Fast(), &LstThreadConnectionInputFast, "F", "SEND - ricerche_client.Fast.Ricerca[i].CloneNode(true)",
         "SEND - Prima di InserisciRichiesta (FAST)", "SEND - Dopo InserisciRichiesta (FAST)",
         "Rich. ricerca FAST, assegnato ID : ", " targa "},
        {server.Slow(), &LstThreadConnectionInputSlow, "S", "SEND - ricerche_client.Slow.Ricerca[i].CloneNode(true)",
         "SEND - Prima di InserisciRichiesta (SLOW)", "SEND - Dopo di InserisciRichiesta (SLOW)",
         "Rich. ricerca SLOW, assegnato ID : ", " targa : "},
    };
    // The client's searches with the pass each belongs to, in one walk over
    // each list; all that follows reads them from the client's own document,
    // which no other thread sees.
    struct Search {
        ListPass* pass;
        TXMLRicercaType source;
    };
    std::vector<Search> searches;
    std::vector<RequestStore::RequestToInsert> rows;
    // Each client address has its turns in the worker's queues (kept with
    // every row, so that a restart keeps them).
    const std::string host = connection.PeerHost();
    const std::vector<TXMLRicercaType> fast = ricerche_client.Fast().Items();
    const std::vector<TXMLRicercaType> slow = ricerche_client.Slow().Items();
    searches.reserve(fast.size() + slow.size());
    rows.reserve(fast.size() + slow.size());
    for (const TXMLRicercaType& r : fast) searches.push_back({&passes[0], r});
    for (const TXMLRicercaType& r : slow) searches.push_back({&passes[1], r});

    // Every value must fit its column, and every request date be readable,
    // before anything is stored.
    for (const Search& search : searches) {
        if (const auto troppoLungo = ValueTooLongForColumn(search.source)) {
            RefuseSend(connection, request, "valore troppo lungo in " + *troppoLungo);
            return;
        }
        // A search that could never age out of its queue and its row alike.
        if (const auto dataIllegibile = UnreadableRequestDate(search.source)) {
            RefuseSend(connection, request, *dataIllegibile);
            return;
        }
        rows.push_back({search.source, search.pass->letter[0], host});
    }
    if (searches.empty()) {
        Write_CommandRecord(connection, kStatusDone, request.bCommand, std::string_view());
        return;
    }

    // From its first stored row to its last queued search the SEND is counted
    // in flight: a password update or a withdrawal waits for it to end. It is
    // counted in under m_criticalSection (see AcquireCritical).
    struct InFlight {
        TMyServiceThread2& owner;
        ~InFlight() {
            {
                MutexLock lock(owner.m_sendsLock);
                --owner.m_sendsInFlight;
            }
            owner.m_sendsDone.notify_all();
        }
    };
    {
        MutexLock critical(m_criticalSection);
        MutexLock lock(m_sendsLock);
        ++m_sendsInFlight;
    }
    InFlight inFlight{*this};

    // All the searches of the request are stored in one transaction, or none;
    // the store holds m_criticalSection for one batch of rows at a time.
    std::vector<int64_t> progressivi;
    std::string rifiuto;
    Log(searches.front().pass->beforeInsert);
    // A stop of the server rolls back a SEND not yet committed, and the
    // client hears so; a committed one is queued and answered with its
    // identifier, since the stop lets a reply under way go out.
    const bool stored =
        m_store->InsertRequests(id, rows, progressivi, rifiuto, [this] { return m_server.Stopping(); });
    Log(searches.back().pass->afterInsert);
    if (!stored) {
        RefuseSend(connection, request,
                   rifiuto == RequestStore::kInsertAbandoned ? rifiuto : "errore del database: " + rifiuto);
        return;
    }

    // Then they are queued, a batch under each hold of m_criticalSection, so
    // that no other client waits for more than a batch.
    for (std::size_t from = 0; from < searches.size(); from += kSendQueueBatch) {
        const std::size_t to = std::min(searches.size(), from + kSendQueueBatch);
        Log("SEND - Prima di m_criticalSection.Acquire");
        ReleaseOnError onError(*this, m_log, "SEND - Dopo di m_criticalSection.Release");
        MutexLock critical(m_criticalSection);
        Log("SEND - Dopo di m_criticalSection.Acquire");
        if (from == 0 && m_sendStoredHook) m_sendStoredHook();
        for (std::size_t k = from; k < to; ++k) {
            const Search& search = searches[k];
            Log(search.pass->cloneLine);
            const std::optional<CalendarDate> date = QueuedRequestDate(search.source.DataRichiesta(), Today());
            TXMLRicercaType copy;
            {
                MutexLock doc(m_documentLock);
                copy = search.pass->serverList.AddCopy(search.source);
                copy.set_id(id);
                copy.set_stato("0");
            }
            {
                QueueLock lock(*search.pass->queue);
                search.pass->queue->Add(copy.node(), id, date, progressivi[k], host);
            }
            Log(std::string(search.pass->assigned) + id + " host : " + host + search.pass->plate +
                search.source.Targa().numero());
        }
        critical.unlock();
        Log("SEND - Dopo di m_criticalSection.Release");
    }
    Write_CommandRecord(connection, kStatusDone, request.bCommand, std::string_view(id));
}

void TMyServiceThread2::RefuseSend(TcpConnection& connection, const TCommandRecordFull& request,
                                    const std::string& motivo) {
    Log("SEND - Richiesta non memorizzata : " + motivo);
    // The reason as character data of the reply's element.
    Write_CommandRecord(connection, kStatusNotPresent, request.bCommand,
                        Utf8ToWin1252(std::string(kSendRefusedPrefix) + EscapeXmlText(motivo) + "</xml>"));
}

}  // namespace corvano
