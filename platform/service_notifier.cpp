/*
 * Keeps the service manager informed from one background thread. Ready sends READY=1 with the
 * first status line and starts Run, which wakes once per period to call Turn until Stop sets
 * stopping_ and signals wake_. Turn sends STATUS= only when the line changes, and WATCHDOG=1 only
 * while ProcessLiveness reports no stale part. lastStatus_ and reportedStale_ are written by Ready
 * before the thread starts and by Turn afterwards.
 */
#include "platform/service_notifier.h"

#include <algorithm>
#include <exception>

#include "platform/event_log.h"
#include "platform/liveness.h"
#include "platform/systemd_notify.h"

namespace corvano {

ServiceNotifier::ServiceNotifier(std::function<std::string()> statusLine)
    : statusLine_(std::move(statusLine)), watchdog_(SystemdWatchdogInterval()) {}

ServiceNotifier::~ServiceNotifier() { Stop(); }

void ServiceNotifier::Ready() {
    // Does nothing without NOTIFY_SOCKET or once the turns run, so a repeated call sends no second
    // READY=1.
    if (!SystemdNotifyWanted() || thread_.joinable()) return;
    std::string status;
    try {
        status = statusLine_ ? statusLine_() : std::string();
    } catch (const std::exception&) {
    }
    lastStatus_ = status;
    SystemdNotify(status.empty() ? std::string("READY=1") : "READY=1\nSTATUS=" + status);
    thread_ = std::thread([this] { Run(); });
}

void ServiceNotifier::Stop() {
    {
        MutexLock guard(lock_);
        // Setting the flag under the lock the waiter holds keeps the wake from falling between its
        // check and its sleep; the exchange makes a second call, such as the destructor's, return
        // at once.
        if (stopping_.exchange(true)) return;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
        // Sent only when Ready started the turns.
        SystemdNotify("STOPPING=1");
    }
}

// For example WATCHDOG_USEC of 30000000 gives 10 s, clamped to 5 s; 1 s gives 333 ms; 150 ms gives
// 50 ms, raised to 100 ms.
void ServiceNotifier::Run() {
    // A third of the watchdog's interval between two turns, so that a late
    // turn on a loaded machine still comes in time; 5 s at most.
    const std::chrono::milliseconds period =
        watchdog_ ? std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(*watchdog_ / 3),
                               std::chrono::milliseconds(100), std::chrono::milliseconds(5000))
                  : std::chrono::milliseconds(5000);
    for (;;) {
        {
            MutexLock guard(lock_);
            if (wake_.wait_for(guard, period, [this] { return stopping_.load(); })) return;
        }
        Turn();
    }
}

void ServiceNotifier::Turn() {
    try {
        const std::string status = statusLine_ ? statusLine_() : std::string();
        if (!status.empty() && status != lastStatus_) {
            lastStatus_ = status;
            SystemdNotify("STATUS=" + status);
        }
    } catch (const std::exception&) {
        // The status line is for people; the watchdog below goes on.
    }
    if (!watchdog_) return;
    const std::vector<std::string> stale = ProcessLiveness().Stale(Liveness::Clock::now(), *watchdog_);
    if (stale.empty()) {
        SystemdNotify("WATCHDOG=1");
        reportedStale_ = false;
        return;
    }
    // No WATCHDOG=1: the manager restarts the service once its interval passes.
    if (!reportedStale_) {
        reportedStale_ = true;
        std::string names;
        for (const std::string& name : stale) names += (names.empty() ? "" : ", ") + name;
        const std::string message = "no progress of " + names + " within the watchdog interval (" +
                                    std::to_string(watchdog_->count() / 1000000) +
                                    " s): the service manager is no longer told the service is alive";
        SystemdNotify("STATUS=wedged: " + message);
        // Cleared so that the next status line is sent, even if it equals the one before, and
        // replaces the wedged message.
        lastStatus_.clear();
        try {
            EventLogError(EventLogIdent(), message);
        } catch (...) {
        }
    }
}

}  // namespace corvano
