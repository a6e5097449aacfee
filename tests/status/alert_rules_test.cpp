// The alert rules shipped with the package, as Prometheus' own tool reads
// them: well formed, and each alert firing on synthetic series where it must
// and silent where it must not (corvano-alerts.test.yml); and in a real
// Prometheus scraping both programs, a killed one seen down.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/status/status_tools.h"
#include "tests/support/required_tool.h"

namespace corvano::test {
namespace {

TEST(AlertRules, PromtoolChecksThePackagedRulesAndTheirTestsPass) {
    const auto promtool = InstalledProgram("promtool");
    CORVANO_REQUIRE_TOOL(!promtool.empty(), "promtool is not installed (Debian package prometheus, scripts/deps.sh)");
    const ToolRun check = RunTool(promtool, {"check", "rules", ALERT_RULES});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("SUCCESS: 8 rules found"), std::string::npos) << check.output;
    const ToolRun test = RunTool(promtool, {"test", "rules", ALERT_RULES_TEST});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    EXPECT_NE(test.output.find("SUCCESS"), std::string::npos) << test.output;
}

// The rules in a real Prometheus that scrapes both programs as the README
// configures it: a SIGKILLed Lunvek fires CorvanoServiceDown for it alone,
// and nothing is absent while both are scraped.
TEST(AlertRules, AKilledServiceFiresServiceDownInPrometheus) {
    CORVANO_REQUIRE_TOOL(!InstalledProgram("prometheus").empty(),
                         "prometheus is not installed (Debian package prometheus, scripts/deps.sh)");
    BothPrograms both;
    std::string why;
    ASSERT_TRUE(both.Start(why)) << why;
    PrometheusServer server("global:\n"
                            "  scrape_interval: 1s\n"
                            "  evaluation_interval: 1s\n"
                            "rule_files: ['" ALERT_RULES "']\n"
                            "scrape_configs:\n"
                            "  - job_name: corvano\n"
                            "    static_configs:\n"
                            "      - targets: ['127.0.0.1:" + std::to_string(both.gatewayStatus) + "']\n"
                            "        labels: {corvano_service: gateway}\n"
                            "      - targets: ['127.0.0.1:" + std::to_string(both.lunvekStatus) + "']\n"
                            "        labels: {corvano_service: lunvek}\n");
    ASSERT_TRUE(server.Start()) << server.Output();
    ASSERT_EQ(server.QueryUntil("count(up{job=\"corvano\"} == 1)", [](double v) { return v == 2; }), 2.0)
        << server.Output();

    both.lunvek.Signal(SIGKILL);
    // Pending at once, firing after the rule's minute.
    const auto firing = server.QueryUntil(
        "count(ALERTS{alertname=\"CorvanoServiceDown\",alertstate=\"firing\",corvano_service=\"lunvek\"})",
        [](double v) { return v == 1; }, std::chrono::seconds(120));
    EXPECT_EQ(firing, 1.0) << server.Output();
    EXPECT_FALSE(server.Query("ALERTS{alertname=\"CorvanoServiceDown\",corvano_service=\"gateway\"}"));
    EXPECT_FALSE(server.Query("ALERTS{alertname=~\"Corvano.*Absent\"}"));
}

}  // namespace
}  // namespace corvano::test
