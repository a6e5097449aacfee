#pragma once
// After a connect that returned 1, both services wait for the bridge to
// report the VPN up: at most 10 seconds, in 200 ms steps, with a progress
// line every tenth step. The time is checked before each sleep.
#include <chrono>
#include <functional>
#include <string_view>

namespace corvano {

struct VpnWaitTimings {
    std::chrono::milliseconds total{10000};
    std::chrono::milliseconds step{200};
};

// Process-wide; tests shorten them. At first use they are read from the
// environment variable CORVANO_VPN_WAIT ("total_ms,step_ms"), when set.
VpnWaitTimings GetVpnWaitTimings();
void SetVpnWaitTimings(VpnWaitTimings timings);

// Waits until GetStatoVpn() gives 1 or the time is up. Progress lines are
// `prefix` + the local time as "dd/mm/yyyy hh:nn:ss:zzz" + " dentro while di
// attesa connessione o uscita dopo circa 10 secondi". Returns whether the VPN came up.
// With `stillWaiting`, the wait also ends, as not up, as soon as it gives
// false (checked before each poll of the status).
bool WaitForVpnConnection(std::string_view prefix, bool logSwitch,
                          const std::function<bool()>& stillWaiting = nullptr);

// The local time as "dd/mm/yyyy hh:nn:ss:zzz".
std::string LocalTimeWithMillis();

}  // namespace corvano
