// The README's Prometheus recipe, followed as written: its scrape
// configuration (taken from the README, only the ports and the interval
// changed) given to a real Prometheus that scrapes both running programs,
// and each of its queries asked through Prometheus' HTTP API.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "common/frame_client.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/status/status_tools.h"
#include "tests/vpnlink/lunvek_process.h"
#include "tests/support/required_tool.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

// The README's fenced block that begins with `firstLine`, without its fences.
std::string ReadmeBlock(const std::string& readme, const std::string& firstLine) {
    const std::size_t start = readme.find("```yaml\n" + firstLine);
    if (start == std::string::npos) return {};
    const std::size_t body = readme.find('\n', start) + 1;
    const std::size_t end = readme.find("\n```", body);
    return end == std::string::npos ? std::string() : readme.substr(body, end + 1 - body);
}

// Every `...` of the paragraph that begins with `opening`.
std::vector<std::string> ReadmeCode(const std::string& readme, const std::string& opening) {
    std::vector<std::string> out;
    const std::size_t start = readme.find(opening);
    if (start == std::string::npos) return out;
    const std::string paragraph = readme.substr(start, readme.find("\n\n", start) - start);
    for (std::size_t at = paragraph.find('`'); at != std::string::npos;) {
        const std::size_t close = paragraph.find('`', at + 1);
        if (close == std::string::npos) break;
        out.push_back(paragraph.substr(at + 1, close - at - 1));
        at = paragraph.find('`', close + 1);
    }
    return out;
}

// Replaces the one occurrence of `from`; false when there is not exactly one.
bool ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) return false;
    text.replace(at, from.size(), to);
    return true;
}

struct Series {
    std::map<std::string, std::string> labels;
    std::string value;
};

// The series of an instant query's vector answer.
std::vector<Series> SeriesOf(const std::string& answer) {
    static const std::regex sample(R"re(\{"metric":\{([^}]*)\},"value":\[[^,\]]+,"([^"]*)"\]\})re");
    static const std::regex label(R"re("([A-Za-z_][A-Za-z0-9_]*)":"([^"]*)")re");
    std::vector<Series> out;
    for (std::sregex_iterator it(answer.begin(), answer.end(), sample), end; it != end; ++it) {
        Series s;
        const std::string labels = (*it)[1];
        for (std::sregex_iterator l(labels.begin(), labels.end(), label); l != end; ++l) s.labels[(*l)[1]] = (*l)[2];
        s.value = (*it)[2];
        out.push_back(std::move(s));
    }
    return out;
}

TEST(ReadmePrometheus, TheScrapeConfigurationAndQueriesWorkAsWritten) {
    const auto prometheus = InstalledProgram("prometheus");
    CORVANO_REQUIRE_TOOL(!prometheus.empty(), "prometheus is not installed (Debian package prometheus, scripts/deps.sh)");
    const std::string readme = ReadFile(README_PATH);
    std::string config = ReadmeBlock(readme, "scrape_configs:");
    ASSERT_FALSE(config.empty()) << "no scrape configuration in the README";
    const std::vector<std::string> queries = ReadmeCode(readme, "Useful queries");
    ASSERT_GE(queries.size(), 5u);

    BothPrograms both;
    std::string why;
    ASSERT_TRUE(both.Start(why)) << why;
    GatewayInstallation& g = both.gateway;
    const uint16_t gatewayStatus = both.gatewayStatus, lunvekStatus = both.lunvekStatus;

    // The README's addresses are the default status ports; here, free ones.
    ASSERT_TRUE(ReplaceOnce(config, "'127.0.0.1:8518'", "'127.0.0.1:" + std::to_string(gatewayStatus) + "'")) << config;
    ASSERT_TRUE(ReplaceOnce(config, "'127.0.0.1:8525'", "'127.0.0.1:" + std::to_string(lunvekStatus) + "'")) << config;
    ASSERT_TRUE(ReplaceOnce(config, "scrape_interval: 15s", "scrape_interval: 1s")) << config;
    PrometheusServer server(config);
    ASSERT_TRUE(server.Start()) << server.Output();

    // Both targets up, scraped before any call: the calls then show in
    // rate(), which needs the series before and after them.
    ASSERT_EQ(server.QueryUntil("count(up{job=\"corvano\"} == 1)", [](double v) { return v == 2; }), 2.0)
        << server.Output();
    for (const char* plate : {"AB123CD", "CD456EF"}) {
        const std::string id = g.SendPlate(plate);
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(g.WaitDone(id), 2);
    }
    const std::string p90 = queries[1];
    ASSERT_NE(p90.find("histogram_quantile(0.9, sum by (le, service)"), std::string::npos) << p90;
    std::vector<Series> latency;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const std::string called = "dettaglioAutoveicoloComproprietariTrasferimentiRes";
    const auto calledValue = [&] {
        for (const Series& s : latency)
            if (s.labels.count("service") && s.labels.at("service") == called) return s.value;
        return std::string();
    };
    while (std::chrono::steady_clock::now() < deadline) {
        latency = SeriesOf(server.QueryAnswer(p90).value_or(""));
        const std::string v = calledValue();
        if (!v.empty() && v != "NaN") break;
        std::this_thread::sleep_for(250ms);
    }

    // Every query of the README is valid PromQL that Prometheus answers.
    for (const std::string& q : queries) {
        const auto answer = server.QueryAnswer(q);
        ASSERT_TRUE(answer) << q;
        EXPECT_NE(answer->find("\"status\":\"success\""), std::string::npos) << q << "\n" << *answer;
    }

    // The p90 by service: one series per registry service (every one is
    // there from the start), the one called with a latency.
    const auto services = server.Query("count(count by (service) (corvano_registry_call_duration_seconds_count))");
    ASSERT_TRUE(services);
    EXPECT_EQ(latency.size(), static_cast<std::size_t>(*services));
    EXPECT_GE(latency.size(), 13u);
    std::set<std::string> seen;
    for (const Series& s : latency) {
        EXPECT_TRUE(s.labels.count("service")) << "a series without the registry service";
        if (s.labels.count("service")) seen.insert(s.labels.at("service"));
    }
    EXPECT_EQ(seen.size(), latency.size());
    const std::string calledLatency = calledValue();
    ASSERT_FALSE(calledLatency.empty());
    const double seconds = std::strtod(calledLatency.c_str(), nullptr);
    EXPECT_TRUE(std::isfinite(seconds) && seconds > 0 && seconds < 60) << calledLatency;

    // Nothing was renamed aside.
    const auto renamed = server.QueryAnswer("count({exported_service!=\"\"})");
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(SeriesOf(*renamed).empty()) << *renamed;

    // The failure share: one value, none failed.
    const std::vector<Series> share = SeriesOf(server.QueryAnswer(queries[2]).value_or(""));
    ASSERT_EQ(share.size(), 1u) << queries[2];
    EXPECT_EQ(share[0].value, "0");

    // Uptime: one series per program, by the target label.
    const std::string uptime = queries[3];
    ASSERT_EQ(uptime, "time() - corvano_start_time_seconds");
    std::map<std::string, double> byProgram;
    for (const Series& s : SeriesOf(server.QueryAnswer(uptime).value_or("")))
        if (s.labels.count("corvano_service")) byProgram[s.labels.at("corvano_service")] = std::strtod(s.value.c_str(), nullptr);
    ASSERT_EQ(byProgram.size(), 2u);
    EXPECT_GE(byProgram["gateway"], 0);
    EXPECT_GE(byProgram["lunvek"], 0);
}

}  // namespace
}  // namespace corvano::test
