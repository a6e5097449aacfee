// A stop of the gateway (SIGTERM) while a registry call hangs: a read-only
// search's call is abandoned, the process ends within seconds, the search
// stays pending and runs exactly once after the restart; a password change in
// flight is let finish and its outcome is kept. A stop while the gateway waits
// for the VPN to come up ends that wait the same way.
#include <csignal>
#include <cstdio>
#include <thread>

#include "common/value_helpers.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/support/esito_of.h"
#include "tests/support/stop_promise.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The registry-sim requests recorded so far.
std::size_t SimRequestsRecorded(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".req") ++n;
    return n;
}

bool WaitSimRequests(const fs::path& dir, std::size_t n, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (SimRequestsRecorded(dir) < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return SimRequestsRecorded(dir) >= n;
}

// Sends SIGTERM and waits for the end; the seconds it took, or nothing when
// the gateway was still running after `limit`.
std::optional<double> SecondsToStop(GatewayInstallation& gw, std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    gw.Gateway().Signal(SIGTERM);
    if (!gw.Gateway().Wait(limit)) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class BoundedStop : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(gw.Dir() / "record");
        WriteFile(faults(), "");
        gw.StartRegistry({"--faults", faults().string(), "--record", (gw.Dir() / "record").string()});
    }
    fs::path faults() const { return gw.Dir() / "faults.txt"; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(gw.RegistryPort()) + "/"; }

    GatewayInstallation gw;
};

TEST_F(BoundedStop, AHangingReadOnlyCallIsAbandonedAndTheSearchRunsOnceAfterTheRestart) {
    // The registry takes the call and never answers; the time-out would
    // allow ten attempts of five minutes each.
    WriteFile(faults(), "* delay 3600000\n");
    gw.WriteIni("[VREX]\nTempoControllo=20\nTimeoutChiamata=300\n");
    ASSERT_TRUE(gw.StartGateway({"/t:10"})) << gw.GatewayOutput();
    const std::string id = gw.SendPlate("AB123CD", false);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitSimRequests(gw.Dir() / "record", 1, 30s)) << gw.DailyLog();

    const std::optional<double> seconds = SecondsToStop(gw, kStopWaitLimit);
    ASSERT_TRUE(seconds) << "still running " << kStopWaitLimit.count() << " s after SIGTERM\n" << gw.DailyLog();
    std::printf("gateway stopped %.2f s after SIGTERM with a registry call hanging\n", *seconds);
    EXPECT_LE(*seconds, kStopBound.count()) << "the stop is promised within " << kStopBound.count() << " s";
    const std::string log = gw.DailyLog();
    // (The daily log is Windows-1252: the line goes on with "sar\xE0 eseguita al prossimo avvio".)
    EXPECT_NE(log.find("Arresto del servizio: la ricerca " + id + " resta in attesa e sar"), std::string::npos) << log;
    EXPECT_NE(log.find("(chiamata al registro abbandonata per l'arresto del servizio)"), std::string::npos) << log;
    EXPECT_EQ(log.find("Tentativo 2"), std::string::npos) << log;

    // After the restart, with the registry answering again, the search runs
    // once and is collected once.
    WriteFile(faults(), "");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    ASSERT_EQ(gw.WaitDone(id), 2) << gw.DailyLog();
    const auto got = gw.Call(2, id);
    ASSERT_TRUE(got && got->status == 2);
    EXPECT_EQ(EsitoOf(got->text).substr(0, 2), "1|") << got->text;
    EXPECT_EQ(gw.Call(2, id)->status, 1);
    EXPECT_EQ(SimRequestsRecorded(gw.Dir() / "record"), 2u);  // the abandoned call and the one after the restart
}

TEST_F(BoundedStop, AWaitForTheVpnToComeUpEndsAtTheStopAndTheSearchRunsAfterTheRestart) {
    // The bridge accepts the connect but never reports the VPN up; the wait
    // for it would last a minute.
    gw.SimConfig("accept=vpnuser:vpnpw\npolls_before_up=1000000\n");
    gw.SetVpnWait("60000,200");
    gw.WriteIni("[VREX]\nTempoControllo=20\n");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const std::string id = gw.SendPlate("AB123CD");
    ASSERT_FALSE(id.empty());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (gw.DailyLog().find("Dopo di ConnectVpnCiscoWithTestHttps OK") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(gw.DailyLog().find("Dopo di ConnectVpnCiscoWithTestHttps OK"), std::string::npos) << gw.DailyLog();

    const std::optional<double> seconds = SecondsToStop(gw, kStopWaitLimit);
    ASSERT_TRUE(seconds) << "still running " << kStopWaitLimit.count() << " s after SIGTERM\n" << gw.DailyLog();
    std::printf("gateway stopped %.2f s after SIGTERM while waiting for the VPN\n", *seconds);
    EXPECT_LE(*seconds, kStopBound.count()) << "the stop is promised within " << kStopBound.count() << " s";
    const std::string log = gw.DailyLog();
    EXPECT_NE(log.find("attesa della connessione VPN interrotta per l'arresto del servizio"), std::string::npos) << log;
    EXPECT_NE(log.find("Arresto del servizio: la ricerca " + id + " resta in attesa e sar"), std::string::npos) << log;
    EXPECT_EQ(SimRequestsRecorded(gw.Dir() / "record"), 0u);

    // With the VPN coming up, the search runs once after the restart.
    gw.SimConfig("accept=vpnuser:vpnpw\n");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    ASSERT_EQ(gw.WaitDone(id), 2) << gw.DailyLog();
    const auto got = gw.Call(2, id);
    ASSERT_TRUE(got && got->status == 2);
    EXPECT_EQ(EsitoOf(got->text).substr(0, 2), "1|") << got->text;
    EXPECT_EQ(SimRequestsRecorded(gw.Dir() / "record"), 1u);
}

TEST_F(BoundedStop, APasswordChangeInFlightFinishesAndItsOutcomeIsKept) {
    WriteFile(faults(), "* delay 3000\n");
    gw.WriteIni("[VREX]\nTempoControllo=20\nTimeoutChiamata=60\n");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const std::string change =
        "<Ricerche><Fast><Ricerca><DataRichiesta>" + FormatDdMmYyyy(Today()) +
        "</DataRichiesta><Credenziali><Utente>demo</Utente><PasswordUtente>demo</PasswordUtente><UrlWebService>" +
        Url() + "</UrlWebService><UrlWebServiceCambioPassword>" + Url() +
        "</UrlWebServiceCambioPassword></Credenziali><TipoRicerca tipo=\"\"/><CambioPassword>"
        "<nuovaPassword>Nuova12345</nuovaPassword><confermaPassword>Nuova12345</confermaPassword>"
        "</CambioPassword></Ricerca></Fast></Ricerche>";
    const auto sent = gw.Call(0, change);
    ASSERT_TRUE(sent && sent->status == 2);
    const std::string id = sent->text;
    ASSERT_TRUE(WaitSimRequests(gw.Dir() / "record", 1, 30s)) << gw.DailyLog();
    const auto arrived = std::chrono::steady_clock::now();

    // The process waits for the registry's answer (3 s after the call came),
    // then ends within the promise.
    const std::optional<double> seconds = SecondsToStop(gw, kStopWaitLimit);
    ASSERT_TRUE(seconds) << gw.DailyLog();
    std::printf("gateway stopped %.2f s after SIGTERM with a password change in flight\n", *seconds);
    EXPECT_GE(std::chrono::steady_clock::now() - arrived, 2900ms);
    EXPECT_LE(std::chrono::steady_clock::now() - arrived, 3s + kStopBound) << gw.DailyLog();
    EXPECT_EQ(gw.DailyLog().find("resta in attesa"), std::string::npos);

    WriteFile(faults(), "");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    ASSERT_EQ(gw.WaitDone(id, 5s), 2) << gw.DailyLog();
    const auto got = gw.Call(2, id);
    ASSERT_TRUE(got && got->status == 2);
    EXPECT_EQ(EsitoOf(got->text).substr(0, 2), "1|") << got->text;
    EXPECT_EQ(SimRequestsRecorded(gw.Dir() / "record"), 1u);  // never sent twice
}

}  // namespace
}  // namespace corvano::test
