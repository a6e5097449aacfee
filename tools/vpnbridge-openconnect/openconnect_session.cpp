#include "tools/vpnbridge-openconnect/openconnect_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace corvano::ocbridge {
namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The --script command: the configured script, then the marker once the
// tunnel is configured. openconnect runs it with /bin/sh -c and its output
// goes to openconnect's, where the dialogue sees the marker. The script's
// output (both streams) is passed on only once it has ended, whole: shells
// and tools write a complaint in pieces ("mkdir: " and then the rest), and a
// piece ending with a colon would read as a prompt of openconnect's.
std::string ScriptCommand(const std::string& script) {
    const std::string marker = std::string("echo '") + kTunnelUpMarker + "'";
    if (script.empty()) return "[ \"$reason\" = connect ] && " + marker + "; exit 0";
    return "o=$(" + ShellQuote(script) + " 2>&1); s=$?; [ -z \"$o\" ] || printf '%s\\n' \"$o\"; " +
           "[ \"$reason\" = connect ] && [ $s -eq 0 ] && " + marker + "; exit $s";
}

std::vector<std::string> BuildCommand(const ConnectionPlan& plan, const std::string& program,
                                      const std::string& user) {
    std::vector<std::string> argv = plan.commandPrefix;
    argv.push_back(program);
    argv.push_back("--protocol=anyconnect");
    argv.push_back("--user=" + user);
    argv.push_back("--script=" + ScriptCommand(plan.script));
    if (!plan.serverCert.empty()) argv.push_back("--servercert=" + plan.serverCert);
    if (!plan.caFile.empty()) argv.push_back("--cafile=" + plan.caFile);
    if (!plan.authGroup.empty()) argv.push_back("--authgroup=" + plan.authGroup);
    if (!plan.interfaceName.empty()) argv.push_back("--interface=" + plan.interfaceName);
    // The server may come from a client's connection name: never an option.
    argv.push_back("--");
    argv.push_back(plan.server);
    return argv;
}

std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("LC_ALL=C");  // the dialogue reads openconnect's English lines
    return env;
}

}  // namespace

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

OpenconnectSession::OpenconnectSession(const ConnectionPlan& plan, const std::string& program,
                                       const std::string& user, const std::string& password,
                                       const std::optional<std::string>& newPassword)
    : argv_(BuildCommand(plan, program, user)), dialogue_(user, password, newPassword) {
    int input[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        throw std::runtime_error(Errno("socketpair"));
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        const std::string error = Errno("pipe");
        ::close(input[0]);
        ::close(input[1]);
        throw std::runtime_error(error);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[1], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> argv, envp;
    for (auto& a : argv_) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The prefix's first word may be a bare name ("sudo"); openconnect's path is absolute.
    const int rc = ::posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(input[1]);
    ::close(output[1]);
    if (rc != 0) {
        ::close(input[0]);
        ::close(output[0]);
        throw std::runtime_error("cannot start " + argv_.front() + ": " + std::strerror(rc));
    }
    inputFd_ = input[0];
    outputFd_ = output[0];
    monitor_ = std::thread([this] { Monitor(); });
}

OpenconnectSession::~OpenconnectSession() {
    Stop();
    if (inputFd_ >= 0) ::close(inputFd_);
}

void OpenconnectSession::WriteAnswer(const std::string& answer) {
    const std::string line = answer + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::send(inputFd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // openconnect is gone; the monitor sees it end
        done += static_cast<std::size_t>(n);
    }
}

void OpenconnectSession::Monitor() {
    char buffer[4096];
    bool outputOpen = true;
    while (true) {
        if (outputOpen) {
            pollfd pfd{outputFd_, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, 200);
            if (ready > 0) {
                const ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
                if (n > 0) {
                    std::vector<std::string> answers;
                    {
                        std::lock_guard lock(mutex_);
                        answers = dialogue_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                    }
                    for (const auto& answer : answers) WriteAnswer(answer);
                    changed_.notify_all();
                    continue;
                }
                if (n == 0 || (errno != EINTR && errno != EAGAIN)) outputOpen = false;
            }
        } else {
            ::poll(nullptr, 0, 100);
        }
        // Look without reaping first: the process stays a zombie, so its id
        // (and group id) cannot be reused while Stop() may still signal it.
        siginfo_t info{};
        const int w = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((w == 0 && info.si_pid == pid_) || (w < 0 && errno == ECHILD)) {
            OnExited();
            break;
        }
    }
    ::close(outputFd_);
    outputFd_ = -1;
}

void OpenconnectSession::OnExited() {
    // What is still in the pipe belongs to the end of the story.
    ::fcntl(outputFd_, F_SETFL, ::fcntl(outputFd_, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    std::string rest;
    ssize_t n;
    while ((n = ::read(outputFd_, buffer, sizeof buffer)) > 0) rest.append(buffer, static_cast<std::size_t>(n));
    std::lock_guard lock(mutex_);
    if (!rest.empty()) dialogue_.Feed(rest);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) {
        if (WIFEXITED(status)) exitText_ = "exit code " + std::to_string(WEXITSTATUS(status));
        else if (WIFSIGNALED(status)) exitText_ = "signal " + std::to_string(WTERMSIG(status));
    }
    exited_ = true;
    dialogue_.ProcessEnded();
    changed_.notify_all();
}

LoginResult OpenconnectSession::WaitForLogin(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] {
        return dialogue_.outcome() != AuthDialogue::Outcome::Pending || exited_;
    });
    LoginResult result;
    result.outcome = dialogue_.outcome();
    result.status = dialogue_.status();
    result.message = result.outcome == AuthDialogue::Outcome::Pending ? dialogue_.LastWords() : dialogue_.message();
    if (result.outcome == AuthDialogue::Outcome::Failed && !exitText_.empty() &&
        result.message.find("ended before") != std::string::npos)
        result.message += ", " + exitText_;
    result.newPasswordSent = dialogue_.newPasswordSent();
    result.passwordChanged = dialogue_.passwordChanged();
    return result;
}

bool OpenconnectSession::TunnelUp() const {
    std::lock_guard lock(mutex_);
    return !exited_ && dialogue_.outcome() == AuthDialogue::Outcome::TunnelUp;
}

void OpenconnectSession::Stop(std::chrono::milliseconds grace) {
    std::lock_guard stopLock(stopMutex_);
    if (!monitor_.joinable()) return;
    {
        std::unique_lock lock(mutex_);
        if (!exited_) {
            // A prompt waiting for its answer ends on the end of input; the
            // signal ends a tunnel.
            ::shutdown(inputFd_, SHUT_WR);
            ::kill(-pid_, SIGTERM);
            if (!changed_.wait_for(lock, grace, [this] { return exited_; })) {
                ::kill(-pid_, SIGKILL);
            }
        }
    }
    monitor_.join();
}

}  // namespace corvano::ocbridge
