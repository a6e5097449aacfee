// The connection handler in process, with the bridge simulator loaded into
// the test: many clients at once, and the handler's life with open connections.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/daily_log.h"
#include "common/frame_client.h"
#include "common/installation_settings.h"
#include "common/lib_vpn_corvano.h"
#include "common/vpn_wait.h"
#include "platform/executable_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/vpnlink/lunvek_test_support.h"
#include "vpnlink/lunvek_thread.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

// Fixture that runs the handler in this process against the bridge simulator in a temporary
// directory. The connection count and the loaded bridge are process-wide, so each test must leave
// both at zero and unloaded.
class LunvekThreadTest : public ::testing::Test {
protected:
    // Copies the simulator under the bridge's library name and points the executable directory
    // there, so the handler loads it from the temp dir. The settings, simulator config and trace
    // paths all point into the same directory.
    void SetUp() override {
        // A count left by an earlier test would skew every count checked below, so the test stops
        // here at once.
        ASSERT_EQ(CountConnections(), 0);
        std::filesystem::copy_file(VPNBRIDGE_SIM_PATH, dir_ / "vpnCiscoCorvano_4_9.dll");
        OverrideExecutableDir(dir_.path());
        ResetInstallationSettingsCache();
        setenv("CORVANO_SETTINGS", (dir_ / "no-settings.ini").c_str(), 1);
        setenv("VPNBRIDGE_SIM_CONFIG", (dir_ / "sim.conf").c_str(), 1);
        setenv("VPNBRIDGE_SIM_TRACE", (dir_ / "trace.log").c_str(), 1);
        // Test-sized VPN wait timings; TearDown passes {} to undo them.
        SetVpnWaitTimings({300ms, 10ms});
        server_.SetBindAddress("127.0.0.1");
        // Port 0 lets the system choose a free port; tests read it back with server_.Port().
        server_.SetPort(0);
    }

    // The handler is destroyed first, before the bridge is unloaded and before the overrides it
    // read are undone.
    void TearDown() override {
        handler_.reset();
        unload_vpnCiscoCorvano();
        SetVpnWaitTimings({});
        OverrideExecutableDir({});
        ResetInstallationSettingsCache();
        unsetenv("CORVANO_SETTINGS");
        unsetenv("VPNBRIDGE_SIM_CONFIG");
        unsetenv("VPNBRIDGE_SIM_TRACE");
    }

    // Tests pass "1" to get LogSwitch() true and "" to get it false.
    void StartHandler(const char* logSwitch) { handler_ = std::make_unique<TLunvekThread>(logSwitch, server_); }

    TempDir dir_;
    TcpServer server_;
    std::unique_ptr<TLunvekThread> handler_;
};

// 50 clients each run 3 CONNECT/STOP rounds at the same moment, so 150 increments and 150
// decrements of the shared count must all balance.
TEST_F(LunvekThreadTest, ManyClientsConnectingAndStoppingAtOnceEndWithNothingCounted) {
    constexpr int kClients = 50;
    constexpr int kRounds = 3;
    WriteFile(dir_ / "sim.conf", "accept=u:p\nconnect_delay_ms=2\n");
    StartHandler("1");
    ASSERT_TRUE(handler_->LogSwitch());

    // ready and go form a start barrier: each client connects, counts itself ready, then spins
    // until the main thread releases all of them together.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> goodReplies{0};
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            try {
                FrameClient client;
                client.Connect("127.0.0.1", server_.Port(), 5s);
                ++ready;
                while (!go) std::this_thread::yield();
                for (int round = 0; round < kRounds; ++round) {
                    client.Send(1, 0, MakeRequest("u", "p"));
                    const auto connected = client.Receive(20s);
                    client.Send(2, 0, "");
                    const auto stopped = client.Receive(20s);
                    // Every STOP brings the VPN down for everyone, so a CONNECT
                    // whose wait meets another client's STOP may fail (status 1);
                    // each still gets its reply and still counts.
                    if (connected && connected->bCommand == 1 &&
                        (connected->bStatus == 2 || connected->bStatus == 1) && stopped &&
                        stopped->bCommand == 2 && stopped->bStatus == 2)
                        ++goodReplies;
                }
            } catch (const std::exception& e) {
                // A failure is recorded per client instead of thrown, so one client's error cannot
                // end the other threads.
                failures[i] = e.what();
            }
        });
    }
    // Stops waiting as soon as any client has failed, because a client that threw before counting
    // itself ready would otherwise keep this loop from ever ending.
    while (ready < kClients && std::none_of(failures.begin(), failures.end(), [](auto& f) { return !f.empty(); }))
        std::this_thread::sleep_for(1ms);
    go = true;
    for (auto& t : clients) t.join();
    for (int i = 0; i < kClients; ++i) EXPECT_EQ(failures[i], "") << "client " << i;
    EXPECT_EQ(goodReplies, kClients * kRounds);

    // Once every STOP has run, nothing should be counted and the bridge should be unloaded.
    EXPECT_EQ(CountConnections(), 0);
    EXPECT_FALSE(IsVpnCiscoLoaded());

    handler_.reset();  // closes the log
    const auto log = LogMessages(LunvekLogPath(dir_.path()));
    // Each logged increment reads "vale n" for a count n from 1 to 50, and each decrement reads
    // the count after it drops. Summing over all n gives 150 of each when every round was logged
    // once.
    std::size_t increments = 0, decrements = 0, loads = 0, unloads = 0;
    for (const auto& line : log) {
        for (int n = 1; n <= kClients; ++n) {
            increments += line == "g_CountConnections vale " + std::to_string(n);
            decrements += line == "Decremento g_CountConnections che ora vale " + std::to_string(n - 1);
        }
        loads += line == "Load vpnCiscoCorvano.dll, quindi g_CountConnections vale 0";
        unloads += line == "g_CountConnections vale 0 e quindi ho fatto l'unload della vpnCiscoCorvano.dll";
    }
    EXPECT_EQ(increments, static_cast<std::size_t>(kClients * kRounds));
    EXPECT_EQ(decrements, static_cast<std::size_t>(kClients * kRounds));
    EXPECT_GE(loads, 1u);
    // A load logged at count 0 must be matched by an unload at count 0, however many times the
    // bridge came and went.
    EXPECT_EQ(loads, unloads);
    EXPECT_EQ(CountOf(log, "StopThreadCisco : g_CountConnections vale già 0, nessun decremento"), 0u);
}

// Calls start and stop directly, with no TCP client. The simulator's expire=vecchio makes user
// "vecchio" fail with 8 and an expired-password message, yet that failed start still counts, so
// the count reaches 2.
TEST_F(LunvekThreadTest, StartAndStopOutsideTheTcpPort) {
    WriteFile(dir_ / "sim.conf", "accept=u:p\nexpire=vecchio\n");
    StartHandler("");
    EXPECT_FALSE(handler_->LogSwitch());

    std::string errore;
    EXPECT_EQ(handler_->StartThreadCisco("u", "p", errore), 1);
    EXPECT_EQ(errore, "");
    EXPECT_TRUE(IsVpnCiscoLoaded());
    EXPECT_EQ(handler_->StartThreadCisco("vecchio", "x", errore), 8);
    EXPECT_EQ(errore, "Expired Password Cisco");
    EXPECT_EQ(CountConnections(), 2);

    handler_->StopThreadCisco();
    EXPECT_EQ(CountConnections(), 1);
    EXPECT_TRUE(IsVpnCiscoLoaded());
    handler_->StopThreadCisco();
    EXPECT_EQ(CountConnections(), 0);
    EXPECT_FALSE(IsVpnCiscoLoaded());
    // A stop with the count already at 0 leaves it at 0.
    handler_->StopThreadCisco();
    EXPECT_EQ(CountConnections(), 0);
}

// A second handler on the same port must throw from its constructor without touching the first
// one's daily log.
TEST_F(LunvekThreadTest, ASecondStartOnATakenPortLeavesTheRunningInstancesLogAlone) {
    WriteFile(dir_ / "sim.conf", "accept=u:p\n");
    StartHandler("1");
    FrameClient client;
    client.Connect("127.0.0.1", server_.Port(), 5s);
    client.Send(0, 0, "");
    ASSERT_TRUE(client.Receive(5s).has_value());
    const std::string before = ReadFile(LunvekLogPath(dir_.path()));
    ASSERT_NE(before.find("INVIO COMANDO TEST"), std::string::npos);

    TcpServer second;
    second.SetBindAddress("127.0.0.1");
    second.SetPort(server_.Port());
    // The throwing constructor runs after the log already holds "INVIO COMANDO TEST"; the checks
    // below show it did not truncate, rename or zero-fill that file.
    EXPECT_THROW(TLunvekThread("1", second), std::system_error);

    // The running instance's file is neither emptied nor moved aside, and it
    // goes on receiving the running instance's lines.
    client.Send(0, 0, "");
    ASSERT_TRUE(client.Receive(5s).has_value());
    handler_.reset();
    const std::string after = ReadFile(LunvekLogPath(dir_.path()));
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_GT(after.size(), before.size());
    EXPECT_EQ(after.find('\0'), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        // A name starting with "Lunvek" and holding '_' would mean the running log was moved
        // aside.
        EXPECT_FALSE(name.rfind("Lunvek", 0) == 0 && name.find('_') != std::string::npos) << name;
    }
}

// A log already present for today is moved aside when a handler starts, not appended to.
TEST_F(LunvekThreadTest, ARestartKeepsTheDaysEarlierLog) {
    // The lines of a crash, left by the instance that ended.
    WriteFile(LunvekLogPath(dir_.path()), "ultime righe prima del crash\r\n");
    StartHandler("1");
    handler_.reset();
    std::vector<std::string> kept;
    const std::string stem = LunvekLogPath(dir_.path()).stem().string();
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        // "Lunvek" + YYYYMMDD + "_" + HHMMSS + ".log"
        if (name.rfind(stem + "_", 0) == 0 && name.size() == stem.size() + 11) kept.push_back(name);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(dir_ / kept[0]), "ultime righe prima del crash\r\n");
    EXPECT_EQ(ReadFile(LunvekLogPath(dir_.path())).find("crash"), std::string::npos);
}

// The simulator reports the VPN up only after 15 polls, so the wait writes progress lines while
// the log points at /dev/full, where every write fails for lack of space.
TEST_F(LunvekThreadTest, ConnectIsAnsweredWhenTheLogCannotBeWritten) {
    // The VPN reports itself up late: the wait writes its progress line, to a
    // log that has run out of space.
    WriteFile(dir_ / "sim.conf", "accept=u:p\npolls_before_up=15\n");
    StartHandler("1");
    // Redirects the open daily log after the handler has started, so only writes made while
    // handling requests fail.
    OpenDailyLog("/dev/full");
    FrameClient client;
    client.Connect("127.0.0.1", server_.Port(), 5s);
    client.Send(1, 0, MakeRequest("u", "p"));
    const auto reply = client.Receive(10s);
    ASSERT_TRUE(reply.has_value()) << "CONNECT got no reply";
    EXPECT_EQ(reply->bCommand, 1);
    EXPECT_EQ(reply->bStatus, 2);
    EXPECT_EQ(CountConnections(), 1);
    client.Send(2, 0, "");
    const auto stopped = client.Receive(10s);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->bStatus, 2);
    EXPECT_EQ(CountConnections(), 0);
}

// The handler is destroyed while one client sits idle and another is inside the bridge's 200 ms
// connect.
TEST_F(LunvekThreadTest, HandlerGoesWithClientsStillConnected) {
    WriteFile(dir_ / "sim.conf", "accept=u:p\nconnect_delay_ms=200\n");
    StartHandler("");
    handler_->SetPaused(true);
    FrameClient idle, busy;
    idle.Connect("127.0.0.1", server_.Port(), 5s);
    busy.Connect("127.0.0.1", server_.Port(), 5s);
    idle.Send(0, 0, "");
    const auto reply = idle.Receive(5s);
    // Pausing does not stop the handler from answering the connection test.
    ASSERT_TRUE(reply.has_value()) << "a paused handler still serves";
    EXPECT_EQ(reply->szText, "RISPOSTA AL TEST DI CONNESSIONE");
    busy.Send(1, 0, MakeRequest("u", "p"));
    // The bridge's connect writes "waiting" before its delay: it is under way.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir_ / "trace.log").find("\twaiting") != std::string::npos; }))
        << ReadFile(dir_ / "trace.log");

    const auto start = std::chrono::steady_clock::now();
    handler_.reset();
    // Destruction must finish within 5 s even with a connect under way, must deactivate the server
    // and must close the idle client's connection.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(server_.Active());
    EXPECT_THROW(idle.Receive(2s), FrameClientError);
    // The connect that was under way counted its connection; release it.
    EXPECT_EQ(CountConnections(), 1);
    // The count is shared by all handler instances, so a fresh handler on another server can
    // release the connection that the destroyed one counted.
    TcpServer other;
    other.SetBindAddress("127.0.0.1");
    TLunvekThread(std::string_view(), other).StopThreadCisco();
    EXPECT_EQ(CountConnections(), 0);
}

}  // namespace
}  // namespace corvano::test
