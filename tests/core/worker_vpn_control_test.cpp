// The worker bringing the VPN up for a search and down when idle, against the
// bridge simulator installed beside the (test) executable.
#include <fstream>
#include <sstream>

#include "common/lib_vpn_corvano.h"
#include "common/vpn_wait.h"
#include "tests/core/gateway_fixture.h"
#include "tests/support/count_of.h"

namespace corvano::test {
namespace {

// Each test starts and ends with no bridge loaded; the worker loads the bridge file from the
// directory `dir`, where only InstallSimulator puts it.
class WorkerVpnControlTest : public GatewayFixture {
protected:
    void SetUp() override {
        GatewayFixture::SetUp();
        // Unloading first keeps a bridge loaded by an earlier test from answering this one.
        unload_vpnCiscoCorvano();
        setenv("CORVANO_SETTINGS", (dir / "no-settings.ini").c_str(), 1);
        // The simulator reads its behaviour from sim.conf, which SimConfig rewrites between calls,
        // and appends each export it serves to trace.log.
        setenv("VPNBRIDGE_SIM_CONFIG", (dir / "sim.conf").c_str(), 1);
        setenv("VPNBRIDGE_SIM_TRACE", (dir / "trace.log").c_str(), 1);
        // The real wait is 10 s in 200 ms steps; the same shape, 50 times faster.
        SetVpnWaitTimings({std::chrono::milliseconds(200), std::chrono::milliseconds(4)});
    }
    void TearDown() override {
        // Unloads before the timings and variables are reset, so nothing still loaded sees the
        // defaults.
        unload_vpnCiscoCorvano();
        SetVpnWaitTimings({});
        unsetenv("CORVANO_SETTINGS");
        unsetenv("VPNBRIDGE_SIM_CONFIG");
        unsetenv("VPNBRIDGE_SIM_TRACE");
        GatewayFixture::TearDown();
    }
    void InstallSimulator() {
        // Copied under the bridge's file name, the simulator is what the worker loads; a test that
        // skips this runs with no bridge.
        std::filesystem::copy_file(VPNBRIDGE_SIM_PATH, dir / kVpnBridgeFile49,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void SimConfig(const std::string& text) { WriteFile(dir / "sim.conf", text); }
    // The exports the simulator saw, in order.
    std::vector<std::string> Calls() {
        // Each trace line is tab-separated: the first field, a file, is dropped; the second, the
        // export's name, is kept.
        std::vector<std::string> calls;
        std::istringstream in(ReadFile(dir / "trace.log"));
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string file, name;
            std::getline(fields, file, '\t');
            std::getline(fields, name, '\t');
            calls.push_back(name);
        }
        return calls;
    }
    // Counts in the whole log since the fixture started, so counts add up across calls within one
    // test.
    int Count(const std::string& text) { return CountOf(LogText(), text); }
    static constexpr const char* kProgress = " dentro while di attesa connessione o uscita dopo circa 10 secondi";
};

TEST_F(WorkerVpnControlTest, AlreadyUpMakesNoConnect) {
    InstallSimulator();
    SimConfig("stato=1\n");
    TRisultatoVrexWs result;
    // With the state already up, the worker only looks at the state and logs the connection once.
    worker_->StartThreadCisco3("vpn.host", "u", "p", "", result);
    EXPECT_TRUE(result.Successo);
    const auto calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ConnectVpnCiscoCorvanoWithTestHttps"), 0);
    EXPECT_EQ(Count("effettivamente connesso."), 1);
}

TEST_F(WorkerVpnControlTest, RefusedConnectReportsItsCodeAndTextWithoutWaiting) {
    InstallSimulator();
    // 265 is 256 + 9, so the low byte gives code 9.
    for (const auto& [config, code, text] : std::vector<std::tuple<std::string, int, std::string>>{
             {"expire=u\n", 8, "Expired Password Cisco"},
             {"refuse=u\n", 7, "Autenthication Failed"},
             {"connect_status=265\n", 9, "Http/s test timeout"},  // only the low byte counts
         }) {
        SimConfig(config);
        TRisultatoVrexWs result;
        worker_->StartThreadCisco3("vpn.host", "u", "p", "", result);
        EXPECT_FALSE(result.Successo) << config;
        EXPECT_EQ(result.CodiceErrore, code) << config;
        EXPECT_EQ(result.szErrore, text) << config;
    }
    // Each refusal logs one error line and returns at once, with no progress lines from the wait.
    EXPECT_EQ(Count("StartThreadCisco3 : Dopo di ConnectVpnCiscoWithTestHttps ERRORE"), 3);
    EXPECT_EQ(Count(kProgress), 0);
    const auto calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetStatoVpn"), 3);  // one look before each connect
}

TEST_F(WorkerVpnControlTest, WaitsForTheStateWithAProgressLineEveryTenSteps) {
    InstallSimulator();
    // Up after 15 polls: one progress line.
    SimConfig("accept=u:p\npolls_before_up=15\n");
    // The progress line comes after every ten polls: 15 polls before up gives one line, at poll
    // 10.
    TRisultatoVrexWs up;
    worker_->StartThreadCisco3("vpn.host", "u", "p", "", up);
    EXPECT_TRUE(up.Successo);
    EXPECT_EQ(Count("StartThreadCisco3 : Dopo di ConnectVpnCiscoWithTestHttps OK"), 1);
    EXPECT_EQ(Count(kProgress), 1);

    // Never up: five progress lines, and still a success.
    worker_->StopThreadCisco3();
    SimConfig("accept=u:p\npolls_before_up=100000\n");
    TRisultatoVrexWs never;
    const auto start = std::chrono::steady_clock::now();
    // With 4 ms steps for 200 ms there are 50 polls, so 5 more progress lines, 6 in the log
    // altogether; the timeout still counts as success.
    worker_->StartThreadCisco3("vpn.host", "u", "p", "", never);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_TRUE(never.Successo);
    EXPECT_EQ(Count(kProgress), 6);
}

TEST_F(WorkerVpnControlTest, WithoutABridgeTheConnectFailsWithCodeZero) {
    // No simulator was installed, so no bridge is found.
    TRisultatoVrexWs result;
    worker_->StartThreadCisco3("vpn.host", "u", "p", "", result);
    EXPECT_FALSE(result.Successo);
    EXPECT_EQ(result.CodiceErrore, 0);
    EXPECT_EQ(result.szErrore, "Non rilevato");
}

TEST_F(WorkerVpnControlTest, StopWithNothingLoadedOnlyLogsAndStopUnloads) {
    // Nothing is loaded yet: the stop only logs its steps, each once.
    worker_->StopThreadCisco3();
    for (const char* line : {"StopThreadCisco3 - LstThreadConnectionInputFast : 0",
                             "StopThreadCisco3 - LstThreadConnectionInputSlow : 0", "Sono in stopthreadCisco3",
                             "Prima di DisconnectVpnCisco", "Prima di unload_vpnCiscoCorvano",
                             "Dopo unload_vpnCiscoCorvano"})
        EXPECT_EQ(Count(line), 1) << line;
    EXPECT_FALSE(IsVpnCiscoLoaded());

    InstallSimulator();
    SimConfig("accept=u:p\n");
    TRisultatoVrexWs result;
    worker_->StartThreadCisco3("vpn.host", "u", "p", "", result);
    EXPECT_TRUE(IsVpnCiscoLoaded());
    // Now the bridge is loaded: the stop calls its disconnect export, then unloads it.
    worker_->StopThreadCisco3();
    EXPECT_FALSE(IsVpnCiscoLoaded());
    const auto calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "disconnectVpnCiscoCorvano"), calls.end());
}

}  // namespace
}  // namespace corvano::test
