#include "vpnlink/lunvek_thread.h"

#include <exception>
#include <pugixml.hpp>

#include "common/daily_log.h"
#include "common/daily_log_retention.h"
#include "common/lib_vpn_corvano.h"
#include "common/text_encoding.h"
#include "common/value_helpers.h"
#include "common/vpn_wait.h"
#include "platform/executable_dir.h"
#include "vpnlink/lunvek_metrics.h"
#include "vpnlink/richiesta_connessione_vpn.h"

namespace corvano {

Mutex g_CountConnectionsLock;
int32_t g_CountConnections = 0;

int32_t CountConnections() {
    MutexLock lock(g_CountConnectionsLock);
    return g_CountConnections;
}

TLunvekThread::TLunvekThread(std::string_view logSwitchValue, TcpServer& server) : m_server(server) {
    ImpostaFormatiProcesso();
    // The port first: a second instance started beside a running one fails
    // here, before it touches the running instance's daily log.
    m_server.ClaimPort();
    const std::optional<int> giorniLog = ReadDailyLogDays(ExecutableDir() / "Lunvek.ini", "LUNVEK");
    SetDailyLogRetention(giorniLog.value_or(kDefaultDailyLogDays));
    if (!logSwitchValue.empty()) {
        SetDailyLogPrefix(kLunvekLogPrefix);
        // A restart on the same day keeps the earlier file of the day under
        // the time of the restart, as the gateway does: the lines that explain
        // a crash survive the restart that follows it.
        m_log = StartDailyLog(true, true);
    }
    if (!giorniLog)
        ReportToDailyAndEventLog(m_log, std::string(kDailyLogDaysKey) + " in Lunvek.ini non è un numero di giorni: " +
                                            "i log giornalieri sono tenuti " + std::to_string(kDefaultDailyLogDays) +
                                            " giorni.");
    m_server.SetHandler([this](TcpConnection& connection) { IdTCPServer1Execute(connection); });
    try {
        m_server.Activate();
    } catch (...) {
        CloseDailyLog(m_log);
        throw;
    }
}

TLunvekThread::~TLunvekThread() {
    m_stopping = true;
    m_server.Stop();
    CloseDailyLog(m_log);
}

void TLunvekThread::Log(std::string_view message) const { LogLine(m_log, message); }

void TLunvekThread::IdTCPServer1Execute(TcpConnection& connection) {
    TCommandRecordFull request;
    if (!ReceiveTurn(connection, request, m_log)) return;
    try {
        switch (static_cast<LunvekCommand>(request.bCommand)) {
            case LunvekCommand::Test: CommandTest(connection, request); break;
            case LunvekCommand::Connect: CommandConnect(connection, request); break;
            case LunvekCommand::Stop: CommandStop(connection, request); break;
            default: break;  // unknown commands get no reply
        }
        Log("Dopo CoUninitialize");
    } catch (const std::exception& e) {
        try {
            Log(std::string("IdTCPServer1Execute - Errore occorso : ") + e.what());
        } catch (...) {
        }
        // The client gets no reply: its connection ends here, the others go on.
        connection.Close();
    }
}

void TLunvekThread::CommandTest(TcpConnection& connection, const TCommandRecordFull& request) {
    Log("******************");
    Log("INVIO COMANDO TEST");
    Log("******************");
    Write_CommandRecord(connection, kLunvekStatusDone, request.bCommand, kTestReply);
}

void TLunvekThread::CommandConnect(TcpConnection& connection, const TCommandRecordFull& request) {
    Log("Inizio Comando CONNECT");
    if (request.szText.empty()) return;
    if (request.szText.size() > kMaxConnectText) {
        const std::string refusal = "Richiesta di connessione troppo lunga : " +
                                    std::to_string(request.szText.size()) + " byte, al massimo " +
                                    std::to_string(kMaxConnectText);
        Log(refusal);
        Write_CommandRecord(connection, kLunvekStatusFailed, request.bCommand, refusal);
        return;
    }
    Log("Prima di lettura xml");
    pugi::xml_document document;
    LoadRichiestaConnessioneVpn(document, request.szText);
    TXMLRichiestaConnessioneVpnType richiesta = GetrichiestaConnessioneVpn(document);
    const std::string password = richiesta.passwordCisco();
    const std::string utente = richiesta.utenteCisco();
    std::string errore;
    const int32_t stato = StartThreadCisco(utente, password, errore);
    LunvekStatusConnect(stato);
    if (stato == 1)
        Write_CommandRecord(connection, kLunvekStatusDone, request.bCommand, "");
    else
        Write_CommandRecord(connection, kLunvekStatusFailed, request.bCommand, Utf8ToWin1252(errore));
}

void TLunvekThread::CommandStop(TcpConnection& connection, const TCommandRecordFull& request) {
    Log("Prima di StopThreadCisco");
    StopThreadCisco();
    LunvekStatusStop();
    Log("Dopo di StopThreadCisco");
    Write_CommandRecord(connection, kLunvekStatusDone, request.bCommand, "");
}

int32_t TLunvekThread::StartThreadCisco(std::string_view utente, std::string_view password, std::string& errore) {
    uint64_t ponte = 0;
    {
        MutexLock lock(g_CountConnectionsLock);
        if (g_CountConnections == 0) {
            Log("Load vpnCiscoCorvano.dll, quindi g_CountConnections vale 0");
            load_vpnCiscoCorvano();
        } else if (!IsVpnCiscoLoaded()) {
            // An earlier load failed (no bridge then): try again rather than
            // failing every CONNECT until the count drops back to 0.
            Log("Load vpnCiscoCorvano.dll, non caricata con g_CountConnections " +
                std::to_string(g_CountConnections));
            load_vpnCiscoCorvano();
        }
        // Counted whatever the outcome of the connect below.
        ++g_CountConnections;
        Log("g_CountConnections vale " + std::to_string(g_CountConnections));
        // The bridge this CONNECT connects through; a STOP that unloads it
        // meanwhile ends the CONNECT as failed.
        ponte = VpnBridgeLoadNumber();
    }
    Log("StartThreadCisco : ConnectVpnCiscoWithTestHttps");
    // The status is the low byte of the bridge's answer.
    const int32_t stato = static_cast<uint8_t>(ConnectVpnCiscoWithTestHttps("", utente, password, "", 3, 0, 1));
    if (stato != 1) {
        Log("StartThreadCisco : Dopo di ConnectVpnCiscoWithTestHttps ERRORE");
        errore = DescrizioneStatoVpn(stato);
        return stato;
    }
    Log("StartThreadCisco : Dopo di ConnectVpnCiscoWithTestHttps OK");
    const auto stessoPonte = [ponte] { return ponte != 0 && VpnBridgeLoadNumber() == ponte; };
    const bool su =
        WaitForVpnConnection("StartThreadCisco : ", m_log, [&] { return !m_stopping.load() && stessoPonte(); });
    if (!su && m_stopping.load()) {
        // The VPN and the count are left as they are, as at any stop.
        Log("StartThreadCisco : attesa della connessione interrotta per l'arresto del servizio");
        errore = kServiceStoppedDuringConnect;
        return 0;
    }
    // Up only when the bridge it connected is still loaded and said so.
    if (!stessoPonte()) {
        Log("StartThreadCisco : vpnCiscoCorvano.dll scaricata durante l'attesa della connessione");
        errore = kVpnStoppedDuringConnect;
        return 0;
    }
    if (!su) {
        const int32_t ultimo = GetStatoVpn();
        if (ultimo != 1) {
            Log("StartThreadCisco : VPN non connessa al termine dell'attesa, stato " + std::to_string(ultimo));
            errore = DescrizioneStatoVpn(ultimo);
            return ultimo;
        }
    }
    return 1;
}

void TLunvekThread::StopThreadCisco() {
    Log("Prima di DisconnectVpnCisco");
    DisconnectVpnCisco();
    MutexLock lock(g_CountConnectionsLock);
    if (g_CountConnections <= 0) {
        // More STOPs than CONNECTs: a count below 0 would keep the next CONNECT
        // from loading the bridge, so it stays at 0.
        Log("StopThreadCisco : g_CountConnections vale già 0, nessun decremento");
        return;
    }
    --g_CountConnections;
    Log("Decremento g_CountConnections che ora vale " + std::to_string(g_CountConnections));
    if (g_CountConnections == 0) {
        unload_vpnCiscoCorvano();
        Log("g_CountConnections vale 0 e quindi ho fatto l'unload della vpnCiscoCorvano.dll");
    }
}

}  // namespace corvano
