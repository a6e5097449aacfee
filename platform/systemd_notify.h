#pragma once
// The service manager's notification protocol: datagrams of "KEY=value"
// lines (READY=1, STATUS=..., WATCHDOG=1, STOPPING=1) sent to the AF_UNIX
// socket named by NOTIFY_SOCKET ("@name" for the abstract namespace).
// Without that variable (no systemd, or a unit that is not Type=notify)
// nothing is sent and nothing changes.
#include <chrono>
#include <optional>
#include <string_view>

namespace corvano {

// True when a manager listens (NOTIFY_SOCKET is set).
bool SystemdNotifyWanted();
// Sends `state`; true when the datagram went out.
bool SystemdNotify(std::string_view state);
// The interval within which the manager expects WATCHDOG=1 (WATCHDOG_USEC,
// when WATCHDOG_PID is unset or names this process); none without a watchdog.
std::optional<std::chrono::microseconds> SystemdWatchdogInterval();

}  // namespace corvano
