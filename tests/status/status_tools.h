#pragma once
// The outside programs the status tests drive: a Prometheus server that
// scrapes one target every second, and headless Chromium.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/gateway/gateway_installation.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/vpnlink/lunvek_process.h"

namespace corvano::test {

// GET http://127.0.0.1:port/path; the body, nothing when no answer or not 200.
std::optional<std::string> HttpGet(uint16_t port, const std::string& path);

// The path of an installed program, empty when it is not installed.
std::filesystem::path InstalledProgram(const char* name);

// Both programs running with their status endpoints on free ports: the
// gateway (TempoControllo 20 ms, the registry simulator) and Lunvek.
struct BothPrograms {
    GatewayInstallation gateway;
    LunvekInstallation lunvek;
    uint16_t gatewayStatus = 0, lunvekPort = 0, lunvekStatus = 0;
    // Starts both; false with what went wrong in `why`.
    bool Start(std::string& why);
};

class PrometheusServer {
public:
    // Scrapes 127.0.0.1:target every second as job "corvano".
    explicit PrometheusServer(uint16_t target);
    // Runs with this configuration (prometheus.yml) as it is.
    explicit PrometheusServer(std::string config);
    // Starts it and waits until it is ready; false (with its output in the
    // failure message) when it did not come up.
    bool Start();
    // The value of an instant query whose result is one sample, nothing
    // while it has none.
    std::optional<double> Query(const std::string& promql);
    // The API's whole answer to an instant query, nothing when it answered no 200.
    std::optional<std::string> QueryAnswer(const std::string& promql);
    // Queries until `ok` holds for the value or `limit` passes; the last value.
    template <typename Pred>
    std::optional<double> QueryUntil(const std::string& promql, Pred ok,
                                     std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::optional<double> v;
        while (std::chrono::steady_clock::now() < deadline) {
            v = Query(promql);
            if (v && ok(*v)) return v;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return v;
    }
    std::string Output() const;

private:
    TempDir dir_;
    std::string config_;
    uint16_t port_;
    ChildProcess process_;
};

// A tool run to its end (at most `limit`): its exit code (-1 when it did
// not end or was killed) and everything it wrote.
struct ToolRun {
    int exitCode = -1;
    std::string output;
};
// `input`, when given, is its standard input.
ToolRun RunTool(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& input = {}, std::chrono::seconds limit = std::chrono::seconds(60));

struct ChromiumResult {
    bool ran = false;
    std::string output;  // the DOM with dump, Chromium's messages otherwise
};
// Loads `url` headless, lets its scripts run for `budget` of virtual time,
// and prints the DOM, and writes a PNG of the window when `screenshot` is given.
ChromiumResult RunChromium(const std::filesystem::path& chromium, const std::string& url,
                           const std::filesystem::path& screenshot = {},
                           std::chrono::milliseconds budget = std::chrono::milliseconds(4000));

}  // namespace corvano::test
