/*
 * Shared helpers for the status tests: starting the gateway and Lunvek each with its own status
 * port, reading a page over loopback, finding an installed tool, running a Prometheus that scrapes
 * one target, and running a tool or headless Chromium as a child process whose output goes to a
 * file. Every helper reports failure by its return value (false, an empty optional or a result
 * left at its defaults) instead of throwing. Callers assert on that value, and some append an
 * output or reason string to the failure message.
 */
#include "tests/status/status_tools.h"

#include <cstdlib>
#include <regex>
#include <thread>

#include <httplib.h>

#include "tests/support/free_port.h"

namespace corvano::test {

using namespace std::chrono_literals;

// Starts the gateway with its registry simulator, then Lunvek, each with its status port picked
// just before use. On the first failure it sets why from that program's output and returns false,
// leaving Lunvek unstarted if the gateway failed.
bool BothPrograms::Start(std::string& why) {
    gatewayStatus = FreeTcpPort();
    gateway.StartRegistry();
    gateway.WriteIni("[VREX]\nTempoControllo=20\nStatusPort=" + std::to_string(gatewayStatus) + "\n");
    if (!gateway.StartGateway()) {
        why = "the gateway did not start: " + gateway.GatewayOutput();
        return false;
    }
    lunvekPort = FreeTcpPort();
    lunvekStatus = FreeTcpPort();
    WriteFile(lunvek.Dir() / "Lunvek.ini", "[LUNVEK]\nStatusPort=" + std::to_string(lunvekStatus) + "\n");
    if (!lunvek.Start({"/p:" + std::to_string(lunvekPort)}, lunvekPort)) {
        why = "Lunvek did not start: " + lunvek.Output();
        return false;
    }
    return true;
}

// Connect timeout 2 s, read timeout 5 s. Any status other than 200, such as a 421, gives nullopt
// just like a closed port.
std::optional<std::string> HttpGet(uint16_t port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2s);
    client.set_read_timeout(5s);
    const auto res = client.Get(path.c_str());
    if (!res || res->status != 200) return std::nullopt;
    return res->body;
}

// Checks only these three directories in order, not PATH. The first executable match wins, and an
// empty path means none was found.
std::filesystem::path InstalledProgram(const char* name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::filesystem::path p = std::filesystem::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// Scraping and evaluating every second lets QueryUntil see new values within a few seconds.
PrometheusServer::PrometheusServer(uint16_t target)
    : PrometheusServer("global:\n"
                       "  scrape_interval: 1s\n"
                       "  evaluation_interval: 1s\n"
                       "scrape_configs:\n"
                       "  - job_name: corvano\n"
                       "    static_configs:\n"
                       "      - targets: ['127.0.0.1:" +
                       std::to_string(target) + "']\n") {}

// The listen port is picked when the server object is built, not in Start.
PrometheusServer::PrometheusServer(std::string config) : config_(std::move(config)), port_(FreeTcpPort()) {}

bool PrometheusServer::Start() {
    WriteFile(dir_ / "prometheus.yml", config_);
    const std::vector<std::string> args{
        "--config.file=" + (dir_ / "prometheus.yml").string(),
        "--storage.tsdb.path=" + (dir_ / "data").string(),
        "--web.listen-address=127.0.0.1:" + std::to_string(port_),
        "--log.level=warn",
    };
    // Runs with dir_ as its working directory, and its output goes to prometheus.out for Output().
    if (!process_.Start(InstalledProgram("prometheus"), args, {}, dir_ / "prometheus.out", dir_.path()))
        return false;
    // Gives up at once if the process exits. Otherwise it waits up to 60 s for /-/ready to answer
    // 200.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!process_.Running()) return false;
        if (HttpGet(port_, "/-/ready")) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

std::string PrometheusServer::Output() const { return ReadFile(dir_ / "prometheus.out"); }

std::optional<std::string> PrometheusServer::QueryAnswer(const std::string& promql) {
    // encode_query_param escapes the braces, quotes and spaces of the PromQL for the URL.
    return HttpGet(port_, "/api/v1/query?query=" + httplib::detail::encode_query_param(promql));
}

std::optional<double> PrometheusServer::Query(const std::string& promql) {
    const auto body = QueryAnswer(promql);
    if (!body) return std::nullopt;
    // {"status":"success","data":{"resultType":"vector","result":[{"metric":{...},"value":[T,"V"]}]}}
    static const std::regex value(R"re("value":\[[0-9.e+]+,"([^"]+)"\])re");
    // Matches a sample like "value":[12.5,"5"] and gives 5. No sample, or a second sample after
    // the first, gives nullopt, so a query must select exactly one series.
    std::smatch m;
    if (!std::regex_search(*body, m, value)) return std::nullopt;
    const std::string rest = m.suffix();
    if (std::regex_search(rest, value)) return std::nullopt;  // more than one sample
    return std::strtod(m[1].str().c_str(), nullptr);
}

ToolRun RunTool(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& input, std::chrono::seconds limit) {
    TempDir dir;
    ChildProcess process;
    ToolRun run;
    bool started = false;
    if (input.empty()) {
        // Without input, the program runs directly, with its output in out.txt of a temporary
        // directory.
        started = process.Start(program, args, {}, dir / "out.txt");
    } else {
        // Through the shell for its standard input: "$0" is the program, "$@" its arguments.
        std::vector<std::string> shellArgs{"-c", "exec \"$0\" \"$@\" < \"" + input.string() + "\"",
                                           program.string()};
        // The tool's arguments follow the program path and become "$@" inside the shell command.
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        started = process.Start("/bin/sh", shellArgs, {}, dir / "out.txt");
    }
    if (!started) return run;
    const auto status = process.Wait(limit);
    // Stop ends a process still running after the limit. Wait gave no status then, so exitCode
    // keeps its default.
    process.Stop();
    run.output = ReadFile(dir / "out.txt");
    if (status && WIFEXITED(*status)) run.exitCode = WEXITSTATUS(*status);
    return run;
}

// Renders url once in headless Chromium with its own profile. The dumped DOM and any errors come
// back as output. ran is true only for an exit code of 0 within 90 s.
ChromiumResult RunChromium(const std::filesystem::path& chromium, const std::string& url,
                           const std::filesystem::path& screenshot, std::chrono::milliseconds budget) {
    TempDir profile;
    std::vector<std::string> args{
        "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
        "--disable-extensions", "--disable-background-networking", "--hide-scrollbars",
        "--user-data-dir=" + (profile / "profile").string(),
        "--virtual-time-budget=" + std::to_string(budget.count()),
        "--window-size=1000,900",
    };
    // One run gives both: the DOM on standard output and, when asked, the PNG.
    args.push_back("--dump-dom");
    if (!screenshot.empty()) args.push_back("--screenshot=" + screenshot.string());
    args.push_back(url);
    ChildProcess process;
    ChromiumResult result;
    const auto out = profile / "out.txt";
    // HOME points into the temporary profile so the browser writes nothing outside it.
    if (!process.Start(chromium, args, {{"HOME", profile.path().string()}}, out)) return result;
    const auto status = process.Wait(90s);
    process.Stop();
    result.ran = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    result.output = ReadFile(out);
    return result;
}

}  // namespace corvano::test
