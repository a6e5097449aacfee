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
#include "platform/mutex.h"

namespace corvano {
namespace {

Mutex g_timingsMutex;
std::optional<VpnWaitTimings> g_timings GUARDED_BY(g_timingsMutex);

VpnWaitTimings FromEnvironment() {
    VpnWaitTimings t;
    if (const char* env = std::getenv("CORVANO_VPN_WAIT")) {
        long total = 0, step = 0;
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

std::string OraLocaleConMillisecondi() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d:%03d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

bool AttendiConnessioneVpn(std::string_view prefix, bool logSwitch) {
    const VpnWaitTimings timings = GetVpnWaitTimings();
    int counter = 0;
    while (GetStatoVpn() != 1) {
        // The time waited is counted in whole steps, so a wait that runs out
        // has always made its full number of steps (50 of 200 ms, five
        // progress lines) however late the sleeps wake up.
        if (timings.step * counter >= timings.total) return false;
        std::this_thread::sleep_for(timings.step);
        ++counter;
        if (counter % 10 == 0)
            LogLine(logSwitch, std::string(prefix) + OraLocaleConMillisecondi() +
                                         " dentro while di attesa connessione o uscita dopo circa 10 secondi");
    }
    return true;
}

}  // namespace corvano
