#pragma once
// What a service tells the service manager over NOTIFY_SOCKET
// (systemd_notify.h): READY=1 once it serves, STATUS= with its one-line
// summary whenever that changes, and, when the unit has a watchdog,
// WATCHDOG=1 while no part of it is wedged (liveness.h); STOPPING=1 when it
// stops. Without NOTIFY_SOCKET it sends nothing and starts no thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/mutex.h"

namespace corvano {

class ServiceNotifier {
public:
    // `statusLine` is asked on the notifier's thread; "" sends no STATUS=.
    explicit ServiceNotifier(std::function<std::string()> statusLine);
    ~ServiceNotifier();  // Stop()
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // READY=1 with the first status line; then the status and watchdog turns.
    void Ready();
    // STOPPING=1 and the end of the turns (before what statusLine reads goes).
    void Stop();

private:
    void Run();
    void Turn();

    std::function<std::string()> statusLine_;
    std::optional<std::chrono::microseconds> watchdog_;
    std::string lastStatus_;
    bool reportedStale_ = false;
    Mutex lock_;
    std::condition_variable_any wake_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace corvano
