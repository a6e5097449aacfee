// What a service tells the service manager: READY=1 with its status line,
// STATUS= when that changes, WATCHDOG=1 while every part goes round or is
// inside a bounded step, none once a part is wedged (and again once it goes
// on), STOPPING=1 at the end. Over a real datagram socket, both forms of
// NOTIFY_SOCKET; nothing at all without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/liveness.h"
#include "platform/service_notifier.h"
#include "platform/systemd_notify.h"
#include "tests/support/notify_listener.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

class Environment {
public:
    Environment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~Environment() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// WATCHDOG=1 datagrams within `window`, other datagrams skipped.
int PingsWithin(NotifyListener& sd, std::chrono::milliseconds window) {
    int pings = 0;
    const auto end = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const auto message = sd.Receive(std::max(left, 1ms));
        if (message && *message == "WATCHDOG=1") ++pings;
    }
    return pings;
}

TEST(ServiceNotifier, TheWatchdogIsFedWhileEveryPartGoesRoundAndStarvedOnceOneIsWedged) {
    NotifyListener sd;
    const Environment socket("NOTIFY_SOCKET", sd.Path());
    const Environment watchdog("WATCHDOG_USEC", "600000");  // 0.6 s: a turn every 200 ms
    const Environment owner("WATCHDOG_PID", std::to_string(::getpid()));
    Liveness::Part& part = ProcessLiveness().Named("the test loop");
    part.Beat();

    std::mutex statusLock;
    std::string status = "OK";
    ServiceNotifier notifier([&] {
        std::lock_guard<std::mutex> guard(statusLock);
        return status;
    });
    notifier.Ready();
    EXPECT_EQ(sd.Receive(5s), std::optional<std::string>("READY=1\nSTATUS=OK"));

    // Going round: fed.
    std::atomic<bool> beating{true};
    std::thread loop([&] {
        while (beating) {
            part.Beat();
            std::this_thread::sleep_for(50ms);
        }
    });
    EXPECT_GE(PingsWithin(sd, 1500ms), 3);
    {
        std::lock_guard<std::mutex> guard(statusLock);
        status = "Degraded: 1 of the 1 results waiting uncollected are dropped within a day";
    }
    EXPECT_EQ(sd.Until("STATUS=", 5s),
              std::optional<std::string>("STATUS=Degraded: 1 of the 1 results waiting uncollected are dropped within a day"));
    beating = false;
    loop.join();

    // Silent inside a bounded step longer than the interval: still fed.
    {
        const BoundedStep step(&part, 10s);
        EXPECT_GE(PingsWithin(sd, 2000ms), 4);
    }

    // Silent outside any step: wedged, said once, and no more pings.
    const auto wedged = sd.Until("STATUS=wedged: ", 10s);
    ASSERT_TRUE(wedged);
    EXPECT_NE(wedged->find("no progress of the test loop"), std::string::npos) << *wedged;
    EXPECT_EQ(PingsWithin(sd, 1500ms), 0);

    // Going round again: fed again.
    part.Beat();
    EXPECT_TRUE(sd.Until("WATCHDOG=1", 5s));
    part.Rest();
    notifier.Stop();
    EXPECT_TRUE(sd.Until("STOPPING=1", 5s));
}

TEST(ServiceNotifier, EveryFormOfTheSocketAndOfTheWatchdogVariables) {
    // An abstract socket ("@name") as systemd may name it.
    NotifyListener abstract("corvano-notify-test-" + std::to_string(::getpid()));
    {
        const Environment socket("NOTIFY_SOCKET", abstract.Path());
        EXPECT_TRUE(SystemdNotify("STATUS=abstract"));
        EXPECT_EQ(abstract.Receive(5s), std::optional<std::string>("STATUS=abstract"));
    }
    struct Row {
        const char* usec;
        const char* pid;  // "self" for this process, nullptr unset
        std::optional<std::chrono::microseconds> expected;
    };
    const Row rows[] = {
        {"60000000", nullptr, 60s},  {"60000000", "self", 60s}, {"60000000", "1", std::nullopt},
        {"0", nullptr, std::nullopt}, {"6e7", nullptr, std::nullopt}, {"", nullptr, std::nullopt},
        {"99999999999999999999999", nullptr, std::nullopt},
    };
    for (const Row& row : rows) {
        const Environment usec("WATCHDOG_USEC", row.usec);
        std::optional<Environment> pid;
        if (row.pid) pid.emplace("WATCHDOG_PID", std::string(row.pid) == "self" ? std::to_string(::getpid()) : row.pid);
        else ::unsetenv("WATCHDOG_PID");
        EXPECT_EQ(SystemdWatchdogInterval(), row.expected) << row.usec << " " << (row.pid ? row.pid : "-");
    }
}

TEST(ServiceNotifier, WithoutTheSocketNothingIsSentAndNoThreadRuns) {
    std::optional<std::string> old;
    if (const char* v = std::getenv("NOTIFY_SOCKET")) old = v;
    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(SystemdNotifyWanted());
    EXPECT_FALSE(SystemdNotify("READY=1"));
    int asked = 0;
    {
        ServiceNotifier notifier([&] {
            ++asked;
            return std::string("OK");
        });
        notifier.Ready();
    }
    EXPECT_EQ(asked, 0);
    if (old) ::setenv("NOTIFY_SOCKET", old->c_str(), 1);
}

}  // namespace
}  // namespace corvano::test
