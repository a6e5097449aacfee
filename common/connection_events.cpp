/*
 * Maps each TcpServerEvent kind to an Italian log line and installs a sink that writes those lines
 * to the daily log and the event log. The sink also counts refusals caused by connection limits or
 * a failed thread as shed connections; refusals by address are counted by the allow-list filter
 * instead.
 */
#include "common/connection_events.h"

#include "common/daily_log.h"
#include "common/service_metrics.h"

namespace corvano {

std::string ConnectionEventText(const TcpServerEvent& event) {
    using Kind = TcpServerEvent::Kind;
    switch (event.kind) {
        case Kind::AcceptFailed:
            return "Accettazione connessione fallita : " + event.detail;
        case Kind::PeerRefused:
            return "Connessione rifiutata da " + event.peerHost + " : indirizzo non autorizzato";
        case Kind::OverConnectionCap:
            return "Connessione rifiutata da " + event.peerHost + " : raggiunto il limite di " +
                   std::to_string(event.limit) + " connessioni aperte";
        case Kind::OverAddressCap:
            return "Connessione rifiutata da " + event.peerHost + " : raggiunto il limite di " +
                   std::to_string(event.limit) + " connessioni aperte per indirizzo";
        case Kind::OverFairShare:
            return "Connessione rifiutata da " + event.peerHost + " : servizio quasi pieno, raggiunta la quota di " +
                   std::to_string(event.limit) + " connessioni aperte per indirizzo";
        case Kind::ThreadFailed:
            return "Connessione rifiutata da " + event.peerHost + " : " + event.detail;
        case Kind::HandlerFailed:
            return "Connessione con " + event.peerHost + " chiusa per errore : " + event.detail;
        case Kind::HandlerFailedUnknown:
            return "Connessione con " + event.peerHost + " chiusa per errore sconosciuto";
    }
    // Reached only for a kind outside the listed enumerators, since every case returns.
    return "Connessione con " + event.peerHost + " : evento sconosciuto";
}

void LogConnectionEvents(TcpServer& server, bool logSwitch) {
    // logSwitch is captured by value, so the setting given at installation holds for every later
    // event.
    server.SetEventSink([logSwitch](const TcpServerEvent& event) {
        using Kind = TcpServerEvent::Kind;
        // AcceptFailed, PeerRefused and the handler failures are logged but not counted here.
        if (event.kind == Kind::OverConnectionCap || event.kind == Kind::OverAddressCap ||
            event.kind == Kind::OverFairShare || event.kind == Kind::ThreadFailed)
            ProcessServiceMetrics().connectionsShed.Add();
        ReportToDailyAndEventLog(logSwitch, ConnectionEventText(event));
    });
}

}  // namespace corvano
