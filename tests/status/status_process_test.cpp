// The status endpoints of the real programs: scraped by a real Prometheus,
// shown in headless Chromium, read by vrexctl, and searched for the personal
// data of the searches sent.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "common/frame_client.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/status/status_tools.h"
#include "tests/vpnlink/lunvek_process.h"
#include "tests/support/required_tool.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

// Command bytes for the first argument of g.Call. A SEND stores searches and answers with an
// identifier. A GET collects one stored result. A TEST gets the fixed connection-test answer.
constexpr uint8_t kSend = 0, kGet = 2, kTest = 4;

// Goes through unsigned char so tolower never gets a negative value. The leak check at the end
// lowers both sides, so "ROSSI" is also caught as "Rossi" or "rossi".
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Polls /status until `needle` appears in it.
bool StatusShows(uint16_t port, const std::string& needle, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The page is read before the deadline is checked, so a limit of 0s still makes exactly one
    // request. The privacy test uses that as a single probe in its own loop.
    for (;;) {
        const auto body = HttpGet(port, "/status");
        if (body && body->find(needle) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // A failed HttpGet (no connection or a non-200 answer) counts as not shown yet, so the
        // poll keeps going.
        std::this_thread::sleep_for(50ms);
    }
}

// A gateway with its status page on a free port and the registry simulator.
class StatusGateway : public ::testing::Test {
protected:
    // The registry simulator starts first and the ini is written before StartGateway, so the
    // gateway comes up with StatusPort already set.
    void Start(const std::vector<std::string>& registryArgs, const std::vector<std::string>& switches) {
        g.StartRegistry(registryArgs);
        g.WriteIni("[VREX]\nTempoControllo=20\nStatusPort=" + std::to_string(statusPort) + "\n");
        ASSERT_TRUE(g.StartGateway(switches)) << g.GatewayOutput();
        // The status page comes up just after the command port.
        ASSERT_TRUE(StatusShows(statusPort, "\"program\":\"VrexWsService\"", 10s)) << g.GatewayOutput();
    }

    GatewayInstallation g;
    // Picked when the fixture is built, so each test knows the port before it writes the ini and
    // before the status page exists.
    uint16_t statusPort = FreeTcpPort();
};

// Four plate searches go through the gateway, and one of them is refused by the registry with code
// 123. Prometheus must then read every counter, gauge and histogram at the value these searches
// imply.
TEST_F(StatusGateway, PrometheusScrapesTheCountersOfTheSearchesSent) {
    // An empty path means prometheus is in none of the three directories InstalledProgram checks.
    const auto prometheus = InstalledProgram("prometheus");
    CORVANO_REQUIRE_TOOL(!prometheus.empty(), "prometheus is not installed (Debian package prometheus, scripts/deps.sh)");
    Start({"--fault", "plate=ER404ZZ errorlist 123 Targa ER404ZZ non presente in archivio"}, {"/t:2"});
    EXPECT_NE(g.GatewayOutput().find("Status page on http://127.0.0.1:" + std::to_string(statusPort) + "/"),
              std::string::npos)
        << g.GatewayOutput();

    PrometheusServer server(statusPort);
    ASSERT_TRUE(server.Start()) << server.Output();

    std::vector<std::string> ids;
    // SendPlate gives the identifier, and an empty one fails the ASSERT below. WaitDone must give
    // 2 for all four, ER404ZZ too, so its refusal shows only in the counters under code 123.
    for (const char* plate : {"AB123CD", "ER404ZZ", "CD456EF", "GH789IJ"}) ids.push_back(g.SendPlate(plate));
    for (const std::string& id : ids) {
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(g.WaitDone(id), 2);
    }

    // Three found at the first attempt, one refused by the registry twice (/t:2).
    const struct {
        const char* query;
        double expected;
    } expectations[] = {
        {"up{job=\"corvano\"}", 1},
        {"sum(corvano_searches_completed_total{kind=\"T\",code=\"ok\"})", 3},
        {"corvano_searches_completed_total{kind=\"T\",code=\"123\"}", 1},
        {"corvano_search_attempts_total", 5},
        {"sum(corvano_registry_call_duration_seconds_count{service=\"dettaglioAutoveicoloComproprietariTrasferimentiRes\"})", 5},
        {"sum(corvano_registry_call_failures_total)", 2},
        {"corvano_frames_read_total{command=\"SEND\"}", 4},
        {"corvano_queue_length{queue=\"output\"}", 4},
        {"corvano_queue_length{queue=\"fast\"}", 0},
        {"corvano_vpn_up", 1},
        {"corvano_database_errors_total", 0},
        {"corvano_build_info{program=\"VrexWsService\"}", 1},
    };
    for (const auto& e : expectations) {
        // QueryUntil retries until the value equals the expected one. Comparing optionals makes a
        // query that never settles, or finds no sample, fail with its text.
        const auto value = server.QueryUntil(e.query, [&](double v) { return v == e.expected; });
        EXPECT_EQ(value, std::optional<double>(e.expected)) << e.query;
    }
    // value_or(0) turns a missing series into 0, which fails the check, so at least one VPN
    // connect with code 1 must have been counted.
    EXPECT_GE(server.Query("corvano_vpn_connects_total{code=\"1\"}").value_or(0), 1);
    // A latency histogram Prometheus can compute a quantile from.
    const auto p90 = server.QueryUntil(
        "histogram_quantile(0.9, sum by (le) (corvano_registry_call_duration_seconds_bucket))",
        [](double v) { return v > 0; });
    ASSERT_TRUE(p90);
    EXPECT_LT(*p90, 60);

    // Collecting a result shows in the next scrapes.
    const auto got = g.Call(kGet, ids[0]);
    // Collecting the first result takes output from 4 to 3 and counts the first GET frame.
    ASSERT_TRUE(got && got->status == 2);
    EXPECT_EQ(server.QueryUntil("corvano_queue_length{queue=\"output\"}", [](double v) { return v == 3; }),
              std::optional<double>(3));
    EXPECT_EQ(server.QueryUntil("corvano_frames_read_total{command=\"GET\"}", [](double v) { return v == 1; }),
              std::optional<double>(1));
}

// A finished failure, a search held in the registry and searches queued behind it. The status
// page, rendered by headless Chromium, must show each of them in its DOM and in a screenshot.
TEST_F(StatusGateway, ChromiumShowsTheQueuesAndTheLastFailure) {
    const auto chromium = InstalledProgram("chromium");
    CORVANO_REQUIRE_TOOL(!chromium.empty(), "chromium is not installed (Debian package chromium, scripts/deps.sh)");
    // ER404ZZ is answered with error 123, and SL000WW is held by the registry for the delay given.
    Start({"--fault", "plate=ER404ZZ errorlist 123 Targa ER404ZZ non presente in archivio", "--fault",
           "plate=SL000WW delay 60000"},
          {"/t:1"});

    // One failure, left uncollected in the output queue.
    const std::string failed = g.SendPlate("ER404ZZ");
    // The failed search's result is not collected, so it stays as the one entry of the output
    // queue.
    ASSERT_EQ(g.WaitDone(failed), 2);
    // One search held in the registry, two more fast ones and a slow one behind it.
    ASSERT_FALSE(g.SendPlate("SL000WW").empty());
    // Waiting until SL000WW is in hand keeps the two fast plates sent next behind it in the fast
    // queue.
    ASSERT_TRUE(StatusShows(statusPort, "\"search_in_hand\":{\"kind\":\"T\""));
    ASSERT_FALSE(g.SendPlate("AB123CD").empty());
    ASSERT_FALSE(g.SendPlate("CD456EF").empty());
    // The slow search goes in its own SEND with a Slow section. Status 2 means it was stored.
    const auto slow = g.Call(kSend, "<Ricerche><Slow>" + g.PlateSearch("GH789IJ") + "</Slow></Ricerche>");
    ASSERT_TRUE(slow && slow->status == 2);
    // Fast is 3: SL000WW in hand and the two behind it. Slow is 1 and output is 1, the uncollected
    // failure.
    ASSERT_TRUE(StatusShows(statusPort, "\"queues\":{\"fast\":3,\"slow\":1,\"output\":1,"));

    const std::string url = "http://127.0.0.1:" + std::to_string(statusPort) + "/";
    std::filesystem::create_directories(STATUS_TEST_OUTPUT);
    const std::filesystem::path png = std::filesystem::path(STATUS_TEST_OUTPUT) / "status-page.png";
    // Removing the old screenshot first means the size and signature checks below see only this
    // run's file.
    std::filesystem::remove(png);
    const ChromiumResult dom = RunChromium(chromium, url, png);
    ASSERT_TRUE(dom.ran) << dom.output;
    const std::string& html = dom.output;
    EXPECT_NE(html.find("data-loaded=\"1\""), std::string::npos) << html;
    // The ids of the page must carry the same counts /status showed above: 3, 1 and 1.
    EXPECT_NE(html.find("id=\"queue-fast\">3<"), std::string::npos) << html;
    EXPECT_NE(html.find("id=\"queue-slow\">1<"), std::string::npos) << html;
    EXPECT_NE(html.find("id=\"queue-output\">1<"), std::string::npos) << html;
    // The search in hand is SL000WW, a plate search (kind T) on its first attempt.
    EXPECT_NE(html.find("kind T, attempt 1"), std::string::npos) << html;
    // The failure row holds kind, code and a fixed description, never the registry's own text.
    EXPECT_NE(html.find("<td>T</td><td>123</td><td>the registry answered with an error of its own</td>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("id=\"vpn-state\">up<"), std::string::npos) << html;
    // The plot of the last hour: the call bars, the failed one in red.
    EXPECT_NE(html.find("class=\"failure-bar\""), std::string::npos) << html;
    // One call and one failure: only ER404ZZ's registry call has finished, while SL000WW is still
    // held and the others wait behind it.
    EXPECT_NE(html.find("1 calls, 1 failed"), std::string::npos) << html;

    const std::string image = ReadFile(png);
    // More than 10000 bytes and the eight-byte PNG signature, so the file is a real image and not
    // an empty or error output.
    ASSERT_GT(image.size(), 10000u) << png;
    EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::cout << "screenshot of the status page: " << png.string() << "\n";

    // The held call fails at once when the registry goes.
    g.StopRegistry();
}

// Plate searches, a person search and a password change carry plates, user names, passwords, a
// name and a birth date. None of them may appear in any response of /, /metrics or /status, or in
// vrexctl's output, while the searches run or after.
TEST_F(StatusGateway, NoPlateNameOrPasswordInAnyResponse) {
    // The simulator accepts only this VPN account, so the pair vpnWrongUser/WrongVpnPw-66 is
    // refused with code 7.
    g.SimConfig("accept=vpnPrivUser:VpnPw-55\n");
    Start({"--account", "privuser:Pw-Secret-77", "--account", "personuser:Pers-Pw-88", "--fault",
           "plate=PR1V4TE errorlist 123 Targa AB123CD intestata a ROSSI MARIO RSSMRA80A01H501U nato il 1980-01-01",
           "--fault",
           "account=personuser fault 321 Nessun risultato per ROSSIGNIOLO MARIABELLA", "--fault",
           "plate=PR3SLOW delay 1500"},
          {"/t:1"});
    // The registry simulator's address, used as both web-service URLs in every search's
    // credentials.
    const std::string url = "http://127.0.0.1:" + std::to_string(g.RegistryPort()) + "/";
    const auto credentials = [&](const std::string& user, const std::string& password, const std::string& vpnUser,
                                 const std::string& vpnPassword) {
        return "<DataRichiesta>01/01/2099</DataRichiesta><Credenziali><Utente>" + user + "</Utente><PasswordUtente>" +
               password + "</PasswordUtente><UtenteCisco>" + vpnUser + "</UtenteCisco><PasswordCisco>" + vpnPassword +
               "</PasswordCisco><NomeConnessione>vpn.host</NomeConnessione><UrlWebService>" + url +
               "</UrlWebService><UrlWebServiceCambioPassword>" + url + "</UrlWebServiceCambioPassword></Credenziali>";
    };
    // Defaults to the accepted VPN account. Only PR2V4TE overrides it.
    const auto plate = [&](const std::string& numero, const std::string& vpnUser = "vpnPrivUser",
                           const std::string& vpnPassword = "VpnPw-55") {
        return "<Ricerca>" + credentials("privuser", "Pw-Secret-77", vpnUser, vpnPassword) +
               "<TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"" + numero + "\" stato=\"I\"/></Ricerca>";
    };
    const std::string person = "<Ricerca>" + credentials("personuser", "Pers-Pw-88", "vpnPrivUser", "VpnPw-55") +
                               "<TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"Rossigniolo\" Nome=\"Mariabella\" "
                               "DataNascita=\"31/12/1970\" SiglaProvinciaNascita=\"FC\" ComuneNascita=\"Forli\"/>"
                               "</Ricerca>";
    const std::string passwordChange = "<Ricerca>" + credentials("privuser", "Pw-Secret-77", "vpnPrivUser", "VpnPw-55") +
                                       "<TipoRicerca tipo=\"P\"/><CambioPassword><nuovaPassword>NewPw-Q9x</nuovaPassword>"
                                       "<confermaPassword>NewPw-Q9x</confermaPassword></CambioPassword></Ricerca>";
    // The refused VPN login first: once the VPN is up, later searches find it up.
    const std::string document = "<Ricerche><Fast>" + plate("PR2V4TE", "vpnWrongUser", "WrongVpnPw-66") +
                                 plate("PR3SLOW") + plate("PR1V4TE") + person + "</Fast><Slow>" +
                                 plate("PR4OKAY") + passwordChange + "</Slow></Ricerche>";
    // Six searches in one SEND, four Fast and two Slow, so "output":6 means every one has
    // finished.
    const auto sent = g.Call(kSend, document);
    ASSERT_TRUE(sent && sent->status == 2);

    // Every path, read again and again while the searches run and after.
    std::vector<std::string> responses;
    // Each call appends three bodies in the order /, /metrics, /status. An ASSERT here leaves only
    // the lambda.
    const auto readAll = [&] {
        for (const char* path : {"/", "/metrics", "/status"}) {
            const auto body = HttpGet(statusPort, path);
            ASSERT_TRUE(body) << path;
            responses.push_back(*body);
        }
    };
    bool sawInHand = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // With a limit of 0s, StatusShows makes one request per round. The loop runs until all six are
    // in the output queue or 60 s pass.
    while (std::chrono::steady_clock::now() < deadline && !StatusShows(statusPort, "\"output\":6", 0s)) {
        readAll();
        // back() is the /status body, the last one readAll appended.
        sawInHand = sawInHand || responses.back().find("\"search_in_hand\":{") != std::string::npos;
        std::this_thread::sleep_for(50ms);
    }
    // One more read after the searches end, so the checks below also cover the final state.
    readAll();
    EXPECT_TRUE(sawInHand);
    ASSERT_NE(responses.back().find("\"output\":6"), std::string::npos) << responses.back();
    // The plain and the --json output of vrexctl status are appended after the last readAll.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"status"}, {"status", "--json"}}) {
        ChildProcess vrexctl;
        std::vector<std::string> all{"--port", std::to_string(statusPort)};
        all.insert(all.end(), args.begin(), args.end());
        const auto out = g.Dir() / "vrexctl.out";
        std::filesystem::remove(out);
        // The output goes to a file so it can be appended to responses and shown when the exit
        // code is not 0.
        ASSERT_TRUE(vrexctl.Start(VREXCTL_PATH, all, {}, out));
        const auto status = vrexctl.Wait(20s);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << ReadFile(out);
        responses.push_back(ReadFile(out));
    }

    // The failures are there, by their code and a fixed description; their
    // texts are in the daily log only.
    const std::string& last = responses[responses.size() - 3];
    // responses[size - 3] is the final /status, because the two vrexctl outputs follow it.
    EXPECT_NE(last.find("\"code\":\"123\",\"text\":\"the registry answered with an error of its own\""),
              std::string::npos)
        << last;
    EXPECT_NE(last.find("\"code\":\"321\",\"text\":\"the registry answered with a SOAP fault\""), std::string::npos)
        << last;
    // Code 7 comes from PR2V4TE, sent first with the wrong VPN account.
    EXPECT_NE(last.find("\"code\":\"7\",\"text\":\"the VPN connect was refused\""), std::string::npos) << last;
    const std::string log = g.DailyLog();
    // The registry's text with personal data reaches the daily log, and the loop below proves it
    // reaches no response.
    EXPECT_NE(log.find("Targa AB123CD intestata a ROSSI MARIO RSSMRA80A01H501U nato il 1980-01-01"), std::string::npos);
    // responses[size - 2] is the plain vrexctl output, which lists the queues.
    EXPECT_NE(responses[responses.size() - 2].find("queues:"), std::string::npos) << responses[responses.size() - 2];

    // Each secret is searched in every collected response, ignoring case. The birth date is
    // checked in both of its forms.
    for (const char* secret : {"PR1V4TE", "PR2V4TE", "PR3SLOW", "PR4OKAY", "privuser", "Pw-Secret-77", "personuser",
                               "Pers-Pw-88", "Rossigniolo", "Mariabella", "vpnPrivUser", "VpnPw-55", "vpnWrongUser",
                               "WrongVpnPw-66", "NewPw-Q9x", "31/12/1970", "1970-12-31", "AB123CD", "ROSSI",
                               "RSSMRA80A01H501U", "1980-01-01", "intestata", "Nessun risultato"}) {
        for (const std::string& r : responses)
            ASSERT_EQ(Lower(r).find(Lower(secret)), std::string::npos) << secret << " in:\n" << r;
    }
}

// StatusPort equal to the command port: the status page stays off, the gateway still answers a
// TEST, and it says why in its output and in the daily log.
TEST_F(StatusGateway, StaysOffOnTheCommandPortAndTheGatewayServes) {
    g.StartRegistry();
    g.WriteIni("[VREX]\nTempoControllo=20\nStatusPort=" + std::to_string(g.Port()) + "\n");
    ASSERT_TRUE(g.StartGateway()) << g.GatewayOutput();
    const auto reply = g.Call(kTest, "");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "RISPOSTA AL TEST DI CONNESSIONE");
    EXPECT_NE(g.GatewayOutput().find("Status page off: VrexWsService.ini [VREX] StatusPort=" +
                                     std::to_string(g.Port()) + " is the command port"),
              std::string::npos)
        << g.GatewayOutput();
    EXPECT_NE(g.DailyLog().find("Status page off"), std::string::npos);
}

// The status line of a GET of /metrics whose Host header is `host`.
std::string StatusLineFor(uint16_t port, const std::string& host) {
    // A raw socket sends the Host header exactly as given and reads the status line. HttpGet can
    // do neither, and it turns every non-200 answer into nullopt.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            // Reads until the server closes, which the Connection: close header asks for.
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // With nothing received, find gives npos and the whole empty reply comes back, so the caller
    // sees "".
    return reply.substr(0, reply.find("\r\n"));
}

// A Prometheus that scrapes the endpoint by a host name gets its page once
// the operator names that host in StatusHostNames; other names still get 421.
TEST_F(StatusGateway, AScrapeByAHostNameTheSettingsNameIsServed) {
    g.StartRegistry();
    g.WriteIni("[VREX]\nTempoControllo=20\nStatusPort=" + std::to_string(statusPort) +
               "\nStatusHostNames=gw-01.monitor.example, gw-01\n");
    ASSERT_TRUE(g.StartGateway()) << g.GatewayOutput();
    ASSERT_TRUE(StatusShows(statusPort, "\"program\":\"VrexWsService\"", 10s)) << g.GatewayOutput();
    const std::string port = std::to_string(statusPort);
    EXPECT_EQ(StatusLineFor(statusPort, "gw-01.monitor.example:" + port), "HTTP/1.1 200 OK");
    EXPECT_EQ(StatusLineFor(statusPort, "GW-01"), "HTTP/1.1 200 OK");
    EXPECT_EQ(StatusLineFor(statusPort, "127.0.0.1:" + port), "HTTP/1.1 200 OK");
    EXPECT_EQ(StatusLineFor(statusPort, "evil.example:" + port), "HTTP/1.1 421 Misdirected Request");
    EXPECT_EQ(StatusLineFor(statusPort, "gw-01.monitor.example.evil:" + port), "HTTP/1.1 421 Misdirected Request");
}

TEST(VrexctlStatus, SaysWhyThereIsNoStatus) {
    TempDir dir;
    // The copy sits in dir, where each case writes VrexWsService.ini or leaves it out.
    std::filesystem::copy_file(VREXCTL_PATH, dir / "vrexctl");
    const uint16_t unused = FreeTcpPort();
    struct Case {
        std::string ini;  // "" for none
        int exitCode;
        std::string message;
    };
    // No ini gives exit 1. A StatusPort equal to the command port 1518 also gives exit 1. A free
    // port where nothing listens gives exit 2.
    const Case cases[] = {
        {"", 1, "the status page's port is not known: give --port, or set StatusPort in [VREX] of"},
        {"[VREX]\nStatusPort=1518\n", 1, "StatusPort=1518 is the command port"},
        {"[VREX]\nStatusPort=" + std::to_string(unused) + "\n", 2,
         "no status page at 127.0.0.1:" + std::to_string(unused)},
    };
    for (const Case& c : cases) {
        // Removed every round, so a case with an empty ini really has no file.
        std::filesystem::remove(dir / "VrexWsService.ini");
        if (!c.ini.empty()) WriteFile(dir / "VrexWsService.ini", c.ini);
        ChildProcess vrexctl;
        std::filesystem::remove(dir / "out.txt");
        ASSERT_TRUE(vrexctl.Start(dir / "vrexctl", {"status"}, {}, dir / "out.txt"));
        const auto status = vrexctl.Wait(20s);
        ASSERT_TRUE(status && WIFEXITED(*status)) << c.ini;
        EXPECT_EQ(WEXITSTATUS(*status), c.exitCode) << c.ini;
        EXPECT_NE(ReadFile(dir / "out.txt").find(c.message), std::string::npos) << ReadFile(dir / "out.txt");
    }
}

// The endpoint on IPv6 answers only requests that name it [::1]:PORT;
// vrexctl names it so.
TEST(VrexctlStatus, ReadsAnEndpointOnIpv6) {
    GatewayInstallation g;
    const uint16_t statusPort = FreeTcpPort();
    g.StartRegistry();
    // StatusBindAddress=::1 puts the status page on IPv6 loopback only.
    g.WriteIni("[VREX]\nTempoControllo=20\nStatusPort=" + std::to_string(statusPort) + "\nStatusBindAddress=::1\n");
    ASSERT_TRUE(g.StartGateway()) << g.GatewayOutput();
    ASSERT_NE(g.GatewayOutput().find("Status page on http://[::1]:" + std::to_string(statusPort) + "/"),
              std::string::npos)
        << g.GatewayOutput();
    ChildProcess vrexctl;
    const auto out = g.Dir() / "vrexctl.out";
    // --host ::1 makes vrexctl reach the endpoint by the name it accepts.
    ASSERT_TRUE(vrexctl.Start(VREXCTL_PATH, {"--host", "::1", "--port", std::to_string(statusPort), "status"}, {}, out));
    const auto status = vrexctl.Wait(20s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << ReadFile(out);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << ReadFile(out);
    EXPECT_TRUE(ReadFile(out).starts_with("health: OK\n")) << ReadFile(out);
}

// Lunvek's own status page counts one accepted and one refused CONNECT and one STOP. It reports
// the VPN idle after the STOP and healthy, with neither VPN credential in /metrics or /status.
TEST(LunvekStatus, CountsConnectsAndStopsAndTheBridge) {
    LunvekInstallation lunvek;
    lunvek.SimConfig("accept=vpnuser:vpnpw\n");
    lunvek.SetVpnWait("200,4");
    const uint16_t port = FreeTcpPort(), statusPort = FreeTcpPort();
    WriteFile(lunvek.Dir() / "Lunvek.ini", "[LUNVEK]\nStatusPort=" + std::to_string(statusPort) + "\n");
    ASSERT_TRUE(lunvek.Start({"/p:" + std::to_string(port)}, port));
    // Its status page comes up just after the command port.
    for (int i = 0; i < 200 && !HttpGet(statusPort, "/status"); ++i) std::this_thread::sleep_for(50ms);
    // A new connection per frame. Gives the reply's status byte, or -1 when no reply arrives
    // within 10 s.
    const auto call = [&](uint8_t command, const std::string& text) {
        FrameClient client;
        client.Connect("127.0.0.1", port, 5s);
        client.Send(command, 0, text);
        const auto reply = client.Receive(10s);
        return reply ? int(reply->bStatus) : -1;
    };
    const auto request = [](const char* user, const char* password) {
        return std::string("<richiestaConnessioneVpn><utenteCisco>") + user + "</utenteCisco><passwordCisco>" +
               password + "</passwordCisco></richiestaConnessioneVpn>";
    };
    // Command 1 is counted as CONNECT and command 2 as STOP: one accepted (2), one refused (1,
    // code 7), one STOP (2).
    EXPECT_EQ(call(1, request("vpnuser", "vpnpw")), 2);
    EXPECT_EQ(call(1, request("vpnuser", "wrong-Pw-1")), 1);
    EXPECT_EQ(call(2, ""), 2);

    const auto metrics = HttpGet(statusPort, "/metrics");
    ASSERT_TRUE(metrics);
    for (const char* line : {"lunvek_connects_total{code=\"1\"} 1\n", "lunvek_connects_total{code=\"7\"} 1\n",
                             "lunvek_stops_total 1\n", "lunvek_vpn_connections 1\n", "lunvek_bridge_loaded 1\n",
                             "corvano_frames_read_total{command=\"CONNECT\"} 2\n",
                             "corvano_frames_read_total{command=\"STOP\"} 1\n",
                             "corvano_build_info{program=\"Lunvek\",version="})
        EXPECT_NE(metrics->find(line), std::string::npos) << line << " in\n" << *metrics;
    const auto status = HttpGet(statusPort, "/status");
    ASSERT_TRUE(status);
    // After the STOP the state is idle, and connections still counts the one accepted connect.
    EXPECT_NE(status->find("\"vpn\":{\"state\":\"idle\",\"detail\":\"stopped by a STOP command\",\"connections\":1,"
                           "\"bridge_loaded\":true"),
              std::string::npos)
        << *status;
    // A STOP is no failure: the refused CONNECT before it is past.
    EXPECT_NE(status->find("\"health\":{\"verdict\":\"ok\",\"reasons\":[]}"), std::string::npos) << *status;
    for (const std::string& body : {*metrics, *status}) {
        EXPECT_EQ(body.find("vpnuser"), std::string::npos);
        EXPECT_EQ(body.find("wrong-Pw-1"), std::string::npos);
    }
    const auto page = HttpGet(statusPort, "/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("<title>Lunvek</title>"), std::string::npos);
}

}  // namespace
}  // namespace corvano::test
