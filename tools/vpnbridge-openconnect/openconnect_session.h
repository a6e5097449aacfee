#pragma once
// One run of openconnect: started with its standard input on a socket the
// bridge writes the answers to, its output on a pipe a monitor thread reads
// and feeds to the login dialogue, in a process group of its own so that it
// and its scripts can be stopped together. The monitor thread reaps the
// process, so it never lingers as a zombie; Stop() ends the process and the
// thread, after which nothing of the session runs any more.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/vpnbridge-openconnect/auth_dialogue.h"
#include "tools/vpnbridge-openconnect/bridge_config.h"

namespace corvano::ocbridge {

struct LoginResult {
    AuthDialogue::Outcome outcome = AuthDialogue::Outcome::Pending;  // Pending: time ran out
    int32_t status = 0;
    std::string message;  // Pending: what openconnect said last
    bool newPasswordSent = false;
    bool passwordChanged = false;
};

class OpenconnectSession {
public:
    // Starts `program` for `plan`. Throws std::runtime_error when it cannot.
    OpenconnectSession(const ConnectionPlan& plan, const std::string& program, const std::string& user,
                       const std::string& password, const std::optional<std::string>& newPassword);
    ~OpenconnectSession();
    OpenconnectSession(const OpenconnectSession&) = delete;
    OpenconnectSession& operator=(const OpenconnectSession&) = delete;

    // Waits until the login is decided or `deadline` passes.
    LoginResult WaitForLogin(std::chrono::steady_clock::time_point deadline);
    // True while openconnect runs with its tunnel up.
    bool TunnelUp() const;
    // Ends openconnect (SIGTERM, so it says goodbye to the server and runs the
    // script's disconnect; SIGKILL after `grace`), reaps it and joins the
    // monitor thread. Safe to call more than once.
    void Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

    // The command line, for logs: the password never appears on it.
    const std::vector<std::string>& CommandLine() const { return argv_; }

private:
    void Monitor();
    void WriteAnswer(const std::string& answer);
    void OnExited();

    std::vector<std::string> argv_;
    pid_t pid_ = -1;
    int inputFd_ = -1;   // our end of openconnect's standard input
    int outputFd_ = -1;  // read end of its standard output and error

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    AuthDialogue dialogue_;
    bool exited_ = false;
    std::string exitText_;
    std::thread monitor_;
    std::mutex stopMutex_;
};

// `text` quoted for /bin/sh.
std::string ShellQuote(const std::string& text);

}  // namespace corvano::ocbridge
