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
#include "tests/support/temp_dir.h"

extern char** environ;

namespace corvano::test {

// A port nothing listens on right now.
inline uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// True when a listener on 127.0.0.1:port could be opened now.
inline bool PortIsFree(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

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

    // Starts Lunvek with these arguments; with `port`, waits (at most 10 s)
    // until it accepts connections there. False when it did not come up.
    bool Start(const std::vector<std::string>& args, std::optional<uint16_t> port) {
        Stop();
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        env["VPNBRIDGE_SIM_CONFIG"] = (dir_ / "sim.conf").string();
        env["VPNBRIDGE_SIM_TRACE"] = TracePath().string();
        env["CORVANO_SETTINGS"] = (dir_ / "no-settings.ini").string();
        env["CORVANO_VPN_WAIT"] = vpnWait_;
        std::vector<std::string> envStrings;
        for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
        std::vector<std::string> argStrings{Executable().string()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& s : argStrings) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        const std::string out = (dir_ / "output.txt").string();
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

        pid_ = ::fork();
        if (pid_ == 0) {
            if (outFd >= 0) {
                ::dup2(outFd, 1);
                ::dup2(outFd, 2);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (outFd >= 0) ::close(outFd);
        if (pid_ < 0 || !port) return pid_ > 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Exited()) return false;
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

    bool Running() { return pid_ > 0 && !Exited(); }
    void Signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }

    // SIGTERM, then SIGKILL after 10 s. The exit status (as waitpid gives it),
    // or nothing when no process was running.
    std::optional<int> Stop() {
        if (pid_ <= 0) return std::nullopt;
        if (!exitStatus_) {
            ::kill(pid_, SIGTERM);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!Exited() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!exitStatus_) {
                ::kill(pid_, SIGKILL);
                int status = 0;
                ::waitpid(pid_, &status, 0);
                killed_ = true;
                exitStatus_ = status;
            }
        }
        pid_ = -1;
        const auto status = exitStatus_;
        exitStatus_.reset();
        return status;
    }
    // Whether the last Stop() had to kill the process.
    bool Killed() const { return killed_; }
    std::string Output() const { return ReadFile(dir_ / "output.txt"); }

    // Runs Lunvek to its end with these arguments (install, uninstall);
    // returns its exit code, -1 when it did not end within 10 s.
    int Run(const std::vector<std::string>& args) {
        if (!Start(args, std::nullopt)) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Exited() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!exitStatus_) {
            Stop();
            return -1;
        }
        const int status = *exitStatus_;
        pid_ = -1;
        exitStatus_.reset();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    bool Exited() {
        if (exitStatus_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = status;
            return true;
        }
        return false;
    }

    TempDir dir_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    bool killed_ = false;
    std::string vpnWait_ = "1500,20";
};

}  // namespace corvano::test
