#pragma once
// A program started by a test: its arguments, extra environment, output in a
// file; stopped with SIGTERM (then SIGKILL) when the test ends. In the
// sanitizer builds the programs are instrumented too: a report they write
// (at exit, for leaks) fails the test that ran them.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvano::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `exe` with `args`, the test's environment plus `env`, its
    // standard output and error appended to `output`, in `workDir`.
    bool Start(const std::filesystem::path& exe, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::filesystem::path& output,
               const std::filesystem::path& workDir = {}) {
        Stop();
        std::map<std::string, std::string> all;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [k, v] : env) all[k] = v;
        std::vector<std::string> envStrings, argStrings{exe.string()};
        for (const auto& [k, v] : all) envStrings.push_back(k + "=" + v);
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& s : argStrings) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        const int outFd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        output_ = output;
        std::error_code ec;
        outputStart_ = std::filesystem::exists(output, ec) ? std::filesystem::file_size(output, ec) : 0;
        if (ec) outputStart_ = 0;
        exitStatus_.reset();
        killed_ = false;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (outFd >= 0) {
                ::dup2(outFd, 1);
                ::dup2(outFd, 2);
            }
            if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (outFd >= 0) ::close(outFd);
        return pid_ > 0;
    }

    bool Running() { return pid_ > 0 && !Exited(); }
    // Whether the last Stop() had to kill the process.
    bool Killed() const { return killed_; }
    pid_t Pid() const { return pid_; }
    void Signal(int sig) {
        if (pid_ > 0 && !exitStatus_) ::kill(pid_, sig);
    }

    // Waits up to `limit` for the process to end; its status as waitpid gives it.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!Exited() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return exitStatus_;
    }

    // SIGTERM, then SIGKILL after 10 s; the exit status, or nothing when none ran.
    std::optional<int> Stop() {
        if (pid_ <= 0) return std::nullopt;
        if (!exitStatus_) {
            ::kill(pid_, SIGTERM);
            if (!Wait(std::chrono::seconds(10))) {
                ::kill(pid_, SIGKILL);
                int status = 0;
                ::waitpid(pid_, &status, 0);
                exitStatus_ = status;
                killed_ = true;
            }
        }
        pid_ = -1;
        ExpectNoSanitizerReport();
        return exitStatus_;
    }

    // SIGKILL at once (a crash, as far as the program can tell).
    void Kill() {
        if (pid_ <= 0) return;
        if (!exitStatus_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            exitStatus_ = status;
        }
        pid_ = -1;
        ExpectNoSanitizerReport();
    }

    // The first sanitizer report in what this run of the program wrote, with
    // some of the lines that follow it; empty when there is none.
    std::string SanitizerReport() const {
        if (output_.empty()) return {};
        std::ifstream in(output_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(outputStart_));
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "SUMMARY: UndefinedBehaviorSanitizer",
                                   "WARNING: ThreadSanitizer", "ERROR: ThreadSanitizer"}) {
            const auto at = text.find(marker);
            if (at != std::string::npos) return text.substr(at > 200 ? at - 200 : 0, 4000);
        }
        return {};
    }

private:
    void ExpectNoSanitizerReport() {
        const std::string report = SanitizerReport();
        output_.clear();  // checked once per run
        if (!report.empty()) ADD_FAILURE() << "sanitizer report from a child program:\n" << report;
    }

    bool Exited() {
        if (exitStatus_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = status;
            return true;
        }
        return false;
    }

    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    bool killed_ = false;
    std::filesystem::path output_;
    std::uintmax_t outputStart_ = 0;
};

}  // namespace corvano::test
