// The real VrexWsService, end to end: registry simulator, bridge simulator,
// switches, signals, installation, and what survives a crash.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <thread>

#include "common/text_encoding.h"
#include "common/value_helpers.h"
#include "gateway/service/service_vrexws.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/support/count_of.h"
#include "tests/support/esito_of.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

class GatewayServiceTest : public ::testing::Test {
protected:
    GatewayInstallation gw;
};

TEST_F(GatewayServiceTest, APlateSearchGoesThroughTheVpnAndTheRegistry) {
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const std::string id = gw.SendPlate("AB123CD");
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(gw.WaitDone(id), 2) << gw.DailyLog();
    const auto got = gw.Call(2, id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 2);
    EXPECT_EQ(EsitoOf(got->text).substr(0, 2), "1|") << got->text;
    EXPECT_NE(got->text.find("dettaglioAutoveicoloComproprietariTrasferimentiResResponse"), std::string::npos);
    const auto calls = gw.BridgeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ConnectVpnCiscoCorvanoWithTestHttps"), calls.end());
    EXPECT_EQ(CountOf(gw.DailyLog(), "Tentativo 1 risultato : VISURA OK"), 1);
}

TEST_F(GatewayServiceTest, AFailingRegistryGetsExactlyTheAttemptsOfTheSwitch) {
    gw.StartRegistry({"--fault", "plate=FAIL1 http500"});
    ASSERT_TRUE(gw.StartGateway({"/t:3"})) << gw.GatewayOutput();
    const std::string id = gw.SendPlate("FAIL1", false);
    ASSERT_EQ(gw.WaitDone(id), 2);
    const auto got = gw.Call(2, id);
    ASSERT_TRUE(got);
    EXPECT_EQ(EsitoOf(got->text).substr(0, 19), "2|&lt;![CDATA[-2 - ") << got->text;
    const std::string log = gw.DailyLog();
    for (const char* line : {"Tentativo 1\r\n", "Tentativo 2\r\n", "Tentativo 3\r\n"}) EXPECT_EQ(CountOf(log, line), 1);
    EXPECT_EQ(CountOf(log, "Tentativo 4"), 0);
}

TEST_F(GatewayServiceTest, PauseAndContinueKeepServingAndTermStopsCleanly) {
    const SyslogListener& systemLog = gw.ListenToSystemLog();
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    gw.Gateway().Signal(SIGUSR1);
    ASSERT_TRUE(systemLog.WaitFor("ServiceVrexWs[" + std::to_string(gw.Gateway().Pid()) + "]: Paused"))
        << systemLog.Text();
    // Paused, it still takes and runs searches.
    const std::string id = gw.SendPlate("PAUSE1", false);
    EXPECT_EQ(gw.WaitDone(id), 2);
    gw.Gateway().Signal(SIGUSR2);
    EXPECT_TRUE(systemLog.WaitFor("]: Continued")) << systemLog.Text();
    FrameClient idle;  // a client still connected at stop
    idle.Connect("127.0.0.1", gw.Port(), 2s);
    const auto status = gw.Gateway().Stop();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(gw.DailyLog().find("T E R M I N A T E D"), std::string::npos);
    EXPECT_EQ(gw.GatewayOutput().find("system log is unavailable"), std::string::npos) << gw.GatewayOutput();
}

// Without a system log (a machine with no syslog daemon) the gateway says so
// once on standard error, however many lines it would have written there,
// and serves as ever.
TEST_F(GatewayServiceTest, WithoutASystemLogItSaysSoOnceAndServes) {
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    for (const int sig : {SIGUSR1, SIGUSR2, SIGUSR1, SIGUSR2}) gw.Gateway().Signal(sig);
    const std::string id = gw.SendPlate("NOLOG1", false);
    EXPECT_EQ(gw.WaitDone(id), 2);
    const auto status = gw.Gateway().Stop();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string output = gw.GatewayOutput();
    EXPECT_EQ(CountOf(output, "ServiceVrexWs: the system log is unavailable (" + gw.SystemLogSocket().string() +
                                  ": "),
              1)
        << output;
}

TEST_F(GatewayServiceTest, APortInUseEndsTheStartWithAMessage) {
    ASSERT_TRUE(gw.StartGateway());
    GatewayInstallation second;
    EXPECT_FALSE(second.StartGateway({"/p:" + std::to_string(gw.Port())}));
    const auto status = second.Gateway().Wait(5s);
    ASSERT_TRUE(status);
    EXPECT_NE(WEXITSTATUS(*status), 0);
    EXPECT_NE(second.GatewayOutput().find("already in use"), std::string::npos) << second.GatewayOutput();
}

TEST_F(GatewayServiceTest, UpperCaseSwitchNameSetsThePort) {
    const uint16_t other = FreeTcpPort();
    ASSERT_TRUE(gw.Gateway().Start(gw.Dir() / "VrexWsService", {"/P:" + std::to_string(other)}, {},
                                   gw.Dir() / "gateway.out"));
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        try {
            FrameClient probe;
            probe.Connect("127.0.0.1", other, 200ms);
            up = true;
        } catch (const FrameClientError&) {
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_TRUE(up);
}

// A port switch that is no number gives the default port, an empty log
// switch leaves the log off. The default port must be free: another program
// holding it fails the test, which says so.
TEST_F(GatewayServiceTest, SwitchesWithoutAUsableValueKeepTheDefaults) {
    // The suite also runs against a Firebird server, beside this run: the two
    // runs of this test take turns on the default port.
    struct PortTurn {
        int fd = open("/tmp/corvano-test-port-1518.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        PortTurn() {
            if (fd >= 0) flock(fd, LOCK_EX);
        }
        ~PortTurn() {
            if (fd >= 0) close(fd);
        }
    } turn;
    try {
        FrameClient probe;
        probe.Connect("127.0.0.1", 1518, 200ms);
        FAIL() << "port 1518 is in use by another program: this test needs the gateway's default port";
    } catch (const FrameClientError&) {
    }
    ASSERT_TRUE(gw.Gateway().Start(gw.Dir() / "VrexWsService", {"/p:abc", "/l:", "/t"},
                                   {{"CORVANO_SETTINGS", (gw.Dir() / "no-settings.ini").string()}},
                                   gw.Dir() / "gateway.out"));
    std::optional<Reply> reply;
    for (int i = 0; i < 500 && !reply; ++i) {
        try {
            FrameClient client;
            client.Connect("127.0.0.1", 1518, 200ms);
            client.Send(4, 0, "ping");
            if (const auto record = client.Receive(2s)) reply = Reply{record->bStatus, record->szText};
        } catch (const FrameClientError&) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_TRUE(reply) << gw.GatewayOutput();
    EXPECT_EQ(reply->status, 2);
    EXPECT_EQ(gw.DailyLog(), "") << "a daily log was written";
    gw.Gateway().Stop();  // the port free before the other run's turn
}

// The two cryptographic libraries are loaded at start from the directory of
// the installation setting (backslashes as written in older settings), and a
// stop after them is clean.
TEST(GatewayStartUpLibraries, LoadedFromTheSettingsDirectory) {
    struct Case {
        const char* settings;  // the installation settings file; "" for none
        const char* dir;       // where the libraries must then be, from the executable
    };
    const Case cases[] = {
        {"", "NewSSL"},
        {"[SOFTWARE\\Corvano Informatica\\Dezoravade\\conf\\Email]\nSSLPathFile=lib\\ssl\n", "lib/ssl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        GatewayInstallation gw;
        if (*c.settings != '\0') WriteFile(gw.Dir() / "no-settings.ini", c.settings);
        const auto libs = gw.Dir() / c.dir;
        std::filesystem::create_directories(libs);
        for (const char* name : {"libeay32.dll", "ssleay32.dll"})
            std::filesystem::copy_file(gw.Dir() / "vpnCiscoCorvano_4_9.dll", libs / name);
        ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
        const std::string maps = ReadFile("/proc/" + std::to_string(gw.Gateway().Pid()) + "/maps");
        for (const char* name : {"libeay32.dll", "ssleay32.dll"})
            EXPECT_NE(maps.find(std::filesystem::canonical(libs / name).string()), std::string::npos)
                << name << " not loaded";
        const auto status = gw.Gateway().Stop();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
}

TEST(GatewaySwitches, Table) {
    struct Case {
        std::vector<std::string> args;
        std::string log;
        int port;
        int attempts;
    };
    const Case cases[] = {
        {{}, "", 1518, 10},
        {{"/P:2000"}, "", 2000, 10},
        {{"/p:abc"}, "", 1518, 10},
        {{"/t:3"}, "", 1518, 3},
        {{"/t"}, "", 1518, 10},
        {{"/t:x"}, "", 1518, 10},
        {{"/l:"}, "", 1518, 10},
        {{"/L:1", "/p:1600", "/p:1700"}, "1", 1700, 10},  // a later switch wins
        {{"a", "b", "c", "d", "e", "f", "/p:1900"}, "", 1518, 10},  // only the first six count
        {{"/p:1:2"}, "", 1518, 10},
    };
    for (const Case& c : cases) {
        const GatewaySwitches s = ReadGatewaySwitches(c.args);
        EXPECT_EQ(s.log, c.log) << ::testing::PrintToString(c.args);
        EXPECT_EQ(s.port, c.port) << ::testing::PrintToString(c.args);
        EXPECT_EQ(s.attempts, c.attempts) << ::testing::PrintToString(c.args);
    }
}

// GiorniLog of VrexWsService.ini: the gateway deletes its expired daily logs
// when it starts; a value that is not a number keeps 30 days and says so.
TEST_F(GatewayServiceTest, ExpiredDailyLogsGoAtStartAndABadRetentionIsReported) {
    const auto name = [](int daysAgo, const std::string& suffix = "") {
        const std::chrono::year_month_day d{std::chrono::sys_days(Today()) - std::chrono::days(daysAgo)};
        char text[16];
        std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                      static_cast<unsigned>(d.day()));
        return "vrex" + std::string(text) + suffix + ".log";
    };
    for (const std::string& f : {name(2), name(2, "_101010"), name(40), name(1)}) WriteFile(gw.Dir() / f, "old\r\n");
    gw.WriteIni("[VREX]\nTempoControllo=20\nGiorniLog=2\n");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    EXPECT_FALSE(std::filesystem::exists(gw.Dir() / name(2)));
    EXPECT_FALSE(std::filesystem::exists(gw.Dir() / name(2, "_101010")));
    EXPECT_FALSE(std::filesystem::exists(gw.Dir() / name(40)));
    EXPECT_TRUE(std::filesystem::exists(gw.Dir() / name(1)));
    gw.Gateway().Stop();

    for (const std::string& f : {name(29), name(30)}) WriteFile(gw.Dir() / f, "old\r\n");
    gw.WriteIni("[VREX]\nTempoControllo=20\nGiorniLog=tanti\n");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    EXPECT_TRUE(std::filesystem::exists(gw.Dir() / name(29)));
    EXPECT_FALSE(std::filesystem::exists(gw.Dir() / name(30)));
    EXPECT_NE(Win1252ToUtf8(gw.DailyLog()).find("GiorniLog in VrexWsService.ini non è un numero di giorni"),
              std::string::npos);
}

// systemctl is a recording stand-in: install reloads systemd, uninstall stops
// and disables the service before its unit goes, then reloads.
TEST_F(GatewayServiceTest, InstallWritesTheUnitAndUninstallStopsTheServiceAndRemovesIt) {
    const auto units = gw.Dir() / "units";
    std::filesystem::create_directories(units);
    const auto calls = gw.Dir() / "systemctl.calls";
    const auto stub = gw.Dir() / "systemctl-stub";
    WriteFile(stub, "#!/bin/sh\necho \"$*\" >> '" + calls.string() + "'\n");
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    const std::map<std::string, std::string> env{{"CORVANO_SYSTEMCTL", stub.string()}};
    ChildProcess install;
    ASSERT_TRUE(install.Start(gw.Dir() / "VrexWsService", {"/install", "--unit-dir", units.string()}, env,
                              gw.Dir() / "install.out"));
    ASSERT_TRUE(install.Wait(10s));
    const std::string unit = ReadFile(units / "ServiceVrexWs.service");
    EXPECT_NE(unit.find("Description=Corvano Vrex Ws\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=" + (gw.Dir() / "VrexWsService").string() + " /p:1518\n"), std::string::npos)
        << unit;
    EXPECT_NE(unit.find("Requires=FirebirdServerDefaultInstance.service\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("After=FirebirdServerDefaultInstance.service\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos) << unit;
    // As the packaged unit: started once the network is up, in its own directory.
    EXPECT_NE(unit.find("After=network-online.target\nWants=network-online.target\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WorkingDirectory=" + gw.Dir().string() + "\n"), std::string::npos) << unit;
    EXPECT_EQ(ReadFile(calls), "daemon-reload\n");

    // An empty "Depend" installs no dependency.
    gw.WriteIni("[VREX]\nDepend=\n");
    ChildProcess again;
    ASSERT_TRUE(again.Start(gw.Dir() / "VrexWsService", {"/INSTALL", "--unit-dir", units.string()}, {},
                            gw.Dir() / "install.out"));
    ASSERT_TRUE(again.Wait(10s));
    EXPECT_EQ(ReadFile(units / "ServiceVrexWs.service").find("Requires="), std::string::npos);

    std::filesystem::remove(calls);
    ChildProcess uninstall;
    ASSERT_TRUE(uninstall.Start(gw.Dir() / "VrexWsService", {"/uninstall", "--unit-dir", units.string()}, env,
                                gw.Dir() / "install.out"));
    ASSERT_TRUE(uninstall.Wait(10s));
    EXPECT_FALSE(std::filesystem::exists(units / "ServiceVrexWs.service"));
    EXPECT_EQ(ReadFile(calls), "stop ServiceVrexWs.service\ndisable ServiceVrexWs.service\ndaemon-reload\n");

    // Nothing installed: nothing to stop.
    std::filesystem::remove(calls);
    ChildProcess again2;
    ASSERT_TRUE(again2.Start(gw.Dir() / "VrexWsService", {"/uninstall", "--unit-dir", units.string()}, env,
                             gw.Dir() / "install.out"));
    ASSERT_TRUE(again2.Wait(10s));
    EXPECT_FALSE(std::filesystem::exists(calls));
}

// Searches keep arriving and being processed while the gateway is killed
// (SIGKILL) at random moments and restarted: every acknowledged search is
// still pending, finished or already collected, and none comes back twice.
TEST_F(GatewayServiceTest, KilledAtRandomMomentsLosesAndDuplicatesNothing) {
    gw.StartRegistry({"--fault", "* delay 30"});
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    std::mt19937 random(12345);
    std::set<std::string> acknowledged, collected;
    int plate = 0;
    for (int round = 0; round < 4; ++round) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200 + random() % 400);
        while (std::chrono::steady_clock::now() < until) {
            // Collect what is ready now and then.
            if (plate % 5 == 4) {
                for (const std::string& a : acknowledged) {
                    if (collected.count(a)) continue;
                    const auto got = gw.Call(2, a);
                    if (got && got->status == 2) collected.insert(a);
                }
            }
            // A SEND is answered only after the collections before it have
            // deleted their rows (both hold the worker's lock), so the kill
            // below never falls between a GET's reply and its delete: that
            // window is the one place where a crash repeats a result.
            const std::string id = gw.SendPlate("K" + std::to_string(plate++), false);
            if (!id.empty()) acknowledged.insert(id);
        }
        gw.Gateway().Kill();
        ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    }
    // Everything not collected is still there and completes.
    std::map<std::string, int> results;
    for (const std::string& id : acknowledged) {
        if (collected.count(id)) {
            EXPECT_EQ(gw.Call(1, id)->status, 1) << "collected twice: " << id;
            continue;
        }
        ASSERT_EQ(gw.WaitDone(id, 30s), 2) << "lost: " << id;
        while (true) {
            const auto got = gw.Call(2, id);
            ASSERT_TRUE(got);
            if (got->status != 2) break;
            ++results[id];
        }
    }
    for (const auto& [id, n] : results) EXPECT_EQ(n, 1) << "duplicated: " << id;
    EXPECT_EQ(results.size() + collected.size(), acknowledged.size());
    EXPECT_GT(acknowledged.size(), 10u);
}

}  // namespace
}  // namespace corvano::test
