#pragma once
// The application event log: on Linux, syslog with the facility LOG_DAEMON.
// Lines that must reach an operator even when the daily log is off (read
// failures of the command frame, refused connections) go here.
#include <string>
#include <string_view>

namespace corvano {

// Each call opens syslog with the given identifier (the program's name as it
// appears in the system log) when it differs from the last one used.
void EventLogInfo(std::string_view ident, std::string_view msg);
void EventLogError(std::string_view ident, std::string_view msg);

// The process-wide identifier used by modules that log on behalf of the
// program (the command frame, the connection events). Each service sets it
// at start ("VrexWsService", "Lunvek"); until then it is the executable's
// short name.
void SetEventLogIdent(std::string ident);
std::string EventLogIdent();

}  // namespace corvano
