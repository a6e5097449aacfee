// A stop (SIGTERM) while a SEND of 30,000 searches is being stored: the
// client gets either the identifier of all 30,000, stored and queued after
// the restart, or status 1 with nothing stored. Never stored searches
// without an identifier.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <regex>
#include <thread>

#include "common/value_helpers.h"
#include "tests/status/status_tools.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSearches = 30000;

struct StopPoint {
    const char* name;
    const char* logLine;  // the stop follows this line of the daily log
    std::chrono::milliseconds after;
};
void PrintTo(const StopPoint& p, std::ostream* os) { *os << p.name; }

class SendAtStop : public ::testing::TestWithParam<StopPoint> {};

TEST_P(SendAtStop, TheClientHoldsTheIdentifierOfEveryStoredSearch) {
    const StopPoint& point = GetParam();
    GatewayInstallation gw;
    const uint16_t statusPort = FreeTcpPort();
    // No registry runs: after the restart the worker waits for it, and the
    // queues show what was stored.
    gw.WriteIni("[VREX]\nTempoControllo=20\nStatusPort=" + std::to_string(statusPort) + "\n");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();

    std::string document = "<Ricerche><Fast>";
    const std::string one = gw.PlateSearch("ST0P001", false);
    document.reserve(one.size() * kSearches + 64);
    for (int i = 0; i < kSearches; ++i) document += one;
    document += "</Fast></Ricerche>";

    auto reply = std::async(std::launch::async, [&] { return gw.Call(0, document, 600s); });
    const auto deadline = Clock::now() + 300s;
    while (gw.DailyLog().find(point.logLine) == std::string::npos && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_NE(gw.DailyLog().find(point.logLine), std::string::npos) << point.logLine;
    std::this_thread::sleep_for(point.after);
    gw.Gateway().Signal(SIGTERM);
    ASSERT_TRUE(gw.Gateway().Wait(120s)) << "the gateway did not end after SIGTERM";
    const std::optional<Reply> answer = reply.get();

    // The frame was read whole before the stop: the client hears either way.
    ASSERT_TRUE(answer) << "no reply to the SEND";
    ASSERT_TRUE(answer->status == 2 || answer->status == 1) << int(answer->status) << " " << answer->text;

    ASSERT_TRUE(gw.StartGateway({}, 300s)) << gw.GatewayOutput();
    const std::regex queues(R"re("queues":\{"fast":(\d+),)re");
    std::smatch m;
    std::string body;
    const auto loaded = Clock::now() + 120s;
    while (Clock::now() < loaded) {
        body = HttpGet(statusPort, "/status").value_or("");
        if (std::regex_search(body, m, queues)) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(std::regex_search(body, m, queues)) << body;
    if (answer->status == 2) {
        EXPECT_EQ(std::stoi(m[1]), kSearches) << "identifier " << answer->text;
        const auto check = gw.Call(1, answer->text);
        ASSERT_TRUE(check);
        EXPECT_EQ(check->status, 3);
    } else {
        EXPECT_NE(answer->text.find("servizio in arresto"), std::string::npos) << answer->text;
        EXPECT_EQ(std::stoi(m[1]), 0) << "searches stored although the SEND was refused";
    }
    std::cout << "[ outcome  ] stop " << point.name << ": status " << int(answer->status) << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Points, SendAtStop,
    ::testing::Values(StopPoint{"AsStoringStarts", "SEND - Prima di InserisciRichiesta (FAST)", 0ms},
                      StopPoint{"OneSecondIntoStoring", "SEND - Prima di InserisciRichiesta (FAST)", 1000ms},
                      StopPoint{"TwoAndAHalfSecondsIntoStoring", "SEND - Prima di InserisciRichiesta (FAST)", 2500ms},
                      StopPoint{"AfterTheCommit", "Fine InserisciRichiesta", 0ms}),
    [](const ::testing::TestParamInfo<StopPoint>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvano::test
