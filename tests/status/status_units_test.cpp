// The pieces of the status endpoint on their own: its settings, the HTTP
// server, the exposition format and the cleaning of failure texts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <httplib.h>
#include <pugixml.hpp>

#include "common/gateway_metrics.h"
#include "common/json_text.h"
#include "common/metrics.h"
#include "common/status_endpoint.h"
#include "gateway/core/status_hooks.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {
namespace {

TEST(StatusEndpointSettings, PortAndAddressFromTheIni) {
    struct Case {
        const char* ini;
        std::optional<uint16_t> port;
        const char* address;
        const char* problem;  // part of the problem text, "" for none
    };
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
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir / "VrexWsService.ini", c.ini);
        const StatusEndpointSettings s = ReadStatusEndpointSettings(dir / "VrexWsService.ini", "VREX", 1518);
        SCOPED_TRACE(c.ini);
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.bindAddress, c.address);
        if (*c.problem) {
            EXPECT_NE(s.problem.find(c.problem), std::string::npos) << s.problem;
            EXPECT_NE(s.problem.find("VrexWsService.ini [VREX]"), std::string::npos) << s.problem;
        } else {
            EXPECT_EQ(s.problem, "");
        }
    }
}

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
    for (const char* path : {"/other", "/status/x", "/../etc/passwd"}) {
        const auto other = client.Get(path);
        ASSERT_TRUE(other) << path;
        EXPECT_EQ(other->status, 404) << path;
    }
    const auto post = client.Post("/status", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_NE(post->status, 200);
}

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

TEST(GatewayMetrics, OutcomesBeyondTheLimitCountAsOtherAndFailuresKeepTheLastTen) {
    GatewayMetrics m;
    for (std::size_t i = 0; i < GatewayMetrics::kMaxOutcomes + 5; ++i)
        m.SearchCompleted("T", std::to_string(i + 100), std::string(500, 'x') + std::to_string(i));
    PrometheusText out;
    m.WritePrometheus(out);
    EXPECT_NE(out.str().find("corvano_searches_completed_total{kind=\"T\",code=\"other\"} 5"), std::string::npos);
    JsonObject json;
    m.WriteJson(json);
    const std::string text = json.str();
    std::size_t failures = 0;
    for (auto at = text.find("\"code\":\"1"); at != std::string::npos; at = text.find("\"code\":\"1", at + 1))
        ++failures;
    // Ten failures listed, plus the outcome table's 64 rows.
    EXPECT_EQ(failures, GatewayMetrics::kLastFailures + GatewayMetrics::kMaxOutcomes);
    EXPECT_EQ(text.find(std::string(GatewayMetrics::kMaxFailureText + 1, 'x')), std::string::npos);
}

TEST(FailureTexts, EveryValueOfTheSearchIsMasked) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        "<Ricerca id=\"{ID}\" stato=\"2\"><Credenziali><Utente>privuser</Utente>"
        "<PasswordUtente>Pw-Secret-77</PasswordUtente><UtenteCisco>vpnPriv</UtenteCisco>"
        "<PasswordCisco>VpnPw-55</PasswordCisco><UrlWebService>http://127.0.0.1:8088/</UrlWebService>"
        "</Credenziali><TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"D'Angelo\" Nome=\"Nicolò\">"
        "<CodiceFiscale>DNGNCL70T31D704X</CodiceFiscale></AnagraficaFisica>"
        "<Targa numero=\" AB123CD \"/><Esito stato=\"2\">AB123CD</Esito></Ricerca>"));
    const TXMLRicercaType entry(doc.first_child());
    EXPECT_EQ(SearchKindOf(entry), "F");
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"Targa ab123cd non presente", "Targa *** non presente"},
        {"Nessun risultato per D'ANGELO NICOLÒ", "Nessun risultato per *** ***"},
        {"codice fiscale dngncl70t31d704x errato", "codice fiscale *** errato"},
        {"utente privuser password Pw-Secret-77 vpn vpnPriv VpnPw-55", "utente *** password *** vpn *** ***"},
        {"Errore HTTP su http://127.0.0.1:8088/dettaglio", "Errore HTTP su http://127.0.0.1:8088/dettaglio"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WithoutSearchValues(entry, c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace corvano::test

namespace corvano::test {
namespace {

// The worker and the registry client update the metrics while scrapes read
// them (run under ThreadSanitizer by the test command).
TEST(StatusConcurrency, UpdatesAndScrapesAtOnce) {
    GatewayMetrics m;
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i, ++written) {
            m.SearchTaken("T");
            m.AttemptStarted();
            m.RegistryCall("servizio" + std::to_string(i % 3), std::chrono::milliseconds(i % 50), i % 4 != 0);
            m.VpnConnect(i % 5 == 0 ? 7 : 1);
            m.SearchCompleted("T", i % 4 ? "ok" : "123", "testo");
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
        longest = std::max(longest, text.str().size() + json.str().size());
    }
    stop = true;
    writer.join();
    EXPECT_GT(longest, 0u);
    PrometheusText text;
    m.WritePrometheus(text);
    EXPECT_NE(text.str().find("corvano_registry_call_duration_seconds_count{service=\"servizio2\"}"),
              std::string::npos);
}

}  // namespace
}  // namespace corvano::test
