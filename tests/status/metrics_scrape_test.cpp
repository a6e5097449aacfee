// The metrics of both real programs as a monitoring system reads them: the
// exposition checked by promtool, the start time exact, and every labelled
// counter there at 0 before its first increment.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/gateway/gateway_installation.h"
#include "tests/status/status_tools.h"
#include "tests/vpnlink/lunvek_process.h"
#include "tests/support/required_tool.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

// When the kernel says process `pid` started, in seconds since the epoch
// (to a clock tick or two).
double KernelStartTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command name, which is in parentheses; starttime is the 22nd field.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }
    const double ticks = std::strtod(field.c_str(), nullptr);
    // The boot's time to the hundredth of a second (btime in /proc/stat is
    // whole seconds): now less the time since the boot.
    std::ifstream uptime("/proc/uptime");
    double sinceBoot = 0;
    uptime >> sinceBoot;
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return now - sinceBoot + ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void SleepUntilEpoch(double seconds) {
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
    std::this_thread::sleep_until(at);
}

// The value of the sample written exactly as `series` (name and labels).
std::optional<std::string> SampleText(const std::string& scrape, const std::string& series) {
    const std::string head = series + " ";
    for (std::size_t at = 0; at < scrape.size();) {
        const std::size_t end = scrape.find('\n', at);
        const std::string_view line(scrape.data() + at, (end == std::string::npos ? scrape.size() : end) - at);
        if (line.starts_with(head)) return std::string(line.substr(head.size()));
        at = end == std::string::npos ? scrape.size() : end + 1;
    }
    return std::nullopt;
}

// promtool's verdict on one scrape: exit 0 and nothing to say.
void ExpectPromtoolAccepts(const std::filesystem::path& promtool, const std::filesystem::path& scrape) {
    const ToolRun check = RunTool(promtool, {"check", "metrics"}, scrape);
    EXPECT_EQ(check.exitCode, 0) << check.output << "\n" << ReadFile(scrape);
    EXPECT_EQ(check.output, "") << ReadFile(scrape);
}

TEST(MetricsScrape, BothProgramsPassPromtoolWithTheirExactStartAndEveryCounterAtZero) {
    const auto promtool = InstalledProgram("promtool");
    CORVANO_REQUIRE_TOOL(!promtool.empty(), "promtool is not installed (Debian package prometheus, scripts/deps.sh)");

    BothPrograms both;
    std::string why;
    ASSERT_TRUE(both.Start(why)) << why;
    GatewayInstallation& g = both.gateway;
    const LunvekInstallation& lunvek = both.lunvek;
    const uint16_t gatewayStatus = both.gatewayStatus, lunvekStatus = both.lunvekStatus;

    // The worker's first idle cycle stops a VPN it never connected.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (g.DailyLog().find("Dopo unload_vpnCiscoCorvano") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(g.DailyLog().find("Dopo unload_vpnCiscoCorvano"), std::string::npos);

    const struct Program {
        const char* name;
        pid_t pid;
        uint16_t statusPort;
        std::vector<std::pair<std::string, std::string>> samples;  // series, value
    } programs[] = {
        {"VrexWsService",
         g.Gateway().Pid(),
         gatewayStatus,
         {{"corvano_vpn_up", "-1"},
          {"corvano_vpn_connects_total{code=\"1\"}", "0"},
          {"corvano_vpn_connects_total{code=\"7\"}", "0"},
          {"corvano_vpn_connects_total{code=\"10\"}", "0"},
          {"corvano_registry_call_duration_seconds_count{service=\"dettaglioAutoveicoloComproprietariTrasferimentiRes\"}",
           "0"},
          {"corvano_registry_call_duration_seconds_bucket{service=\"dettaglioTargaProva\",le=\"+Inf\"}", "0"},
          {"corvano_registry_call_failures_total{service=\"dettaglioAutoveicoloComproprietariTrasferimentiRes\","
           "reason=\"transport\"}",
           "0"},
          {"corvano_registry_call_failures_total{service=\"dettaglioTargaProva\",reason=\"registry_error\"}", "0"},
          {"corvano_searches_completed_total{kind=\"T\",code=\"ok\"}", "0"},
          {"corvano_searches_completed_total{kind=\"F\",code=\"ok\"}", "0"},
          {"corvano_searches_completed_total{kind=\"password\",code=\"ok\"}", "0"},
          {"corvano_frames_read_total{command=\"SEND\"}", "0"},
          {"corvano_database_errors_total", "0"}}},
        {"Lunvek",
         lunvek.Pid(),
         lunvekStatus,
         {{"lunvek_connects_total{code=\"0\"}", "0"},
          {"lunvek_connects_total{code=\"1\"}", "0"},
          {"lunvek_connects_total{code=\"7\"}", "0"},
          {"lunvek_stops_total", "0"}}},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        // The first request comes well after the start: a start time taken
        // then, not at the start, shows. (Within a second of the kernel's:
        // loading, and the sanitizers' start under load, take some time.)
        const double started = KernelStartTime(p.pid);
        SleepUntilEpoch(started + 2.5);
        const auto scrape = HttpGet(p.statusPort, "/metrics");
        ASSERT_TRUE(scrape);
        const auto file = g.Dir() / (std::string(p.name) + ".metrics");
        WriteFile(file, *scrape);
        ExpectPromtoolAccepts(promtool, file);

        const auto start = SampleText(*scrape, "corvano_start_time_seconds");
        ASSERT_TRUE(start) << *scrape;
        // Written so that it reads back exactly: no exponent, the fraction kept.
        EXPECT_EQ(start->find('e'), std::string::npos) << *start;
        EXPECT_NEAR(std::strtod(start->c_str(), nullptr), started, 1.0) << *start;

        for (const auto& [series, value] : p.samples) EXPECT_EQ(SampleText(*scrape, series), value) << series;
    }
}

}  // namespace
}  // namespace corvano::test
