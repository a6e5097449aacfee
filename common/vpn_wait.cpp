/*
 * Holds the process-wide wait timings and the polling loop that uses them. The timings stay empty
 * until the first GetVpnWaitTimings reads CORVANO_VPN_WAIT under the mutex, or until
 * SetVpnWaitTimings fills them, after which the environment is never read. Each wait copies the
 * timings once at its start, so a later Set does not change a wait in progress.
 */
#include "common/vpn_wait.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/daily_log.h"
#include "common/lib_vpn_corvano.h"
#include "common/log_timestamp.h"
#include "platform/mutex.h"

namespace corvano {
namespace {

Mutex g_timingsMutex;
std::optional<VpnWaitTimings> g_timings GUARDED_BY(g_timingsMutex);

VpnWaitTimings FromEnvironment() {
    VpnWaitTimings t;
    if (const char* env = std::getenv("CORVANO_VPN_WAIT")) {
        long total = 0, step = 0;
        // "5000,100" gives 5 s in 100 ms steps; unparsable text, a negative total or a step of
        // zero or less keeps the defaults, and a total of 0 allows a single poll.
        if (std::sscanf(env, "%ld,%ld", &total, &step) == 2 && total >= 0 && step > 0) {
            t.total = std::chrono::milliseconds(total);
            t.step = std::chrono::milliseconds(step);
        }
    }
    return t;
}

}  // namespace

VpnWaitTimings GetVpnWaitTimings() {
    MutexLock lock(g_timingsMutex);
    if (!g_timings) g_timings = FromEnvironment();
    return *g_timings;
}

void SetVpnWaitTimings(VpnWaitTimings timings) {
    MutexLock lock(g_timingsMutex);
    g_timings = timings;
}

std::string LocalTimeWithMillis() { return LogTimestamp(std::chrono::system_clock::now()); }

bool WaitForVpnConnection(std::string_view prefix, bool logSwitch, const std::function<bool()>& stillWaiting) {
    const VpnWaitTimings timings = GetVpnWaitTimings();
    int counter = 0;
    for (;;) {
        if (stillWaiting && !stillWaiting()) return false;
        if (GetStatoVpn() == 1) break;
        // The time waited is counted in whole steps, so a wait that runs out
        // has always made its full number of steps (50 of 200 ms, five
        // progress lines) however late the sleeps wake up.
        if (timings.step * counter >= timings.total) return false;
        std::this_thread::sleep_for(timings.step);
        ++counter;
        if (counter % 10 == 0)
            LogLine(logSwitch, std::string(prefix) + LocalTimeWithMillis() +
                                         " dentro while di attesa connessione o uscita dopo circa 10 secondi");
    }
    return true;
}

}  // namespace corvano
