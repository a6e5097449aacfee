// A registry that cannot be reached costs time, not searches: the worker
// waits for it with growing pauses, shows the outage on /status and
// /metrics, and runs every queued search once it is back. Its answers (an
// error list, a fault, another HTTP status) still end a search at once; a
// stop ends the wait and the search stays pending; an outage longer than
// AttesaMassimaRegistro fails the search with its transport error.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <regex>
#include <thread>

#include "common/value_helpers.h"
#include "tests/status/status_tools.h"
#include "tests/support/count_of.h"
#include "tests/support/esito_of.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class RegistryOutage : public ::testing::Test {
protected:
    void Start(const std::string& iniExtra, const std::vector<std::string>& registry = {},
               const std::vector<std::string>& switches = {"/t:2"}) {
        statusPort = FreeTcpPort();
        gw.WriteIni("[VREX]\nTempoControllo=20\nTimeoutConnessione=2\nTimeoutChiamata=5\nStatusPort=" +
                    std::to_string(statusPort) + "\n" + iniExtra);
        gw.StartRegistry(registry);
        ASSERT_TRUE(gw.StartGateway(switches)) << gw.GatewayOutput();
    }
    // Waits until /status holds `pattern`; the body seen last.
    std::string StatusUntil(const std::regex& pattern, std::chrono::seconds limit = 60s) {
        const auto deadline = Clock::now() + limit;
        std::string body;
        while (Clock::now() < deadline) {
            body = HttpGet(statusPort, "/status").value_or("");
            if (std::regex_search(body, pattern)) return body;
            std::this_thread::sleep_for(100ms);
        }
        return body;
    }
    int Logged(const std::string& text) { return static_cast<int>(CountOf(gw.DailyLog(), text)); }

    GatewayInstallation gw;
    uint16_t statusPort = 0;
};

TEST_F(RegistryOutage, NinetySecondsDownWithFiftyQueuedLosesNone) {
    Start("");
    gw.StopRegistry();
    const auto down = Clock::now();
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        const std::string id = gw.SendPlate("OUT" + std::to_string(100 + i), false);
        ASSERT_FALSE(id.empty()) << i;
        ids.push_back(id);
    }

    // The outage shows while it lasts, with the time of the next attempt.
    const std::string status = StatusUntil(std::regex(R"("text":"registry unreachable since [0-9/]+ [0-9:]+, retrying in \d+ s")"));
    EXPECT_NE(status.find("registry unreachable since"), std::string::npos) << status;
    const std::string metrics = HttpGet(statusPort, "/metrics").value_or("");
    EXPECT_TRUE(std::regex_search(metrics, std::regex(R"(\ncorvano_registry_unreachable_since_seconds [1-9])")))
        << metrics;
    EXPECT_TRUE(std::regex_search(metrics, std::regex(R"(\ncorvano_registry_retry_in_seconds [0-9.e+-]+\n)")))
        << metrics;
    // And the status page, under its verdict.
    if (const auto chromium = InstalledProgram("chromium"); !chromium.empty()) {
        const ChromiumResult page = RunChromium(chromium, "http://127.0.0.1:" + std::to_string(statusPort) + "/");
        ASSERT_TRUE(page.ran) << page.output;
        EXPECT_TRUE(std::regex_search(
            page.output, std::regex(R"(<div id="outage">registry unreachable since [0-9/]+ [0-9:]+, retrying (in \d+ s|now)</div>)")))
            << page.output;
    }

    // For the 90 s of the outage nothing ends: every search stays queued.
    int checks = 0;
    while (Clock::now() - down < 90s) {
        for (const std::string& id : {ids.front(), ids.back()}) {
            const auto reply = gw.Call(1, id);
            ASSERT_TRUE(reply) << "no answer to CHECK during the outage";
            ASSERT_EQ(reply->status, 3) << "a search ended during the outage";
        }
        ++checks;
        std::this_thread::sleep_for(1s);
    }
    const int callsDuringOutage = Logged(" risultato : ");
    EXPECT_GT(checks, 0);

    gw.RestartRegistry();
    const auto back = Clock::now();
    for (const std::string& id : ids) ASSERT_EQ(gw.WaitDone(id, 300s), 2) << id;
    const double secondsToAll = std::chrono::duration<double>(Clock::now() - back).count();
    for (const std::string& id : ids) {
        const auto got = gw.Call(2, id);
        ASSERT_TRUE(got && got->status == 2) << id;
        EXPECT_EQ(EsitoOf(got->text).substr(0, 2), "1|") << got->text;
    }
    EXPECT_NE(StatusUntil(std::regex(R"("registry_unreachable":null)")).find("\"registry_unreachable\":null"),
              std::string::npos);
    std::cout << "[ figures  ] registry down 90 s with 50 searches queued: " << callsDuringOutage
              << " calls during the outage, all 50 succeeded " << secondsToAll << " s after the registry came back, "
              << Logged("Registro non raggiungibile") << " waits logged\n";
}

// The registry's answers end a search after its attempts, without a wait.
struct AnswerRow {
    const char* name;
    const char* fault;  // registry-sim rule for plate ANS1
};
void PrintTo(const AnswerRow& r, std::ostream* os) { *os << r.name; }

class RegistryAnswers : public RegistryOutage, public ::testing::WithParamInterface<AnswerRow> {};

TEST_P(RegistryAnswers, EndTheSearchAtOnce) {
    Start("AttesaMassimaRegistro=600\n", {"--fault", GetParam().fault}, {"/t:3"});
    const auto sent = Clock::now();
    const std::string id = gw.SendPlate("ANS1", false);
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(gw.WaitDone(id, 60s), 2);
    EXPECT_LT(Clock::now() - sent, 30s);
    const auto got = gw.Call(2, id);
    ASSERT_TRUE(got && got->status == 2);
    EXPECT_EQ(EsitoOf(got->text).substr(0, 2), "2|") << got->text;
    EXPECT_EQ(Logged("Tentativo 3 risultato"), 1);
    EXPECT_EQ(Logged("Tentativo 4"), 0);
    EXPECT_EQ(Logged("Registro non raggiungibile"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegistryAnswers,
    ::testing::Values(AnswerRow{"NotFound", "plate=ANS1 errorlist 123 Targa non presente in archivio"},
                      AnswerRow{"SoapFault", "plate=ANS1 fault"}, AnswerRow{"Http500", "plate=ANS1 http500"}),
    [](const ::testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

TEST_F(RegistryOutage, AStopEndsTheWaitAndTheSearchRunsAfterTheRestart) {
    Start("");
    gw.StopRegistry();
    const std::string id = gw.SendPlate("WAIT1", false);
    ASSERT_FALSE(id.empty());
    // Let the pauses grow past a few seconds, then stop.
    ASSERT_NE(StatusUntil(std::regex(R"(retrying in ([4-9]|\d\d+) s)")).find("retrying in"), std::string::npos);
    const auto stop = Clock::now();
    gw.Gateway().Signal(SIGTERM);
    ASSERT_TRUE(gw.Gateway().Wait(20s));
    EXPECT_LT(Clock::now() - stop, 10s);
    EXPECT_GE(Logged("attesa del registro non raggiungibile interrotta"), 1);

    gw.RestartRegistry();
    ASSERT_TRUE(gw.StartGateway({"/t:2"})) << gw.GatewayOutput();
    ASSERT_EQ(gw.WaitDone(id, 60s), 2);
    const auto got = gw.Call(2, id);
    ASSERT_TRUE(got && got->status == 2);
    EXPECT_EQ(EsitoOf(got->text).substr(0, 2), "1|") << got->text;
}

TEST_F(RegistryOutage, AnOutageLongerThanTheLongestWaitFailsWithTheTransportError) {
    // The longest wait given in seconds; 0 would keep the attempts back to back.
    Start("AttesaMassimaRegistro=3\n");
    gw.StopRegistry();
    const auto sent = Clock::now();
    const std::string id = gw.SendPlate("LONG1", false);
    ASSERT_EQ(gw.WaitDone(id, 60s), 2);
    EXPECT_GE(Clock::now() - sent, 3s);
    const auto got = gw.Call(2, id);
    ASSERT_TRUE(got && got->status == 2);
    EXPECT_EQ(EsitoOf(got->text).substr(0, 6), "2|&lt;") << got->text;
    EXPECT_NE(got->text.find("-2 - Errore HTTP"), std::string::npos) << got->text;

    // While the outage goes on, the next search fails at its first attempt.
    const std::string next = gw.SendPlate("LONG2", false);
    ASSERT_EQ(gw.WaitDone(next, 30s), 2);
}

TEST_F(RegistryOutage, ZeroKeepsTheAttemptsBackToBack) {
    Start("AttesaMassimaRegistro=0\n", {}, {"/t:3"});
    gw.StopRegistry();
    const std::string id = gw.SendPlate("ZERO1", false);
    ASSERT_EQ(gw.WaitDone(id, 60s), 2);
    EXPECT_EQ(Logged("Tentativo 3 risultato"), 1);
    EXPECT_EQ(Logged("Tentativo 4"), 0);
    EXPECT_EQ(Logged("Registro non raggiungibile"), 0);
}

}  // namespace
}  // namespace corvano::test
