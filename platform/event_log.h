#pragma once
// The application event log: on Linux, the system log (facility LOG_DAEMON)
// through its socket, /dev/log or CORVANO_SYSLOG_SOCKET when set. Lines that
// must reach an operator even when the daily log is off (read failures of the
// command frame, refused connections) go here. Where nothing listens on the
// socket the first line says so once on standard error, and the process goes
// on without the system log.
#include <string>
#include <string_view>

namespace corvano {

// Each line carries the given identifier (the program's name as it appears
// in the system log) and the process id.
void EventLogInfo(std::string_view ident, std::string_view msg);
void EventLogError(std::string_view ident, std::string_view msg);

// The process-wide identifier used by modules that log on behalf of the
// program (the command frame, the connection events). Each service sets it
// at start ("VrexWsService", "Lunvek"); until then it is the executable's
// short name.
void SetEventLogIdent(std::string ident);
std::string EventLogIdent();

}  // namespace corvano
