// Load, unload and calls from many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "tests/vpn/vpn_test_fixture.h"

namespace corvano::test {
namespace {

using ConcurrencyTest = VpnBindingTest;

// Polls the condition every 5 ms for up to 10 seconds. It returns true as soon as the condition
// holds and false once the deadline passes, so a stuck bridge fails the assertion instead of
// hanging the test.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The 1500 ms connect delay in the simulator's configuration keeps the call inside the bridge long
// enough for the unload to run while that call is still executing the library's code.
TEST_F(ConcurrencyTest, UnloadDuringACallNeitherWaitsNorFreesTheRunningCode) {
    InstallBridge(kVpnBridgeFile49);
    SimConfig("accept=mario:x\nconnect_delay_ms=1500\n");
    ASSERT_TRUE(load_vpnCiscoCorvano());

    // `returned` is atomic because the main thread reads it while the caller thread writes it.
    // `status` is read only after join, so a plain int is enough.
    std::atomic<bool> returned{false};
    int32_t status = -1;
    std::thread caller([&] {
        status = ConnectVpnCiscoWithTestHttps("", "mario", "x", "", 3, 0, 1);
        returned = true;
    });
    // Wait until the call is inside the bridge.
    ASSERT_TRUE(WaitFor([&] {
        // Calls() rereads the trace file on every poll. A two-field entry whose second field is
        // "waiting" marks that the connect has entered the bridge.
        for (const auto& call : Calls())
            if (call.size() == 2 && call[1] == "waiting") return true;
        return false;
    }));

    // Unloading now, with the connect still in flight, must return at once and hide the library
    // from new calls. GetStatoVpn answering 7 is what a call sees with no library loaded.
    unload_vpnCiscoCorvano();
    EXPECT_FALSE(returned) << "unload waited for the call";
    EXPECT_FALSE(IsVpnCiscoLoaded());
    EXPECT_EQ(GetStatoVpn(), 7) << "new calls see no library at once";
    caller.join();
    // A status of 1 shows that the running call completed normally even though the library was
    // unloaded under it.
    EXPECT_EQ(status, 1);

    // The library was freed only after the call had returned.
    const auto calls = Calls();
    // Requiring at least 3 entries makes the two indexed reads below valid. The connect's entry
    // second to last, followed by "unload", proves the library was freed only after the connect
    // returned.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 2][0], "ConnectVpnCiscoCorvanoWithTestHttps");
    EXPECT_EQ(calls.back(), std::vector<std::string>{"unload"});
}

// Eight threads run 150 rounds each. Every round picks one of nine operations at random, then
// checks that any loaded file is the 4.10 variant chosen for the placed AnyConnect 4.10.5095.
TEST_F(ConcurrencyTest, ManyThreadsLoadUnloadAndCall) {
    InstallAllVariants();
    PlaceAnyConnect("4.10.5095");
    SimConfig("accept=mario:x\nconfirm_password_change=1\nchanged_pwd_text=ok\n"
              "last_error_code=2\nlast_error_message=errore\n");

    constexpr int kThreads = 8;
    constexpr int kRounds = 150;
    std::atomic<int> badResults{0};
    const std::string expectedFile = (ExeDir() / kVpnBridgeFile410).string();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &badResults, expectedFile] {
            // The seed is fixed per thread, which makes runs repeatable while threads still
            // differ: thread 0 gets 1, thread 1 gets 7920.
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
            for (int i = 0; i < kRounds; ++i) {
                switch (random() % 9) {
                    case 0: load_vpnCiscoCorvano(); break;
                    case 1: unload_vpnCiscoCorvano(); break;
                    case 2: {
                        const int32_t s = GetStatoVpn();
                        // A call may land while loaded or unloaded, so each accepted value covers
                        // both cases. For example, 7 is the answer with no library.
                        if (s != 1 && s != 5 && s != 7) ++badResults;
                        break;
                    }
                    case 3: {
                        const int32_t s = ConnectVpnCiscoWithTestHttps("", "mario", "x", "", 3, 0, 1);
                        if (s != 0 && s != 1) ++badResults;
                        break;
                    }
                    case 4: ConnectVpnCisco("", "mario", "x", 1, 0, 1); break;
                    case 5: DisconnectVpnCisco(); break;
                    case 6: SetNewCiscoPassword("x"); break;
                    case 7: {
                        std::string out;
                        // A nonzero result must come with the configured changed_pwd_text "ok".
                        if (IsChangedPwd(out) != 0 && out != "ok") ++badResults;
                        break;
                    }
                    case 8: {
                        const auto error = GetLastErrorCisco();
                        // An empty result is allowed, since nothing may be loaded. A present error
                        // must carry the configured code 2 and the message "errore".
                        if (error && (error->code != 2 || error->message != "errore")) ++badResults;
                        break;
                    }
                }
                // An empty name means nothing is loaded at that moment. Any other name must be the
                // 4.10 variant.
                const std::string file = LoadedVpnBridgeFile();
                if (!file.empty() && file != expectedFile) ++badResults;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The final unload closes whatever load the threads left open, so the pairing check below can
    // expect nothing loaded.
    unload_vpnCiscoCorvano();
    EXPECT_EQ(badResults, 0);

    // Every load of the library was matched by exactly one unload, in turn:
    // never loaded twice at once, never freed twice, nothing left loaded.
    int loaded = 0;
    int loads = 0;
    for (const auto& call : Calls()) {
        if (call == std::vector<std::string>{"load"}) {
            EXPECT_EQ(loaded, 0);
            loaded = 1;
            ++loads;
        } else if (call == std::vector<std::string>{"unload"}) {
            EXPECT_EQ(loaded, 1);
            loaded = 0;
        }
    }
    EXPECT_EQ(loaded, 0);
    EXPECT_GT(loads, 0);
    // Every trace line, from every thread, must come from the 4.10 variant file.
    for (const auto& line : Trace()) EXPECT_EQ(line[0], kVpnBridgeFile410);
}

}  // namespace
}  // namespace corvano::test
