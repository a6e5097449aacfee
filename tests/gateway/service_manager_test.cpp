// The gateway under a service manager (NOTIFY_SOCKET, WATCHDOG_USEC as
// systemd sets them for Type=notify and WatchdogSec=): READY=1 with its
// verdict once it serves, WATCHDOG=1 all along, also while a registry call
// keeps the worker busy for longer than the interval (a bounded step), the
// outage line in its status while the registry cannot be reached, and
// STOPPING=1 at a stop.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/gateway/gateway_installation.h"
#include "tests/support/notify_listener.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

int PingsWithin(NotifyListener& sd, std::chrono::milliseconds window, std::string* statuses = nullptr) {
    int pings = 0;
    const auto end = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const auto message = sd.Receive(std::max(left, 1ms));
        if (!message) continue;
        if (*message == "WATCHDOG=1") ++pings;
        else if (statuses) *statuses += *message + "\n";
    }
    return pings;
}

TEST(ServiceManager, ReadyWhenItServesFedWhileARegistryCallHangsAndTold) {
    GatewayInstallation gw;
    NotifyListener sd;
    gw.SetEnvironment("NOTIFY_SOCKET", sd.Path());
    gw.SetEnvironment("WATCHDOG_USEC", "1500000");  // 1.5 s
    gw.WriteIni("[VREX]\nTempoControllo=20\nTimeoutChiamata=30\n");
    gw.StartRegistry({"--fault", "plate=HANG1 delay 6000"});
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();

    const auto ready = sd.Receive(30s);
    ASSERT_TRUE(ready);
    EXPECT_EQ(*ready, "READY=1\nSTATUS=OK");
    const auto test = gw.Call(4, "");
    ASSERT_TRUE(test && test->status == 2);

    // A registry call of 6 s, four times the interval: the worker is inside
    // a bounded step, and the watchdog is fed all along.
    const std::string id = gw.SendPlate("HANG1", false);
    ASSERT_FALSE(id.empty());
    std::string statuses;
    EXPECT_GE(PingsWithin(sd, 5000ms, &statuses), 6);
    EXPECT_EQ(statuses.find("wedged"), std::string::npos) << statuses;
    EXPECT_EQ(gw.WaitDone(id, 60s), 2);

    // The registry gone: the status line says so.
    gw.StopRegistry();
    const std::string down = gw.SendPlate("DOWN1", false);
    ASSERT_FALSE(down.empty());
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (seen.find("registry unreachable since") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        if (const auto status = sd.Until("STATUS=", 1s)) seen += *status + "\n";
    EXPECT_NE(seen.find("registry unreachable since"), std::string::npos) << seen;

    gw.Gateway().Signal(SIGTERM);
    EXPECT_TRUE(sd.Until("STOPPING=1", 30s));
    EXPECT_TRUE(gw.Gateway().Wait(30s));
}

}  // namespace
}  // namespace corvano::test
