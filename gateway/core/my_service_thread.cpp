/*
 * Brings up and runs the gateway worker. The constructor claims the port, reads the ini beside the
 * executable, opens the daily log, prepares the database and refills the three queues from it.
 * Only then does it install the command handler and activate the server. Start runs Execute on its
 * own thread, Terminate sets the flag and wakes PauseFor, and WaitFor joins the thread.
 * AcquireCritical keeps password updates and withdrawals from running while a SEND is part way
 * through. Counts reads each queue under its own lock for health and diagnostics.
 */
#include "gateway/core/my_service_thread.h"

#include <stdexcept>

#include "platform/liveness.h"
#include "common/daily_log.h"
#include "common/daily_log_retention.h"
#include "common/installation_settings.h"
#include "common/value_helpers.h"
#include "gateway/core/status_hooks.h"
#include "gateway/store/request_store.h"
#include "platform/executable_dir.h"

namespace corvano {

TMyServiceThread2::TMyServiceThread2(std::string_view logSwitchValue, TcpServer& server)
    : TMyServiceThread2(logSwitchValue, server, MakeRequestFn()) {}

TMyServiceThread2::TMyServiceThread2(std::string_view logSwitchValue, TcpServer& server,
                                     MakeRequestFn creaRichiestaWs)
    : m_creaRichiestaWs(std::move(creaRichiestaWs)), m_server(server) {
    // Without a maker, every registry request throws this error, so attempts fail with a message
    // instead of calling an empty function.
    if (!m_creaRichiestaWs)
        m_creaRichiestaWs = [](const TXMLRicercaType&, bool) -> std::unique_ptr<SearchOperations> {
            throw std::runtime_error("nessun client del registro configurato");
        };
    // The wrap is applied after the fallback, so the throwing maker is counted too.
    m_creaRichiestaWs = CountingAttempts(std::move(m_creaRichiestaWs));
    StatusKnownLabels();
    ImpostaFormatiProcesso();

    // The port first: a second instance started beside a running one fails
    // here, before it renames or opens the running instance's daily log.
    m_server.ClaimPort();

    const auto ini = ExecutableDir() / "VrexWsService.ini";
    const std::optional<int> giorniLog = ReadDailyLogDays(ini, "VREX");
    SetDailyLogRetention(giorniLog.value_or(kDefaultDailyLogDays));
    // Logging starts on whenever a switch value is given, and stays on only if StartDailyLog
    // succeeds.
    m_log = !logSwitchValue.empty();
    if (m_log) {
        SetDailyLogPrefix("vrex");
        m_log = StartDailyLog(true, true);
    }
    // This is reported after the log is started, so it can reach the daily log as well.
    if (!giorniLog)
        ReportToDailyAndEventLog(m_log, std::string(kDailyLogDaysKey) + " in VrexWsService.ini non è un numero di giorni: " +
                                            "i log giornalieri sono tenuti " + std::to_string(kDefaultDailyLogDays) +
                                            " giorni.");

    int32_t tempo = 0;
    // Non-numeric, zero or negative values keep kDefaultTempoControllo.
    if (TryStrToInt(Trim(ReadIniString(ini, "VREX", "TempoControllo", "")), tempo) && tempo > 0)
        m_tempoControllo = tempo;
    const std::string attesa = Trim(ReadIniString(ini, "VREX", "AttesaMassimaRegistro", ""));
    int32_t secondi = 0;
    // Zero seconds is accepted. An empty value silently keeps the default; any other bad text is
    // reported.
    if (TryStrToInt(attesa, secondi) && secondi >= 0)
        m_registryBackoff.SetLongestWait(std::chrono::seconds(secondi));
    else if (!attesa.empty())
        ReportToDailyAndEventLog(m_log, "AttesaMassimaRegistro in VrexWsService.ini non è un numero di secondi: "
                                        "il registro non raggiungibile è atteso " +
                                            std::to_string(RegistryBackoff::kDefaultLongestWait.count()) + " secondi.");

    ricerche_server.NewRicerche(true);

    m_store = std::make_unique<RequestStore>(m_criticalSection, m_log);
    m_store->CreaConnessioneDatabase(ReadDatabaseCredentials(m_log));
    m_store->CancellazioneVecchieRichieste();
    m_store->AggiornamentoDatabase();
    ReloadQueues();

    // The handler is installed and the server activated last, so no command runs before the queues
    // are filled.
    m_server.SetHandler([this](TcpConnection& connection) { IdTCPServer1Execute(connection); });
    m_server.Activate();
}

TMyServiceThread2::~TMyServiceThread2() {
    // The thread is stopped and joined before the store is dropped and the log closed.
    Terminate();
    WaitFor();
    m_store.reset();
    CloseDailyLog(m_log);
}

void TMyServiceThread2::ReloadQueues() {
    MutexLock critical(m_criticalSection);
    const RequestStore::OnRowLoaded onRiga = [this](TXMLRicercaType ricerca, char list, bool pending,
                                                        const RequestStore::LoadedRow& row) {
        // Rows no longer pending go to the output queue. Pending rows go to the fast queue when
        // their list is 'F', and to the slow queue otherwise.
        RequestQueue& queue = !pending ? LstThreadConnectionOutPut
                               : list == 'F' ? LstThreadConnectionInputFast
                                             : LstThreadConnectionInputSlow;
        std::optional<CalendarDate> date = QueuedRequestDate(ricerca.DataRichiesta());
        // A request date later than the day after it was stored ages from the
        // day it was stored, which the row keeps.
        if (date && row.ageingDate && *row.ageingDate < *date) date = row.ageingDate;
        QueueLock lock(queue);
        queue.Add(ricerca.node(), ricerca.id(), date, row.progressivo, row.clientAddress);
    };
    // The document snapshot is taken under m_documentLock alone, which is released before the rows
    // are loaded.
    const TXMLRicercheType server = [this] {
        MutexLock doc(m_documentLock);
        return ricerche_server.GetRicerche();
    }();
    m_store->LoadRequests(server, onRiga);
}

void TMyServiceThread2::Start() {
    // While the thread is joinable, a second Start does nothing.
    if (!m_thread.joinable()) m_thread = std::thread([this] { Execute(); });
}

void TMyServiceThread2::Terminate() {
    {
        MutexLock lock(m_wakeMutex);
        // The flag is set under m_wakeMutex, so a PauseFor between its check and its wait cannot
        // miss the notify.
        m_terminated = true;
    }
    m_wake.notify_all();
}

void TMyServiceThread2::WaitFor() {
    // The join is skipped when called from the worker itself, which cannot join its own thread.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void TMyServiceThread2::PauseFor(std::chrono::milliseconds ms) {
    const BoundedStep step(ms + std::chrono::seconds(1));
    MutexLock lock(m_wakeMutex);
    // The predicate returns at once if Terminate has already run.
    m_wake.wait_for(lock, ms, [this] { return m_terminated.load(); });
}

void TMyServiceThread2::Log(std::string_view message) const { LogLine(m_log, message); }

void TMyServiceThread2::ForgetNode(pugi::xml_node node) {
    MutexLock doc(m_documentLock);
    // The element the worker holds is only marked; the worker removes it when it lets go of it.
    if (node && node == m_currentEntry)
        m_currentEntryForgotten = true;
    else if (node && node.parent())
        node.parent().remove_child(node);
}

bool TMyServiceThread2::SendsInFlight() {
    MutexLock lock(m_sendsLock);
    return m_sendsInFlight > 0;
}

void TMyServiceThread2::AcquireCritical() {
    bool announced = false;
    const auto announce = [&] {
        if (!announced && m_criticalWaitHook) m_criticalWaitHook();
        announced = true;
    };
    for (;;) {
        if (!m_criticalSection.try_lock()) {
            announce();
            // The hook fires only when the lock is contended, and at most once per call.
            m_criticalSection.lock();
        }
        // A SEND counts itself in while it holds this lock: none can start
        // storing between this check and the caller's work.
        if (!SendsInFlight()) return;
        // The lock is released so the SEND in flight can finish its batches, then the count is
        // waited down to zero and the lock is taken again.
        m_criticalSection.unlock();
        announce();
        MutexLock lock(m_sendsLock);
        m_sendsDone.wait(lock, [this]() REQUIRES(m_sendsLock) { return m_sendsInFlight == 0; });
    }
}

namespace {

// Entries are appended: a queue's first is the one queued longest ago.
void NoteOldest(RequestQueue& queue, std::optional<std::chrono::system_clock::time_point>& oldest) REQUIRES(queue) {
    if (queue.Empty()) return;
    const auto since = queue.Begin()->queuedAt;
    if (!oldest || since < *oldest) oldest = since;
}

}  // namespace

TMyServiceThread2::QueueCounts TMyServiceThread2::Counts() {
    QueueCounts counts{};
    {
        QueueLock lock(LstThreadConnectionInputFast);
        counts.fast = LstThreadConnectionInputFast.Count();
        NoteOldest(LstThreadConnectionInputFast, counts.oldestPendingSince);
    }
    {
        QueueLock lock(LstThreadConnectionInputSlow);
        counts.slow = LstThreadConnectionInputSlow.Count();
        NoteOldest(LstThreadConnectionInputSlow, counts.oldestPendingSince);
    }
    {
        QueueLock lock(LstThreadConnectionOutPut);
        counts.output = LstThreadConnectionOutPut.Count();
    }
    return counts;
}

TMyServiceThread2::QueueCounts TMyServiceThread2::CountsWithNearPurge() {
    QueueCounts counts = Counts();
    // Aged at the next SEND once the date is before today - kPurgeAge, so
    // within kNearPurge when it is before today - kPurgeAge + kNearPurge.
    const CalendarDate nearPurge = Today() - (kPurgeAge - kNearPurge);
    QueueLock lock(LstThreadConnectionOutPut);
    for (auto it = LstThreadConnectionOutPut.Begin(); it != LstThreadConnectionOutPut.End(); ++it)
        if (it->requestDate && *it->requestDate < nearPurge) ++counts.outputNearPurge;
    return counts;
}

}  // namespace corvano
