// The health verdict of the real programs as an operator meets it: at the
// top of the status page in headless Chromium (its DOM read, a screenshot of
// each state kept under the build tree), in /status and in vrexctl status.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "common/value_helpers.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/status/status_tools.h"
#include "tests/support/required_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/vpnlink/lunvek_process.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

// Polls /status until `needle` appears in it; the last body read. The page
// shown next reads the same state.
std::string StatusUntil(uint16_t port, const std::string& needle, std::chrono::seconds limit = 60s) {
    std::string last;
    WaitUntil(
        [&] {
            if (const auto body = HttpGet(port, "/status")) last = *body;
            return last.find(needle) != std::string::npos;
        },
        limit);
    return last;
}

// The page at `port` in Chromium: its DOM once its scripts have shown
// /status, and a screenshot kept as health-STATE.png.
std::string ShowPage(const std::filesystem::path& chromium, uint16_t port, const std::string& state) {
    std::filesystem::create_directories(STATUS_TEST_OUTPUT);
    const auto png = std::filesystem::path(STATUS_TEST_OUTPUT) / ("health-" + state + ".png");
    std::filesystem::remove(png);
    const ChromiumResult run = RunChromium(chromium, "http://127.0.0.1:" + std::to_string(port) + "/", png);
    EXPECT_TRUE(run.ran) << run.output;
    const std::string image = ReadFile(png);
    EXPECT_GT(image.size(), 10000u) << png;
    EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << png;
    std::cout << "screenshot, " << state << ": " << png.string() << "\n";
    EXPECT_NE(run.output.find("data-loaded=\"1\""), std::string::npos) << run.output;
    return run.output;
}

void ExpectIn(const std::string& text, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
}

TEST(HealthPage, TheGatewaysVerdictFromIdleToAFailingRegistry) {
    const auto chromium = InstalledProgram("chromium");
    CORVANO_REQUIRE_TOOL(!chromium.empty(), "chromium is not installed (Debian package chromium, scripts/deps.sh)");
    GatewayInstallation g;
    const uint16_t statusPort = FreeTcpPort();
    g.StartRegistry();
    // AttesaMassimaRegistro=0: the attempts against a registry gone follow
    // each other at once, as three failed calls.
    g.WriteIni("[VREX]\nTempoControllo=20\nAttesaMassimaRegistro=0\nStatusPort=" + std::to_string(statusPort) + "\n");
    ASSERT_TRUE(g.StartGateway({"/t:3"})) << g.GatewayOutput();

    // Nothing to do: OK, and the VPN idle rather than down.
    StatusUntil(statusPort, "\"vpn\":{\"state\":\"idle\"");
    std::string dom = ShowPage(chromium, statusPort, "ok-idle");
    ExpectIn(dom, {"data-verdict=\"ok\"", "id=\"verdict\">OK<", "id=\"vpn-state\">idle<",
                   "not connected since the start", "id=\"queue-near-purge\">0<"});
    EXPECT_EQ(dom.find("<li class="), std::string::npos) << dom;

    // A result left uncollected three days after its request date: dropped
    // at the first SEND of tomorrow.
    std::string search = g.PlateSearch("AB123CD");
    const std::string today = FormatDdMmYyyy(Today());
    search.replace(search.find(today), today.size(), FormatDdMmYyyy(Today() - std::chrono::days(3)));
    const auto sent = g.Call(0, "<Ricerche><Fast>" + search + "</Fast></Ricerche>");
    ASSERT_TRUE(sent && sent->status == 2);
    ASSERT_EQ(g.WaitDone(sent->text), 2);
    StatusUntil(statusPort, "\"output_near_purge\":1");
    dom = ShowPage(chromium, statusPort, "degraded");
    ExpectIn(dom, {"data-verdict=\"degraded\"", "id=\"verdict\">Degraded<",
                   "<li class=\"degraded\">1 of the 1 results waiting uncollected are dropped within a day "
                   "(request date 3 days ago or more)</li>",
                   "id=\"queue-near-purge\">1<"});
    // The search brought the VPN up; the idle timer (10 s from the last stop)
    // may already have taken it down again by the time the page reads it.
    EXPECT_TRUE(dom.find("id=\"vpn-state\">up<") != std::string::npos ||
                dom.find("id=\"vpn-detail\">stopped by the idle timer") != std::string::npos)
        << dom;

    // The registry gone: three attempts, each a transport failure.
    g.StopRegistry();
    const std::string failed = g.SendPlate("CD456EF");
    ASSERT_FALSE(failed.empty());
    ASSERT_EQ(g.WaitDone(failed), 2);
    const std::string status = StatusUntil(statusPort, "\"verdict\":\"failing\"");
    ExpectIn(status, {"\"health\":{\"verdict\":\"failing\",\"reasons\":[{\"level\":\"failing\",\"code\":"
                      "\"registry_failing\",\"text\":\"registry failing: 3 of the last 4 calls failed; the last: code "
                      "-2, transport failure: no connection, an HTTP error status or a time-out, "});
    dom = ShowPage(chromium, statusPort, "failing-registry");
    ExpectIn(dom, {"data-verdict=\"failing\"", "id=\"verdict\">Failing<",
                   "<li class=\"failing\">registry failing: 3 of the last 4 calls failed; the last: code -2, "
                   "transport failure: no connection, an HTTP error status or a time-out, ",
                   "<li class=\"degraded\">1 of the 2 results waiting uncollected"});

    // vrexctl status says it first.
    ChildProcess vrexctl;
    const auto out = g.Dir() / "vrexctl-status.out";
    ASSERT_TRUE(vrexctl.Start(VREXCTL_PATH, {"--port", std::to_string(statusPort), "status"}, {}, out));
    const auto exit = vrexctl.Wait(20s);
    ASSERT_TRUE(exit && WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << ReadFile(out);
    const std::string printed = ReadFile(out);
    EXPECT_TRUE(printed.starts_with("health: FAILING\n  - failing: registry failing: 3 of the last 4 calls failed;"))
        << printed;
    EXPECT_NE(printed.find("\n  - degraded: 1 of the 2 results waiting uncollected"), std::string::npos) << printed;
}

TEST(HealthPage, AVpnRefusedIsFailingInBothPrograms) {
    const auto chromium = InstalledProgram("chromium");
    CORVANO_REQUIRE_TOOL(!chromium.empty(), "chromium is not installed (Debian package chromium, scripts/deps.sh)");
    GatewayInstallation g;
    g.SimConfig("accept=someone:else\n");
    const uint16_t statusPort = FreeTcpPort();
    g.StartRegistry();
    g.WriteIni("[VREX]\nTempoControllo=20\nStatusPort=" + std::to_string(statusPort) + "\n");
    ASSERT_TRUE(g.StartGateway({"/t:1"})) << g.GatewayOutput();
    const std::string id = g.SendPlate("AB123CD");
    ASSERT_FALSE(id.empty());
    ASSERT_NE(g.WaitDone(id), 0);
    StatusUntil(statusPort, "\"code\":\"vpn_refused\"");
    const std::string dom = ShowPage(chromium, statusPort, "failing-vpn");
    ExpectIn(dom, {"data-verdict=\"failing\"", "id=\"verdict\">Failing<",
                   "<li class=\"failing\">VPN failing: the last connect was refused with status 7 (Autenthication "
                   "Failed)</li>",
                   "id=\"vpn-state\">down<", "connect refused: status 7 Autenthication Failed"});
    // The registry was never reached: nothing to say of it.
    EXPECT_EQ(dom.find("registry failing"), std::string::npos);

    LunvekInstallation lunvek;
    lunvek.SimConfig("accept=vpnuser:vpnpw\n");
    const uint16_t port = FreeTcpPort(), lunvekStatus = FreeTcpPort();
    WriteFile(lunvek.Dir() / "Lunvek.ini", "[LUNVEK]\nStatusPort=" + std::to_string(lunvekStatus) + "\n");
    ASSERT_TRUE(lunvek.Start({"/p:" + std::to_string(port)}, port));
    ExpectIn(StatusUntil(lunvekStatus, "\"verdict\":\"ok\""),
             {"\"health\":{\"verdict\":\"ok\",\"reasons\":[]}",
              "\"vpn\":{\"state\":\"idle\",\"detail\":\"not connected since the start\""});
    FrameClient client;
    client.Connect("127.0.0.1", port, 5s);
    client.Send(1, 0,
                "<richiestaConnessioneVpn><utenteCisco>vpnuser</utenteCisco><passwordCisco>wrong</passwordCisco>"
                "</richiestaConnessioneVpn>");
    const auto reply = client.Receive(20s);
    ASSERT_TRUE(reply && reply->bStatus == 1);
    const std::string lunvekDom = ShowPage(chromium, lunvekStatus, "lunvek-failing-vpn");
    ExpectIn(lunvekDom, {"<title>Lunvek status</title>", "data-verdict=\"failing\"", "id=\"verdict\">Failing<",
                         "VPN failing: the last CONNECT was refused with status 7 (Autenthication Failed)",
                         "id=\"vpn-state\">down<"});
}

TEST(HealthPage, AServiceThatNoLongerAnswersTurnsTheBoxGrey) {
    const auto chromium = InstalledProgram("chromium");
    CORVANO_REQUIRE_TOOL(!chromium.empty(), "chromium is not installed (Debian package chromium, scripts/deps.sh)");
    GatewayInstallation g;
    const uint16_t statusPort = FreeTcpPort();
    g.WriteIni("[VREX]\nTempoControllo=20\nStatusPort=" + std::to_string(statusPort) + "\n");
    ASSERT_TRUE(g.StartGateway()) << g.GatewayOutput();
    const std::optional<std::string> page = HttpGet(statusPort, "/");
    ASSERT_TRUE(page);
    ASSERT_NE(StatusUntil(statusPort, "\"verdict\":\"ok\"").find("\"verdict\":\"ok\""), std::string::npos);
    g.Gateway().Stop();

    // The page the service served, open in a browser after the service has
    // gone: its /status now fails (a server that has none to give).
    TempDir site;
    WriteFile(site / "index.html", *page);
    const uint16_t port = FreeTcpPort();
    ChildProcess server;
    ASSERT_TRUE(server.Start("/usr/bin/python3",
                             {"-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                              site.path().string()},
                             {}, site / "server.out"));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!HttpGet(port, "/") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(HttpGet(port, "/")) << ReadFile(site / "server.out");

    const std::string dom = ShowPage(chromium, port, "no-answer");
    ExpectIn(dom, {"data-verdict=\"unreachable\"", "class=\"health unreachable\"", "id=\"verdict\">No answer<"});
    EXPECT_TRUE(std::regex_search(dom, std::regex(R"(<li class="unreachable">no answer from the service since \d\d:\d\d:\d\d</li>)")))
        << dom;
    EXPECT_EQ(dom.find(">OK<"), std::string::npos) << dom;
    server.Stop();
}

}  // namespace
}  // namespace corvano::test
