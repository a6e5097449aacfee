#pragma once
// The services' words for what their TCP server did on its own (refused a
// client, ended a connection whose handler failed): one log line each,
// written to the daily log, with the owner's switch, and to the event log,
// which reaches the operator even with the daily log off.
#include <string>

#include "platform/tcp_server.h"

namespace corvano {

// The log line of one event, e.g.
// "Connessione rifiutata da 10.0.0.5 : indirizzo non autorizzato".
std::string ConnectionEventText(const TcpServerEvent& event);

// Makes the server's events log lines (before Activate).
void LogConnectionEvents(TcpServer& server, bool logSwitch);

}  // namespace corvano
