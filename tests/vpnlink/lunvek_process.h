#pragma once
// The real Lunvek executable, run in an isolated installation: a temporary
// directory holding a copy of Lunvek and of the bridge simulator (as
// "vpnCiscoCorvano_4_9.dll"), the simulator's configuration and trace, and
// installation settings that exist nowhere (so the host's own do not count).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/frame_client.h"
#include "tests/support/child_process.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {

class LunvekInstallation {
public:
    LunvekInstallation() {
        namespace fs = std::filesystem;
        fs::copy_file(LUNVEK_PATH, Executable());
        fs::permissions(Executable(), fs::perms::owner_all, fs::perm_options::add);
        fs::copy_file(VPNBRIDGE_SIM_PATH, dir_ / "vpnCiscoCorvano_4_9.dll");
    }
    ~LunvekInstallation() { Stop(); }
    LunvekInstallation(const LunvekInstallation&) = delete;
    LunvekInstallation& operator=(const LunvekInstallation&) = delete;

    const std::filesystem::path& Dir() const { return dir_.path(); }
    std::filesystem::path Executable() const { return dir_ / "Lunvek"; }
    std::filesystem::path TracePath() const { return dir_ / "trace.log"; }
    void SimConfig(const std::string& text) { WriteFile(dir_ / "sim.conf", text); }
    // "total_ms,step_ms" of the wait for the VPN after a connect.
    void SetVpnWait(std::string value) { vpnWait_ = std::move(value); }
    // One more environment variable of the runs started from now on.
    void SetEnvironment(const std::string& name, std::string value) { environment_[name] = std::move(value); }

    // Starts Lunvek with these arguments; with `port`, waits (at most 10 s)
    // until it accepts connections there. False when it did not come up.
    bool Start(const std::vector<std::string>& args, std::optional<uint16_t> port) {
        std::map<std::string, std::string> env{
            {"VPNBRIDGE_SIM_CONFIG", (dir_ / "sim.conf").string()},
            {"VPNBRIDGE_SIM_TRACE", TracePath().string()},
            {"CORVANO_SETTINGS", (dir_ / "no-settings.ini").string()},
            {"CORVANO_VPN_WAIT", vpnWait_},
        };
        for (const auto& [name, value] : environment_) env[name] = value;
        if (!process_.Start(Executable(), args, env, dir_ / "output.txt")) return false;
        if (!port) return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!process_.Running()) return false;
            try {
                FrameClient probe;
                probe.Connect("127.0.0.1", *port, std::chrono::milliseconds(500));
                return true;
            } catch (const FrameClientError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return false;
    }

    bool Running() { return process_.Running(); }
    pid_t Pid() const { return process_.Pid(); }
    void Signal(int sig) { process_.Signal(sig); }

    // SIGTERM, then SIGKILL after 10 s. The exit status (as waitpid gives it),
    // or nothing when no process was running.
    std::optional<int> Stop() { return process_.Stop(); }
    // Whether the last Stop() had to kill the process.
    bool Killed() const { return process_.Killed(); }
    std::string Output() const { return ReadFile(dir_ / "output.txt"); }

    // Runs Lunvek to its end with these arguments (install, uninstall);
    // returns its exit code, -1 when it did not end within 10 s.
    int Run(const std::vector<std::string>& args) {
        if (!Start(args, std::nullopt)) return -1;
        const auto status = process_.Wait(std::chrono::seconds(10));
        if (!status) {
            process_.Stop();
            return -1;
        }
        process_.Stop();
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

private:
    TempDir dir_;
    ChildProcess process_;
    std::map<std::string, std::string> environment_;
    std::string vpnWait_ = "1500,20";
};

}  // namespace corvano::test
