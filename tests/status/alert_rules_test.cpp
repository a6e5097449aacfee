// The alert rules shipped with the package, as Prometheus' own tool reads
// them: well formed, and each alert firing on synthetic series where it must
// and silent where it must not (corvano-alerts.test.yml).
#include <gtest/gtest.h>

#include "tests/status/status_tools.h"

namespace corvano::test {
namespace {

TEST(AlertRules, PromtoolChecksThePackagedRulesAndTheirTestsPass) {
    const auto promtool = InstalledProgram("promtool");
    if (promtool.empty()) GTEST_SKIP() << "promtool is not installed (Debian package prometheus, scripts/deps.sh)";
    const ToolRun check = RunTool(promtool, {"check", "rules", ALERT_RULES});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("SUCCESS: 8 rules found"), std::string::npos) << check.output;
    const ToolRun test = RunTool(promtool, {"test", "rules", ALERT_RULES_TEST});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    EXPECT_NE(test.output.find("SUCCESS"), std::string::npos) << test.output;
}

}  // namespace
}  // namespace corvano::test
