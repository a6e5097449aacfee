#pragma once
// The gateway's worker object: it owns the queue document and the three
// request queues, the lock that makes moves between them atomic, the request
// store, and the daily-log switch; its construction brings the back end up
// (log, settings, database, queues) and activates the TCP command port.
// The command front end runs on the TCP server's connection threads as
// methods of this object; the processing loop runs on the worker's own thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/command_codes.h"
#include "common/frame.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "gateway/core/registry_backoff.h"
#include "gateway/core/request_queue.h"
#include "gateway/registry/search_operations.h"
#include "gateway/documents/ricerche_document.h"
#include "gateway/registry/risultato_vrex_ws.h"
#include "platform/tcp_server.h"

namespace corvano {

class RequestStore;
struct SearchKind;

inline constexpr std::string_view kNotPresentReply = "<xml>Id di elaborazione non presente</xml>";
// The reply to a SEND whose searches were not stored (status 1): this text,
// the reason, and "</xml>".
inline constexpr std::string_view kSendRefusedPrefix = "<xml>Richiesta non memorizzata: ";
inline constexpr std::string_view kDeleteReplySuffix = " ELIMINAZIONE RIUSCITA";
// Appended to the element's XML text before the md5 check value is computed.
inline constexpr std::string_view kMd5Constant = "5b1e0c7d93a4f2e86d0b3c9a71f4e258";
inline constexpr int kDefaultTempoControllo = 500;
// How long a bridge's connect or disconnect may keep the worker from going
// round before the watchdog counts it wedged (the wait for the VPN after a
// connect comes on top).
inline constexpr std::chrono::seconds kBridgeConnectBound{180};

class TMyServiceThread2 {
public:
    // Construction brings the back end up and activates `server`; the thread
    // itself starts with Start().
    TMyServiceThread2(std::string_view logSwitchValue, TcpServer& server);
    // The same with the maker of registry request objects given (tests).
    TMyServiceThread2(std::string_view logSwitchValue, TcpServer& server, MakeRequestFn creaRichiestaWs);
    // Expects the thread to have ended (Terminate + WaitFor).
    ~TMyServiceThread2();
    TMyServiceThread2(const TMyServiceThread2&) = delete;
    TMyServiceThread2& operator=(const TMyServiceThread2&) = delete;

    void Start();
    // Asks the loop to end; it notices at the start of its next cycle.
    void Terminate();
    void WaitFor();

    bool LogSwitch() const { return m_log; }
    int TempoControllo() const { return m_tempoControllo; }
    RequestStore& Store() { return *m_store; }

    // The per-connection handler installed on the TCP server: one receive turn.
    void IdTCPServer1Execute(TcpConnection& connection);

    // Index of the first entry of `id` in `queue`, -1 when none.
    long SearchOp(RequestQueue& queue, const std::string& id);
    // Output queue index of `id`; otherwise sends the lookup reply and returns -1.
    long check(TcpConnection& connection, const TCommandRecordFull& request);

    void AggiornaPasswordCoda(const std::string& user, const std::string& newPassword);
    void AggiornaPasswordVpnCoda(const std::string& vpnUser, const std::string& newPassword);
    void ScartaRichiesteUtenteCisco(const std::string& vpnUser, const std::string& keepId);

    // VPN control of the worker's thread: bring the VPN up for a search
    // (result: Successo, and on failure the VPN status code and its text), and
    // bring it down and unload the bridge when idle.
    void StartThreadCisco3(const std::string& connectionName, const std::string& user, const std::string& password,
                           const std::string& extra, TRisultatoVrexWs& result);
    void StopThreadCisco3();

    // The search step: runs one queued search with its attempts and records its outcome.
    void Elaborazione(TXMLRicercaType entry);
    // The failure outcome: Ricerca stato "1", Esito stato "2", Esito text
    // "<![CDATA[code - text]]>" with `errore`, or szErrore when it is empty.
    void SetFailedEsito(TXMLRicercaType entry, const TRisultatoVrexWs& risultato, const std::string& errore);
    // Moves the entry from the current input queue to the output queue and records its outcome.
    void CompleteRequest(TXMLRicercaType entry, const std::string& prefix);

    // Called by SEND while it holds m_criticalSection, after the searches of
    // a request are stored and before they are queued (tests).
    void SetSendStoredHook(std::function<void()> hook) { m_sendStoredHook = std::move(hook); }
    // Called on the waiting thread when a password update or the withdrawal
    // after a refused VPN login finds m_criticalSection taken, before it waits
    // for it (tests).
    void SetCriticalWaitHook(std::function<void()> hook) { m_criticalWaitHook = std::move(hook); }

    // How long the VPN stays up while idle (10 s; tests shorten it).
    void SetIdleVpnStop(std::chrono::milliseconds interval) { m_idleVpnStop = interval; }

    // Queue sizes, each counted under its lock (tests and diagnostics), and
    // what the health verdict reads of them.
    struct QueueCounts {
        std::size_t fast, slow, output;
        // Since when the oldest search waiting to run (the one in hand
        // included) has been queued; none when both input queues are empty.
        std::optional<std::chrono::system_clock::time_point> oldestPendingSince;
        // Results waiting for GET whose request date ages them out at the
        // first SEND within kNearPurge (counted by CountsWithNearPurge only).
        std::size_t outputNearPurge;
    };
    QueueCounts Counts();
    // Counts() with outputNearPurge, which walks the output queue.
    QueueCounts CountsWithNearPurge();

    // A search whose request date is more than this many days before today
    // is dropped at the next SEND.
    static constexpr std::chrono::days kPurgeAge{3};
    // "Near the purge": dropped within this time.
    static constexpr std::chrono::days kNearPurge{1};

protected:
    // The body of the worker's thread: the processing loop. Not virtual: the
    // thread runs until the destructor of this class has stopped it, so an
    // override would run on a derived object already destroyed.
    void Execute();
    // One cycle of the loop after its pause.
    void RunCycle();
    // The end of every cycle: the worker no longer holds an entry.
    void LetGoOfCurrentEntry();
    bool Terminated() const { return m_terminated.load(); }
    // Sleeps up to `ms`, returning early when Terminate() is called.
    void PauseFor(std::chrono::milliseconds ms);

    void Log(std::string_view message) const;

    // The search step's part that depends on the kind: its log lines, its
    // attempts, and what follows a success (search_step.cpp).
    void RunSearchKind(const SearchKind& kind, const TXMLRicercaType& entry, TRisultatoVrexWs& risultato,
                       std::string& summary);
    // An attempt found the registry unreachable: waits for the next one and
    // returns true, or returns false when the search is to fail now (the
    // outage has lasted AttesaMassimaRegistro). A stop ends the wait with
    // SearchInterrupted: the search stays pending.
    bool WaitForRegistry();
    // The registry answered: the outage shown on the status page is over.
    void RegistryAnswered();

    // Commands.
    void CommandSend(TcpConnection& connection, const TCommandRecordFull& request);
    void CommandCheck(TcpConnection& connection, const TCommandRecordFull& request);
    void CommandGet(TcpConnection& connection, const TCommandRecordFull& request);
    void CommandDelete(TcpConnection& connection, const TCommandRecordFull& request);
    void CommandTest(TcpConnection& connection);
    // The reply to a SEND whose searches were not stored, and its log line.
    void RefuseSend(TcpConnection& connection, const TCommandRecordFull& request, const std::string& motivo);
    // Takes m_criticalSection once no SEND is between storing its first row
    // and queueing its last search, announcing a wait to the hook above; the
    // caller hands it to a MutexLock(m_criticalSection, std::adopt_lock).
    void AcquireCritical() ACQUIRE(m_criticalSection);
    bool SendsInFlight() EXCLUDES(m_sendsLock);
    // Searches of a SEND queued under one hold of m_criticalSection: few
    // enough that another client's SEND beside a large one hardly waits.
    static constexpr std::size_t kSendQueueBatch = 64;

    // Age purge of one queue (SEND); the caller holds the queue's lock.
    void PurgeAged(RequestQueue& queue, bool outputQueue, std::string_view name) REQUIRES(queue);
    bool IsAged(RequestQueue::Entry& entry, const std::string& queueLabel);
    // DELETE: removes the first pending entry of `id` from the queue and
    // notes its row's Progressivo in `withdrawn`.
    void RemoveFirstPending(RequestQueue& queue, const std::string& id, const char* deletedLine,
                            std::vector<int64_t>& withdrawn) REQUIRES(queue);
    // DELETE: whether the queue holds a pending entry of `id` that the worker has not taken.
    bool HasPending(RequestQueue& queue, const std::string& id) REQUIRES(queue) EXCLUDES(m_documentLock);
    // Removes an entry's element from the queue document once no queue refers
    // to it and the worker is not processing it. Caller holds the queue's lock.
    void ForgetNode(pugi::xml_node node) EXCLUDES(m_documentLock);
    void UpdateQueuedPasswords(bool vpn, const std::string& user, const std::string& newPassword);
    void ReloadQueues();

    bool m_log = false;
    // The locks of the worker in their order (platform/thread_annotations.h).
    RecursiveMutex m_criticalSection ACQUIRED_BEFORE(LstThreadConnectionInputFast, LstThreadConnectionInputSlow,
                                                     LstThreadConnectionOutPut, m_documentLock);
    RequestQueue LstThreadConnectionInputFast ACQUIRED_BEFORE(LstThreadConnectionInputSlow,
                                                               LstThreadConnectionOutPut){"inputFast"};
    RequestQueue LstThreadConnectionInputSlow ACQUIRED_BEFORE(LstThreadConnectionOutPut){"inputSlow"};
    RequestQueue LstThreadConnectionOutPut{"output"};
    // Guards every change to the queue document (pugixml documents are not
    // safe to change from several threads at once). Always the innermost lock.
    Mutex m_documentLock ACQUIRED_AFTER(LstThreadConnectionInputFast, LstThreadConnectionInputSlow,
                                        LstThreadConnectionOutPut);
    RicercheDocument ricerche_server GUARDED_BY(m_documentLock);
    // The element the worker is processing (never freed by DELETE or purges).
    pugi::xml_node m_currentEntry GUARDED_BY(m_documentLock);
    // Set when the element the worker still holds was dropped from its queue
    // (collected by a GET, or aged out): the worker removes it from the queue
    // document when it lets it go, unless a queue holds it again by then.
    bool m_currentEntryForgotten GUARDED_BY(m_documentLock) = false;
    // The row's Progressivo of the element the worker is processing; read and
    // written by the worker's thread alone.
    int64_t m_currentProgressivo = 0;
    std::function<void()> m_sendStoredHook;
    std::function<void()> m_criticalWaitHook;
    // SENDs that store and queue their searches in batches, from their first
    // row to their last queued search. A password update or a withdrawal
    // waits until there is none (AcquireCritical), so that it finds the rows
    // and the queued searches of every SEND alike. Counted up under
    // m_criticalSection.
    Mutex m_sendsLock ACQUIRED_AFTER(m_criticalSection);
    std::condition_variable_any m_sendsDone;
    int m_sendsInFlight GUARDED_BY(m_sendsLock) = 0;

    RequestQueue* m_currentQueue = &LstThreadConnectionInputFast;
    MakeRequestFn m_creaRichiestaWs;
    std::optional<std::chrono::steady_clock::time_point> m_lastVpnStop;  // empty: never stopped
    bool m_directConnection = false;
    std::atomic<std::chrono::milliseconds> m_idleVpnStop{std::chrono::milliseconds(10000)};  // set from other threads

    int m_tempoControllo = kDefaultTempoControllo;
    // The worker's view of an unreachable registry (AttesaMassimaRegistro);
    // used by the worker's thread alone.
    RegistryBackoff m_registryBackoff;
    std::string m_dbUser, m_dbPassword, m_dbDatabase;
    std::unique_ptr<RequestStore> m_store;
    TcpServer& m_server;

    std::atomic<bool> m_terminated{false};
    Mutex m_wakeMutex;  // with m_wake: the pause at the start of every cycle
    std::condition_variable_any m_wake;
    std::thread m_thread;
};

}  // namespace corvano
