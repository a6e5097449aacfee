// The pieces of the status endpoint on their own: its settings, the HTTP
// server and the Host it answers, the exposition format, and what becomes
// of failure texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include <httplib.h>
#include <pugixml.hpp>

#include "common/gateway_metrics.h"
#include "common/json_text.h"
#include "common/metrics.h"
#include "common/status_endpoint.h"
#include "common/status_host_check.h"
#include "gateway/core/gateway_health.h"
#include "gateway/core/status_hooks.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {
namespace {

// Each case writes its own ini text and reads section VREX with 1518 as the command port. A value
// that is rejected leaves the port empty and puts a problem that names the file and section. The
// bind address read is still reported: "localhost" comes back as given, even though it is refused
// as not numeric.
TEST(StatusEndpointSettings, PortAndAddressFromTheIni) {
    struct Case {
        const char* ini;
        std::optional<uint16_t> port;
        const char* address;
        const char* problem;  // part of the problem text, "" for none
    };
    // The cases cover a missing key, an empty value, blanks around the number, both address
    // families, the command port, 0 and 65536 at each end of the range, non-digits, a sign, a
    // wrong section, and host name lists with an empty entry or a port.
    const Case cases[] = {
        {"[VREX]\nTempoControllo=20\n", std::nullopt, "127.0.0.1", ""},
        {"[VREX]\nStatusPort=\n", std::nullopt, "127.0.0.1", ""},
        {"[VREX]\nStatusPort= 8518 \n", 8518, "127.0.0.1", ""},
        {"[VREX]\nStatusPort=8518\nStatusBindAddress=0.0.0.0\n", 8518, "0.0.0.0", ""},
        {"[VREX]\nStatusPort=8518\nStatusBindAddress=::1\n", 8518, "::1", ""},
        {"[VREX]\nStatusPort=1518\n", std::nullopt, "127.0.0.1", "is the command port"},
        {"[VREX]\nStatusPort=0\n", std::nullopt, "127.0.0.1", "not a port number"},
        {"[VREX]\nStatusPort=65536\n", std::nullopt, "127.0.0.1", "not a port number"},
        {"[VREX]\nStatusPort=85x18\n", std::nullopt, "127.0.0.1", "not a port number"},
        {"[VREX]\nStatusPort=-1\n", std::nullopt, "127.0.0.1", "not a port number"},
        {"[VREX]\nStatusPort=8518\nStatusBindAddress=localhost\n", std::nullopt, "localhost", "not a numeric"},
        {"[OTHER]\nStatusPort=8518\n", std::nullopt, "127.0.0.1", ""},
        {"[VREX]\nStatusPort=8518\nStatusHostNames=monitor.example, gw-01\n", 8518, "127.0.0.1", ""},
        {"[VREX]\nStatusPort=8518\nStatusHostNames=monitor.example,,gw\n", std::nullopt, "127.0.0.1",
         "StatusHostNames"},
        {"[VREX]\nStatusPort=8518\nStatusHostNames=monitor.example:8518\n", std::nullopt, "127.0.0.1",
         "StatusHostNames"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The same path is rewritten for every case, so each read sees only that case's text.
        WriteFile(dir / "VrexWsService.ini", c.ini);
        const StatusEndpointSettings s = ReadStatusEndpointSettings(dir / "VrexWsService.ini", "VREX", 1518);
        SCOPED_TRACE(c.ini);
        EXPECT_EQ(s.port, c.port);
        // Only the gw-01 case has a valid name list. Its expected entries show that the blank
        // after the comma is trimmed away.
        if (std::string_view(c.ini).find("gw-01") != std::string_view::npos) {
            EXPECT_EQ(s.hostNames, (std::vector<std::string>{"monitor.example", "gw-01"}));
        }
        EXPECT_EQ(s.bindAddress, c.address);
        // An empty expected problem means the read must leave problem empty. Otherwise the text
        // must hold the fragment and the file and section it came from.
        if (*c.problem) {
            EXPECT_NE(s.problem.find(c.problem), std::string::npos) << s.problem;
            EXPECT_NE(s.problem.find("VrexWsService.ini [VREX]"), std::string::npos) << s.problem;
        } else {
            EXPECT_EQ(s.problem, "");
        }
    }
}

// The endpoint takes a metrics callback, a status callback and a fixed page. Each of the three
// paths is checked for its body and content type, and the page for a CSP that allows nothing by
// default.
TEST(StatusEndpoint, ServesThreePathsAndNothingElse) {
    const uint16_t port = FreeTcpPort();
    StatusEndpoint endpoint("127.0.0.1", port,
                            {[] { return std::string("m 1\n"); }, [] { return std::string("{\"a\":1}"); },
                             std::string("<html>page</html>")});
    EXPECT_EQ(endpoint.Url(), "http://127.0.0.1:" + std::to_string(port) + "/");
    httplib::Client client("127.0.0.1", port);
    const auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_EQ(metrics->body, "m 1\n");
    EXPECT_EQ(metrics->get_header_value("Content-Type"), PrometheusText::kContentType);
    const auto status = client.Get("/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->body, "{\"a\":1}");
    EXPECT_EQ(status->get_header_value("Content-Type"), "application/json; charset=utf-8");
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "<html>page</html>");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    // "/status/x" shows the paths match exactly, not by prefix. The dot-dot path shows that no
    // file under the server is reached.
    for (const char* path : {"/other", "/status/x", "/../etc/passwd"}) {
        const auto other = client.Get(path);
        ASSERT_TRUE(other) << path;
        EXPECT_EQ(other->status, 404) << path;
    }
    // Only GET is served: a POST to a real path must not succeed.
    const auto post = client.Post("/status", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_NE(post->status, 200);
}

// The first endpoint holds the port. A second one on it must throw, with address:port in the
// message, while StartStatusEndpoint must swallow the same failure, print "Status page off" and
// return nullptr.
TEST(StatusEndpoint, APortInUseIsReportedAndTheServiceGoesOn) {
    const uint16_t port = FreeTcpPort();
    StatusEndpoint first("127.0.0.1", port, {[] { return std::string(); }, [] { return std::string(); }, ""});
    try {
        StatusEndpoint second("127.0.0.1", port, {[] { return std::string(); }, [] { return std::string(); }, ""});
        FAIL() << "a second endpoint on the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
    }
    StatusEndpointSettings settings;
    settings.port = port;
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartStatusEndpoint(settings, {[] { return std::string(); }, [] { return std::string(); }, ""}, false),
              nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Status page off"), std::string::npos);
    // With no port and a settings problem, the problem text itself is what reaches stderr, and no
    // endpoint is made.
    settings.port.reset();
    settings.problem = "VrexWsService.ini [VREX] StatusPort=1518 is the command port";
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartStatusEndpoint(settings, {[] { return std::string(); }, [] { return std::string(); }, ""}, false),
              nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("StatusPort=1518 is the command port"), std::string::npos);
}

TEST(PrometheusText, LabelsEscapedAndHistogramCumulative) {
    Histogram h({0.1, 1});
    for (double s : {0.05, 0.1, 0.5, 3.0, -1.0}) h.Observe(s);
    PrometheusText out;
    out.Family("x_seconds", "histogram", "Help.");
    out.HistogramSamples("x_seconds", {{"service", "a\"b\\c\nd"}}, h.Read());
    const std::string expected =
        "# HELP x_seconds Help.\n"
        "# TYPE x_seconds histogram\n"
        "x_seconds_bucket{service=\"a\\\"b\\\\c\\nd\",le=\"0.1\"} 3\n"
        "x_seconds_bucket{service=\"a\\\"b\\\\c\\nd\",le=\"1\"} 4\n"
        "x_seconds_bucket{service=\"a\\\"b\\\\c\\nd\",le=\"+Inf\"} 5\n"
        "x_seconds_sum{service=\"a\\\"b\\\\c\\nd\"} 3.65\n"
        "x_seconds_count{service=\"a\\\"b\\\\c\\nd\"} 5\n";
    EXPECT_EQ(out.str(), expected);
}

// The codes run from 100 to kMaxOutcomes+104. The first kMaxOutcomes codes get their own rows, and
// the five beyond them fall under code "other".
TEST(GatewayMetrics, OutcomesBeyondTheLimitCountAsOtherAndFailuresKeepTheLastTen) {
    GatewayMetrics m;
    for (std::size_t i = 0; i < GatewayMetrics::kMaxOutcomes + 5; ++i) m.SearchCompleted("T", std::to_string(i + 100));
    PrometheusText out;
    m.WritePrometheus(out);
    EXPECT_NE(out.str().find("corvano_searches_completed_total{kind=\"T\",code=\"other\"} 5"), std::string::npos);
    JsonObject json;
    m.WriteJson(json);
    const std::string text = json.str();
    std::size_t failures = 0;
    // Every code here starts with "1", so each listed failure and each outcome row matches once,
    // while the "other" row does not. The search restarts one character on.
    for (auto at = text.find("\"code\":\"1"); at != std::string::npos; at = text.find("\"code\":\"1", at + 1))
        ++failures;
    // Ten failures listed, plus the outcome table's 64 rows.
    EXPECT_EQ(failures, GatewayMetrics::kLastFailures + GatewayMetrics::kMaxOutcomes);
}

// A failure is listed with its code and a description chosen from what
// happened to the search, whatever its Esito says.
TEST(GatewayMetrics, AFailureIsDescribedByWhatHappenedNeverByItsText) {
    // Each case is a sequence of events between SearchTaken and SearchCompleted, plus the code
    // passed at completion and the description expected for it.
    struct Case {
        const char* name;
        std::function<void(GatewayMetrics&)> run;  // between taking and completing the search
        const char* code;
        const char* description;
    };
    using std::chrono::milliseconds;
    // "empty answer" and "no call" share code 0. Only whether a registry call happened tells them
    // apart. "exception" is chosen by the code string alone, with no events.
    const Case cases[] = {
        {"vpn refused", [](GatewayMetrics& m) { m.VpnConnect(7); }, "7", "the VPN connect was refused"},
        {"transport",
         [](GatewayMetrics& m) {
             // The accepted connect (status 1) comes first, so the description comes from the
             // registry's transport failure, not from the VPN.
             m.VpnConnect(1);
             m.RegistryCall("s", milliseconds(5), RegistryOutcome::Transport, -2);
         },
         "-2", "transport failure: no connection, an HTTP error status or a time-out"},
        {"error list, after a fault",
         [](GatewayMetrics& m) {
             // A fault followed by an error list: the last call's outcome decides the description.
             m.RegistryCall("s", milliseconds(5), RegistryOutcome::Fault, 500);
             m.RegistryCall("s", milliseconds(5), RegistryOutcome::RegistryError, 123);
         },
         "123", "the registry answered with an error of its own"},
        {"empty answer", [](GatewayMetrics& m) { m.RegistryCall("s", milliseconds(5), RegistryOutcome::Ok); }, "0",
         "the registry's answer held no result"},
        {"no call", [](GatewayMetrics&) {}, "0", "no registry call made: the search lacks a value its kind needs"},
        {"exception", [](GatewayMetrics&) {}, "exception", "error while running the search"},
    };
    // Fresh metrics each time, so no earlier case's failures show. The expected fragment ends with
    // "}", so the description must be the failure entry's last field.
    for (const Case& c : cases) {
        GatewayMetrics m;
        m.SearchTaken("T");
        c.run(m);
        m.SearchCompleted("T", c.code);
        m.SearchReleased();
        JsonObject json;
        m.WriteJson(json);
        EXPECT_NE(json.str().find("\"code\":\"" + std::string(c.code) + "\",\"text\":\"" + c.description + "\"}"),
                  std::string::npos)
            << c.name << "\n"
            << json.str();
    }
}

// The VPN card: idle before any connect and after the idle timer, down while
// the last connect is refused (an idle stop after it does not hide that).
TEST(GatewayMetrics, TheVpnIsIdleUnlessItsLastConnectWasRefused) {
    // The JSON state and detail, and the Prometheus gauge value, are expected after each event
    // sequence.
    struct Case {
        const char* name;
        std::vector<int> events;  // a status for a connect, 0 for an idle stop
        const char* state;
        const char* detail;
        const char* up;  // corvano_vpn_up
    };
    // In these cases status 1 is an accepted connect and any other non-zero status is a refusal.
    // The gauge is -1 before any connect and 0 once one has happened without being up. A later
    // accepted connect clears a refusal.
    const Case cases[] = {
        {"start", {}, "idle", "not connected since the start", "-1"},
        {"idle stop at start", {0}, "idle", "not connected since the start", "-1"},
        {"connected", {0, 1}, "up", "connected", "1"},
        {"idle after up", {1, 0}, "idle", "stopped by the idle timer", "0"},
        {"refused", {1, 0, 7}, "down", "connect refused: status 7 Autenthication Failed", "0"},
        {"refused, then idle", {7, 0}, "down", "connect refused: status 7 Autenthication Failed", "0"},
        {"refused, then up", {8, 1}, "up", "connected", "1"},
    };
    for (const Case& c : cases) {
        GatewayMetrics m;
        // Zero means an idle stop, anything else a connect with that status.
        for (int e : c.events) e ? m.VpnConnect(e) : m.VpnDown();
        JsonObject json;
        m.WriteJson(json);
        EXPECT_NE(json.str().find("\"vpn\":{\"state\":\"" + std::string(c.state) + "\",\"detail\":\"" + c.detail + "\""),
                  std::string::npos)
            << c.name << "\n"
            << json.str();
        PrometheusText text;
        m.WritePrometheus(text);
        // The newlines on both sides keep a longer metric name that starts the same way from
        // matching.
        EXPECT_NE(text.str().find("\ncorvano_vpn_up " + std::string(c.up) + "\n"), std::string::npos) << c.name;
    }
}

// The gateway's verdict, state by state, with each threshold's both sides.
TEST(GatewayHealth, VerdictAndReasonsFromTheFacts) {
    using namespace std::chrono_literals;
    using Call = GatewayMetrics::Facts::Call;
    // One instant is used for building the facts and judging them, so the ages in the expected
    // texts (1m, 5m, 16m) come out exact.
    const auto now = GatewayMetrics::Clock::now();
    // Builds one call per outcome, all aged 60 s by default, with code 0 for Ok and -2 for
    // anything else.
    const auto calls = [&](std::initializer_list<RegistryOutcome> outcomes, std::chrono::seconds age = 60s) {
        std::vector<Call> out;
        for (RegistryOutcome o : outcomes) out.push_back({now - age, o, o == RegistryOutcome::Ok ? 0 : -2});
        return out;
    };
    // Short names keep the case table readable: Transport fails, Ok succeeds, and RegistryError is
    // an answer from the registry.
    constexpr auto T = RegistryOutcome::Transport, K = RegistryOutcome::Ok, E = RegistryOutcome::RegistryError;
    struct Case {
        const char* name;
        GatewayMetrics::Facts facts;
        TMyServiceThread2::QueueCounts queues;
        const char* verdict;
        const char* reason;  // the first reason's text, or part of it; "" for none
    };
    // Facts holding only recent calls; everything else keeps its default.
    const auto facts = [](std::vector<Call> recent) {
        GatewayMetrics::Facts f;
        f.recentCalls = std::move(recent);
        return f;
    };
    // A refused VPN: status 7, refused twice in a row.
    GatewayMetrics::Facts refused;
    refused.vpn = GatewayMetrics::VpnPhase::Refused;
    refused.vpnCode = 7;
    refused.vpnRefusedInARow = 2;
    GatewayMetrics::Facts idle;
    idle.vpn = GatewayMetrics::VpnPhase::Idle;
    // Both have two database errors in the last hour. Only the age of the last one differs, 5
    // against 30 minutes.
    GatewayMetrics::Facts recentDb, olderDb;
    recentDb.databaseErrorsLastHour = olderDb.databaseErrorsLastHour = 2;
    recentDb.lastDatabaseError = now - 5min;
    olderDb.lastDatabaseError = now - 30min;
    const TMyServiceThread2::QueueCounts empty{};
    // One search pending in the fast queue since age ago.
    const auto pending = [&](std::chrono::minutes age) {
        TMyServiceThread2::QueueCounts q{};
        q.fast = 1;
        q.oldestPendingSince = now - age;
        return q;
    };
    // Five results waiting uncollected, two of them near the purge.
    TMyServiceThread2::QueueCounts nearPurge{};
    nearPurge.output = 5;
    nearPurge.outputNearPurge = 2;
    // Each threshold is tested on both sides. Calls: one failure is degraded; three failures out
    // of three or six, the last failed, is failing; three of seven is degraded, and so is three of
    // four ending in success. Error lists and failures over an hour old count for nothing.
    // Database: 5 minutes is failing, 30 is degraded. Pending: 14 minutes is ok, 16 is degraded
    // and 61 is failing.
    const Case cases[] = {
        {"nothing", {}, empty, "ok", ""},
        {"one call failed", facts(calls({T})), empty, "degraded",
         "registry calls failing: 1 of the last 1 calls failed; the last: code -2, transport failure: no connection, "
         "an HTTP error status or a time-out, 1m ago"},
        {"three of three", facts(calls({T, T, T})), empty, "failing", "registry failing: 3 of the last 3 calls failed"},
        {"three of six, the last failed", facts(calls({K, K, K, T, T, T})), empty, "failing",
         "registry failing: 3 of the last 6 calls failed"},
        {"three of seven", facts(calls({K, K, K, K, T, T, T})), empty, "degraded", "3 of the last 7 calls failed"},
        {"recovering", facts(calls({T, T, T, K})), empty, "degraded", "3 of the last 4 calls failed"},
        {"error lists are answers", facts(calls({E, E, E, E})), empty, "ok", ""},
        {"failures over an hour old", facts(calls({T, T, T}, 61min)), empty, "ok", ""},
        {"vpn refused", refused, empty, "failing",
         "VPN failing: the last connect was refused with status 7 (Autenthication Failed), 2 refused in a row"},
        {"vpn idle", idle, empty, "ok", ""},
        {"database error 5 min ago", recentDb, empty, "failing",
         "database errors: 2 in the last hour, the last 5m ago (errori.log says what)"},
        {"database error 30 min ago", olderDb, empty, "degraded", "database errors: 2 in the last hour, the last 30m ago"},
        {"pending 14 min", {}, pending(14min), "ok", ""},
        {"pending 16 min", {}, pending(16min), "degraded", "the oldest pending search has waited 16m (more than 15m)"},
        {"pending 61 min", {}, pending(61min), "failing", "the oldest pending search has waited 1h 1m (more than 1h)"},
        {"near the purge", {}, nearPurge, "degraded",
         "2 of the 5 results waiting uncollected are dropped within a day (request date 3 days ago or more)"},
    };
    // A non-empty reason must appear inside the first reason's text. An empty one means there must
    // be no reasons at all, and the JSON is shown when there are.
    for (const Case& c : cases) {
        const HealthVerdict v = GatewayHealth(c.facts, c.queues, now);
        EXPECT_EQ(HealthWord(v.Level()), c.verdict) << c.name;
        if (*c.reason) {
            ASSERT_FALSE(v.Reasons().empty()) << c.name;
            EXPECT_NE(v.Reasons().front().text.find(c.reason), std::string::npos) << c.name << ": " << v.Reasons().front().text;
        } else {
            EXPECT_TRUE(v.Reasons().empty()) << c.name << ": " << v.Json();
        }
    }
    // Several at once: the worst first, the verdict the worst.
    GatewayMetrics::Facts both = refused;
    // A refused VPN (failing), one transport failure (degraded) and results near the purge
    // (degraded) give three reasons, and the failing one comes first.
    both.recentCalls = calls({T});
    const HealthVerdict v = GatewayHealth(both, nearPurge, now);
    EXPECT_EQ(v.Level(), HealthLevel::Failing);
    ASSERT_EQ(v.Reasons().size(), 3u);
    EXPECT_EQ(v.Reasons()[0].code, "vpn_refused");
    EXPECT_TRUE(v.Json().starts_with("{\"verdict\":\"failing\",\"reasons\":[{\"level\":\"failing\",\"code\":\"vpn_refused\""))
        << v.Json();
}

// The outcome text of a search never reaches the status: only its code.
TEST(StatusHooks, TheEsitoTextIsNotKept) {
    // A search of kind T whose Esito has state 2. Its text is filled in below.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        "<Ricerca id=\"{ID}\" stato=\"1\"><TipoRicerca tipo=\"T\"/><Targa tipo=\"A\" numero=\"AB123CD\"/>"
        "<Esito stato=\"2\"/></Ricerca>"));
    const TXMLRicercaType entry(doc.first_child());
    EXPECT_EQ(SearchKindOf(entry), "T");
    // Two texts that must never surface in any status output.
    const std::string leaks[] = {"Targa AB123CD intestata a ROSSI MARIO RSSMRA80A01H501U", "nato il 1980-01-01"};
    for (const std::string& text : leaks) {
        // Each text is tried wrapped in CDATA behind a leading "123 - ", and bare.
        for (const std::string& esito : {"<![CDATA[123 - " + text + "]]>", text}) {
            // The Esito text is set, then the search goes through the process-wide hooks in the
            // order taken, completed, released.
            TXMLEsitoType(entry.Esito()).set_Text(esito);
            StatusSearchTaken(entry);
            StatusSearchCompleted(entry);
            StatusSearchReleased();
        }
    }
    JsonObject json;
    ProcessGatewayMetrics().WriteJson(json);
    PrometheusText metrics;
    ProcessGatewayMetrics().WritePrometheus(metrics);
    // None of the pieces may appear in either the JSON or the Prometheus body.
    for (const std::string& body : {json.str(), metrics.str()}) {
        for (const char* part : {"AB123CD", "ROSSI", "RSSMRA80A01H501U", "1980-01-01", "intestata"})
            EXPECT_EQ(body.find(part), std::string::npos) << part << " in " << body;
    }
    // Both code 123 and code exception are recorded: a code comes through from these searches
    // while the words do not.
    EXPECT_NE(json.str().find("\"code\":\"123\""), std::string::npos) << json.str();
    EXPECT_NE(json.str().find("\"code\":\"exception\""), std::string::npos) << json.str();
}

// Which Host the endpoint answers: the address and port the connection
// reached, or localhost; a rebinding page's name never.
TEST(StatusHost, OnlyTheLocalEndOrLocalhost) {
    // Builds an IPv4 local end in a sockaddr_storage, the form HostNamesLocalEnd takes. v6 below
    // does the same for IPv6.
    const auto v4 = [](const char* address, uint16_t port) {
        sockaddr_storage s{};
        auto& a = reinterpret_cast<sockaddr_in&>(s);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        return s;
    };
    const auto v6 = [](const char* address, uint16_t port) {
        sockaddr_storage s{};
        auto& a = reinterpret_cast<sockaddr_in6&>(s);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        inet_pton(AF_INET6, address, &a.sin6_addr);
        return s;
    };
    // Loopback on 8518 for each family, a LAN address, and loopback on port 80.
    const sockaddr_storage loop4 = v4("127.0.0.1", 8518), loop6 = v6("::1", 8518), lan = v4("192.168.1.5", 8518),
                           web4 = v4("127.0.0.1", 80);
    // host empty means no Host header was sent. local is the address and port the connection
    // reached.
    struct Case {
        std::optional<std::string_view> host;
        const sockaddr_storage& local;
        bool answered;
    };
    // The port must equal the local one; a Host without a port is answered only when the local
    // port is 80. Addresses are compared by value in their plain form: the full form of ::1
    // passes, but a single integer, hex or shortened IPv4 does not. localhost matches in any case,
    // for either family, and a different family is refused.
    const Case cases[] = {
        {"127.0.0.1:8518", loop4, true},
        {"localhost:8518", loop4, true},
        {"localhost", loop4, true},
        {"LocalHost:8518", loop4, true},
        {"[::1]:8518", loop6, true},
        {"[0:0:0:0:0:0:0:1]:8518", loop6, true},
        {"localhost:8518", loop6, true},
        {"192.168.1.5:8518", lan, true},
        {"127.0.0.1", web4, true},
        {std::nullopt, loop4, false},
        {"", loop4, false},
        {"evil.example", loop4, false},
        {"evil.example:8518", loop4, false},
        {"127.0.0.1.evil", loop4, false},
        {"127.0.0.1.evil:8518", loop4, false},
        {"127.0.0.1:8519", loop4, false},
        {"localhost:8519", loop4, false},
        {"127.0.0.1", loop4, false},
        {"127.0.0.1:", loop4, false},
        {"127.0.0.1:+8518", loop4, false},
        {"127.0.0.1:08518x", loop4, false},
        {"127.0.0.1:8518:8518", loop4, false},
        {"2130706433:8518", loop4, false},
        {"0x7f.0.0.1:8518", loop4, false},
        {"127.1:8518", loop4, false},
        {"127.0.0.2:8518", loop4, false},
        {"localhost.:8518", loop4, false},
        {"localhost.evil.example:8518", loop4, false},
        {"[::1]:8518", loop4, false},
        {"127.0.0.1:8518", loop6, false},
        {"[::1]", loop6, false},
        {"[::1:8518", loop6, false},
        {"[::1]x8518", loop6, false},
        {"[]:8518", loop6, false},
        {"127.0.0.1:8518", lan, false},
        {"localhost%00:8518", loop4, false},
    };
    // Every case is checked without operator names.
    for (const Case& c : cases)
        EXPECT_EQ(HostNamesLocalEnd(c.host, c.local), c.answered) << (c.host ? std::string(*c.host) : "(none)");

    // A name the operator gives the endpoint (a scrape by host name) is
    // answered like localhost; other names still are not.
    const std::vector<std::string> named{"monitor.example", "GW-01"};
    // Operator names match ignoring case, on any local address, but the port must still agree. A
    // longer name built on them, or another loopback address, still fails.
    const Case byName[] = {
        {"monitor.example", loop4, true},
        {"MONITOR.example:8518", loop4, true},
        {"gw-01:8518", lan, true},
        {"monitor.example:8519", loop4, false},
        {"monitor.example.evil:8518", loop4, false},
        {"evil.example:8518", loop4, false},
        {"127.0.0.2:8518", loop4, false},
    };
    for (const Case& c : byName)
        EXPECT_EQ(HostNamesLocalEnd(c.host, c.local, named), c.answered) << *c.host;
}

// The real endpoint answers a request by its Host: 421 with a short fixed
// body for a name it does not go by, before any path is looked at.
TEST(StatusEndpoint, RefusesAMisdirectedHost) {
    // The metrics body holds a marker, so the test can prove a refused request never gets it.
    const uint16_t port = FreeTcpPort();
    StatusEndpoint endpoint("127.0.0.1", port,
                            {[] { return std::string("secret_metric 1\n"); }, [] { return std::string("{}"); }, "page"});
    const std::string own = "127.0.0.1:" + std::to_string(port);
    struct Case {
        const char* head;  // the headers after the request line
        int status;
    };
    // Host values that reach the endpoint, localhost on its port, and its address on the next
    // port.
    const std::string headOwn = "Host: " + own + "\r\n", headLocal = "Host: localhost:" + std::to_string(port) + "\r\n",
                      headOther = "Host: 127.0.0.1:" + std::to_string(port + 1) + "\r\n";
    // Its own address or localhost on its port gets 200. Other names and ports, or no Host at all,
    // get 421. Two Host headers get 400 before either one is judged.
    const Case cases[] = {
        {headOwn.c_str(), 200},
        {headLocal.c_str(), 200},
        {"Host: evil.example\r\n", 421},
        {"Host: 127.0.0.1.evil\r\n", 421},
        {headOther.c_str(), 421},
        {"", 421},
        {"Host: evil.example\r\nHost: localhost\r\n", 400},
    };
    // A raw socket sends the request, so the headers are exactly the case's own and a client
    // library adds no Host of its own.
    for (const char* path : {"/metrics", "/status", "/", "/missing"}) {
        for (const Case& c : cases) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            const std::string request = std::string("GET ") + path + " HTTP/1.1\r\n" + c.head + "\r\n";
            ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
            std::string reply;
            char buffer[4096];
            // Reads until the server closes the connection, gathering the whole reply.
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
            ::close(fd);
            // A good Host on /missing gets 404, while a refused Host keeps its code on every path,
            // because the Host is judged before the path.
            const int expected = c.status == 200 && std::string_view(path) == "/missing" ? 404 : c.status;
            SCOPED_TRACE(std::string(path) + " " + c.head);
            // The first 12 characters, "HTTP/1.1 421" for example, hold the version and the status
            // code.
            EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + std::to_string(expected)) << reply;
            if (expected == 421) {
                // The 421 body is the fixed text, and no metrics output leaks into it.
                EXPECT_NE(reply.find("\r\n\r\nMisdirected Request\n"), std::string::npos) << reply;
                EXPECT_EQ(reply.find("secret_metric"), std::string::npos);
            }
        }
    }
}

}  // namespace
}  // namespace corvano::test

namespace corvano::test {
namespace {

// The worker and the registry client update the metrics while scrapes read
// them (run under ThreadSanitizer by the test command).
TEST(StatusConcurrency, UpdatesAndScrapesAtOnce) {
    // One writer calls every mutator in a loop while this thread renders JSON and Prometheus text
    // and reads the facts.
    GatewayMetrics m;
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // i%3 spreads the calls over three service names, every fourth call is a transport failure,
    // and every fifth connect is refused.
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i, ++written) {
            m.SearchTaken("T");
            m.AttemptStarted();
            m.RegistryCall("servizio" + std::to_string(i % 3), std::chrono::milliseconds(i % 50),
                           i % 4 ? RegistryOutcome::Ok : RegistryOutcome::Transport, -2);
            m.VpnConnect(i % 5 == 0 ? 7 : 1);
            m.SearchCompleted("T", i % 4 ? "ok" : "123");
            m.DatabaseError();
            m.SearchReleased();
            m.VpnDown();
        }
    });
    std::size_t longest = 0;
    // Both sides many times over, whichever thread starts first.
    for (int i = 0; i < 300 || written.load() < 300; ++i) {
        PrometheusText text;
        m.WritePrometheus(text);
        JsonObject json;
        m.WriteJson(json);
        const GatewayMetrics::Facts facts = m.ReadFacts(GatewayMetrics::Clock::now());
        // The sizes are kept, so each read's result is used.
        longest = std::max(longest, text.str().size() + json.str().size() + facts.recentCalls.size());
    }
    stop = true;
    writer.join();
    EXPECT_GT(longest, 0u);
    PrometheusText text;
    m.WritePrometheus(text);
    // After at least 300 rounds, i%3 has been 2, so servizio2's histogram must be in the output.
    EXPECT_NE(text.str().find("corvano_registry_call_duration_seconds_count{service=\"servizio2\"}"),
              std::string::npos);
}

}  // namespace
}  // namespace corvano::test
