// The search step: run one queued search to its end, with its attempts, and
// record the outcome in its `Esito`. What differs between kinds of search
// comes from the kind's row (search_kinds.h).
#include <algorithm>
#include <exception>

#include "common/daily_log.h"
#include "common/text_encoding.h"
#include "gateway/core/attempts.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/core/search_kinds.h"
#include "gateway/core/status_hooks.h"
#include "gateway/registry/result_documents.h"
#include "gateway/registry/search_interrupted.h"
#include "platform/event_log.h"

namespace corvano {
namespace {

// Example: attempt 2 of a VisuraOkOnSuccess row that succeeded gives "Tentativo 2 risultato :
// VISURA OK". A SzErroreOnFailure failure appends szErrore unconverted. Every other case appends
// the result document, converted from Windows-1252 to UTF-8.
std::string ResultLineOf(ResultLine shown, int attempt, const TRisultatoVrexWs& risultato) {
    std::string line = "Tentativo " + std::to_string(attempt) + " risultato : ";
    if (shown == ResultLine::VisuraOkOnSuccess && risultato.Successo) return line + "VISURA OK";
    if (shown == ResultLine::SzErroreOnFailure && !risultato.Successo) return line + risultato.szErrore;
    return line + Win1252ToUtf8(risultato.Risultato);
}

}  // namespace

// Every attempt overwrites risultato, so the closing line and afterSuccess follow from the last
// call's result only.
void TMyServiceThread2::RunSearchKind(const SearchKind& kind, const TXMLRicercaType& entry,
                                      TRisultatoVrexWs& risultato, std::string& summary) {
    const std::string subject = kind.subject ? kind.subject(entry) : std::string();
    int n = g_maxAttempts;
    if (kind.attempts == Attempts::UpToNCappedAt10) {
        // The lowered maximum replaces the process-wide one: it holds for
        // every later search of any kind. The line shows it before and after.
        const std::string before = std::string(kind.before) + subject + " numero tentativi ";
        Log(before + std::to_string(g_maxAttempts.load()));
        // Example: with /t 25 the two lines show 25 then 10, and later searches use 10. With /t 6
        // both lines show 6.
        if (g_maxAttempts > 10) g_maxAttempts = 10;
        n = g_maxAttempts;
        Log(before + std::to_string(n));
    } else if (!kind.before.empty()) {
        Log(std::string(kind.before) + subject);
    }
    // The password rows have no subject, so their summary is the row's text alone.
    if (!kind.summary.empty()) summary = std::string(kind.summary) + subject + std::string(kind.summaryEnd);

    // The stop of the service is seen before every attempt and, through the
    // request object, during a read-only call (SearchInterrupted).
    const auto stopBefore = [this](int attempt) {
        if (Terminated())
            throw SearchInterrupted("tentativo " + std::to_string(attempt) + " non iniziato per l'arresto del servizio");
    };
    // A single call with no waiting for the registry: an unreachable registry ends the change with
    // that failure.
    if (kind.attempts == Attempts::Once) {
        stopBefore(1);
        const std::unique_ptr<SearchOperations> request = m_creaRichiestaWs(entry, m_log);
        request->WatchStop(m_terminated);
        SearchCall call{entry, *request, risultato, summary};
        kind.operation(call);
        if (!risultato.RegistroIrraggiungibile) RegistryAnswered();
    } else {
        // Attempt n + 1 only while the last one failed. Only the registry's
        // answers count: while it cannot be reached, the worker waits and
        // tries again (RegistryBackoff) until it answers or the outage has
        // lasted AttesaMassimaRegistro.
        int answers = 0;
        // Example with n = 3: three failures answered by the registry end the loop after the
        // third, and a success at attempt 2 ends it there. With n = 0, max(1, n) still allows one
        // answered attempt. Unreachable attempts followed by a wait are not counted, so log
        // attempt numbers can run past n.
        for (int attempt = 1;; ++attempt) {
            stopBefore(attempt);
            Log("Tentativo " + std::to_string(attempt));
            {
                const std::unique_ptr<SearchOperations> request = m_creaRichiestaWs(entry, m_log);
                request->WatchStop(m_terminated);
                SearchCall call{entry, *request, risultato, summary};
                kind.operation(call);
            }
            Log(ResultLineOf(kind.resultLine, attempt, risultato));
            // With a LongestWait of zero, an unreachable registry counts as an answer, like any
            // other failure.
            if (!risultato.Successo && risultato.RegistroIrraggiungibile &&
                m_registryBackoff.LongestWait().count() > 0) {
                // False means the outage outlasted its limit, so the search ends with the last
                // transport error in risultato.
                if (!WaitForRegistry()) break;
                continue;
            }
            if (!risultato.RegistroIrraggiungibile) RegistryAnswered();
            ++answers;
            if (risultato.Successo || answers >= std::max(1, n)) break;
        }
    }
    if (!kind.after.empty()) Log(kind.after);
    if (risultato.Successo && kind.afterSuccess) kind.afterSuccess(*this, entry);
}

// No pause from Unreachable means the outage has lasted past AttesaMassimaRegistro. Since falls
// back to now when no outage is open, which gives 0 s. The status page shows the retry time during
// the pause and clears it afterwards.
bool TMyServiceThread2::WaitForRegistry() {
    const auto now = RegistryBackoff::Clock::now();
    const std::optional<RegistryBackoff::Clock::duration> pause = m_registryBackoff.Unreachable(now);
    const auto since = m_registryBackoff.Since().value_or(now);
    const long long unreachableFor = std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
    if (!pause) {
        StatusRegistryUnreachable(since, std::nullopt);
        Log("Registro non raggiungibile da " + std::to_string(unreachableFor) + " s (AttesaMassimaRegistro " +
            std::to_string(m_registryBackoff.LongestWait().count()) + " s): la ricerca termina con l'errore di trasporto");
        return false;
    }
    StatusRegistryUnreachable(since, now + *pause);
    Log("Registro non raggiungibile da " + std::to_string(unreachableFor) + " s: nuovo tentativo tra " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*pause).count()) +
        " ms; il tentativo non è contato");
    PauseFor(std::chrono::duration_cast<std::chrono::milliseconds>(*pause));
    if (Terminated()) throw SearchInterrupted("attesa del registro non raggiungibile interrotta per l'arresto del servizio");
    StatusRegistryUnreachable(since, std::nullopt);
    return true;
}

// Acts only while an outage is open, so the recovery line and status change appear once per
// outage, not at every answer.
void TMyServiceThread2::RegistryAnswered() {
    if (!m_registryBackoff.Since()) return;
    m_registryBackoff.Answered();
    StatusRegistryReachable();
    Log("Il registro risponde di nuovo");
}

// Takes the queue lock before the document lock, the same order the stop handler uses. Unless a
// stop interrupts it, the search is completed whatever happened, an exception included.
void TMyServiceThread2::Elaborazione(TXMLRicercaType entry) {
    Log("Inizio di Elaborazione");
    {
        QueueLock lock(*m_currentQueue);
        MutexLock doc(m_documentLock);
        entry.set_stato("2");
    }
    Log("Dopo UnlockList");

    TRisultatoVrexWs risultato;
    std::string summary;
    TXMLEsitoType esito = entry.Esito();
    try {
        if (const SearchKind* kind = SelectSearchKind(entry)) RunSearchKind(*kind, entry, risultato, summary);

        Log("Prima della gestione del risultato");
        // A success with an empty result document is handled as a failure.
        if (risultato.Successo && !risultato.Risultato.empty()) {
            summary += " : Ok";
            MutexLock doc(m_documentLock);
            entry.set_stato("1");
            esito.set_stato("1");
            esito.set_Text(EsitoResultText(risultato.Risultato));
        } else {
            Log("Risultato false");
            SetFailedEsito(entry, risultato, "");
            summary += " : Errore " + esito.Text();
        }

        // The new passwords leave the search when it is completed (CompleteRequest).
    } catch (const SearchInterrupted& e) {
        // Stopping: the search keeps its stored row, pending, and runs again
        // after the restart. Nothing of this run is recorded.
        {
            QueueLock lock(*m_currentQueue);
            MutexLock doc(m_documentLock);
            // Stato "0" puts the search back as waiting, and the return skips the completion step.
            entry.set_stato("0");
        }
        const std::string message = "Arresto del servizio: la ricerca " + entry.id() +
                                    " resta in attesa e sarà eseguita al prossimo avvio (" + e.what() + ")";
        Log(message);
        // A failure writing the event log is swallowed, so the search still returns as pending.
        try {
            EventLogInfo(EventLogIdent(), message);
        } catch (...) {
        }
        return;
    } catch (const std::exception& e) {
        Log("Eccezione");
        summary += std::string(" : Eccezione : ") + e.what();
        {
            MutexLock doc(m_documentLock);
            // The plain exception text lacks the CDATA form, so the status page reports this
            // outcome as "exception".
            esito.set_stato("2");
            esito.set_Text(e.what());
        }
        Log(std::string("Eccezione occorsa in Elaborazione - fase di esecuzione richiesta web service : ") + e.what());
    }

    try {
        Log(summary);
        if (entry.stato() != "0") {
            CompleteRequest(entry, "NEW : Elaborazione - ");
            Log("Fine fase di elaborazione" + entry.id() + " targa " + entry.Targa().numero());
        }
    } catch (const std::exception& e) {
        {
            MutexLock doc(m_documentLock);
            esito.set_Text(e.what());
            esito.set_stato("2");
        }
        Log(std::string("Eccezione occorsa in Elaborazione : ") + e.what());
    }
}

}  // namespace corvano
