// The worker's processing loop: take the queued searches one at a time, fast
// ones first, bring the VPN up for each, run it, and record the outcome; drop
// the VPN when there is no work.
#include <exception>

#include "common/daily_log.h"
#include "common/lib_vpn_corvano.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/core/status_hooks.h"
#include "gateway/registry/result_documents.h"
#include "gateway/registry/search_in_progress.h"
#include "gateway/store/request_store.h"
#include "platform/liveness.h"

namespace corvano {

void TMyServiceThread2::Execute() {
    // Each cycle is the worker's proof of progress for the watchdog; its
    // long steps (pauses, registry calls, bridge connects) say their bound.
    Liveness::Part& liveness = ProcessLiveness().Named("the worker");
    Liveness::SetThisThread(&liveness);
    while (!Terminated()) {
        liveness.Beat();
        try {
            PauseFor(std::chrono::milliseconds(m_tempoControllo));
            if (Terminated()) break;
            RunCycle();
        } catch (const std::exception& e) {
            try {
                Log(std::string(51, '*'));
                for (int i = 0; i < 5; ++i) Log(std::string("Errore in loop while not terminated : ") + e.what());
                Log(std::string(51, '*'));
            } catch (...) {
            }
        }
        StatusSearchReleased();
        LetGoOfCurrentEntry();
    }
    liveness.Rest();
    Liveness::SetThisThread(nullptr);
    try {
        Log("********************");
        Log("********************");
        Log("T E R M I N A T E D");
        Log("********************");
        Log("********************");
    } catch (...) {
    }
}

void TMyServiceThread2::LetGoOfCurrentEntry() {
    // An entry dropped from every queue meanwhile (collected by a GET while
    // the worker still held it) leaves the queue document now.
    QueueLock output(LstThreadConnectionOutPut);
    MutexLock doc(m_documentLock);
    if (m_currentEntry && m_currentEntryForgotten && !LstThreadConnectionOutPut.FindNode(m_currentEntry) &&
        m_currentEntry.parent())
        m_currentEntry.parent().remove_child(m_currentEntry);
    m_currentEntry = pugi::xml_node();
    m_currentEntryForgotten = false;
    m_currentProgressivo = 0;
}

void TMyServiceThread2::RunCycle() {
    m_currentQueue = nullptr;
    for (RequestQueue* queue : {&LstThreadConnectionInputFast, &LstThreadConnectionInputSlow}) {
        QueueLock lock(*queue);
        if (!queue->Empty()) {
            m_currentQueue = queue;
            break;
        }
    }

    if (!m_currentQueue) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_lastVpnStop ||
            (now - *m_lastVpnStop > m_idleVpnStop.load() && !g_SearchInProgress.load() && !m_directConnection)) {
            StopThreadCisco3();
            m_lastVpnStop = now;
        }
        return;
    }

    Log("prima di StartThreadCisco3");
    TXMLRicercaType entry;
    {
        QueueLock lock(*m_currentQueue);
        if (m_currentQueue->Empty()) return;  // withdrawn meanwhile
        // The client addresses take turns: one desk's batch delays another
        // desk's search by one search at most.
        const RequestQueue::Iterator next = m_currentQueue->NextTurn();
        MutexLock doc(m_documentLock);
        m_currentEntry = next->node;
        m_currentEntryForgotten = false;
        m_currentProgressivo = next->progressivo;
        entry = TXMLRicercaType(m_currentEntry);
    }
    StatusSearchTaken(entry);

    TRisultatoVrexWs connessione;
    const TXMLCredenzialiType credenziali = entry.Credenziali();
    const bool cambioPasswordVpn = !entry.CambioPasswordVpn().nuovaPasswordVpn().empty();
    if (credenziali.NomeConnessione().empty() && credenziali.UtenteCisco().empty()) {
        connessione.Successo = true;
        m_directConnection = true;
        Log("Sembra una connessione SPC");
    } else if (cambioPasswordVpn) {
        // The change makes its own connection: only the bridge is needed.
        load_vpnCiscoCorvano();
    } else {
        StartThreadCisco3(credenziali.NomeConnessione(), credenziali.UtenteCisco(), credenziali.PasswordCisco(), "",
                          connessione);
        m_directConnection = false;
        Log("dopo di StartThreadCisco3");
    }

    if (!connessione.Successo && !cambioPasswordVpn) {
        Log("ERRORE durante connessione VPN : " + connessione.szErrore);
        SetFailedEsito(entry, connessione, connessione.szErrore);
        CompleteRequest(entry, "NEW : Execute - ");
        if (connessione.CodiceErrore == 7 || connessione.CodiceErrore == 8)
            ScartaRichiesteUtenteCisco(credenziali.UtenteCisco(), entry.id());
        return;
    }
    Elaborazione(entry);
}

void TMyServiceThread2::SetFailedEsito(TXMLRicercaType entry, const TRisultatoVrexWs& risultato,
                                     const std::string& errore) {
    const std::string testo = errore.empty() ? risultato.szErrore : errore;
    Log(testo.empty() ? "Risultato con szErrore vuoto" : "Risultato con szErrore valorizzato a : " + testo);
    MutexLock doc(m_documentLock);
    entry.set_stato("1");
    TXMLEsitoType esito = entry.Esito();
    esito.set_stato("2");
    // Set as text: the writer escapes the brackets when the element goes out.
    esito.set_Text(EsitoErrorText(risultato.CodiceErrore, testo));
}

void TMyServiceThread2::CompleteRequest(TXMLRicercaType entry, const std::string& prefix) {
    Log(prefix + "Prima di m_criticalSection.Acquire");
    // The row of this search alone, named by the Progressivo it had when the
    // worker took it: the other searches of its request keep their state.
    const int64_t progressivo = m_currentProgressivo;
    {
        MutexLock critical(m_criticalSection);
        QueueLock input(*m_currentQueue);
        QueueLock output(LstThreadConnectionOutPut);
        std::optional<CalendarDate> date;
        if (const auto it = m_currentQueue->FindNode(entry.node())) {
            date = (*it)->requestDate;
            m_currentQueue->Remove(*it);
        } else {
            // Dropped from its queue while it ran (aged out): completed all the same.
            date = QueuedRequestDate(entry.DataRichiesta(), Today());
            if (!date) date = ZeroDate();
        }
        {
            // A processed search holds no new password, in memory or in its
            // row, whatever ended it (a refused VPN login included).
            MutexLock doc(m_documentLock);
            m_currentEntryForgotten = false;
            TXMLCambioPasswordVpnType cambioVpn = entry.CambioPasswordVpn();
            if (!cambioVpn.nuovaPasswordVpn().empty() || !cambioVpn.confermaPasswordVpn().empty()) {
                cambioVpn.set_nuovaPasswordVpn("");
                cambioVpn.set_confermaPasswordVpn("");
            }
            TXMLCambioPasswordType cambio = entry.CambioPassword();
            if (!cambio.nuovaPassword().empty() || !cambio.confermaPassword().empty()) {
                cambio.set_nuovaPassword("");
                cambio.set_confermaPassword("");
            }
        }
        LstThreadConnectionOutPut.Add(entry.node(), entry.id(), date, progressivo);
        Log(prefix + "Prima di m_criticalSection.Release");
    }
    Log("Prima di update richiesta");
    m_store->UpdateRichiesta(entry, progressivo);
    StatusSearchCompleted(entry);
}

}  // namespace corvano
