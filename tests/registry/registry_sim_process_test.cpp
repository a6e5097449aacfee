// registry-sim as a program: help, start-up line, a real call, clean stop on SIGTERM.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/executable_dir.h"
#include "tests/registry/registry_fixture.h"

namespace corvano::test {
namespace {

using ::testing::HasSubstr;

// A child process with its stdout on a pipe; killed when still running at the end.
class ChildRun {
public:
    // Forks and execs REGISTRY_SIM_EXE with the child's stdout on the pipe. If execv fails, the
    // child exits with 127. The parent closes its write end, so once the child's output closes, a
    // read returns end of file. The args are taken by value so that their buffers stay writable
    // for argv.
    explicit ChildRun(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(REGISTRY_SIM_EXE));
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(REGISTRY_SIM_EXE, argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    // A child still running is killed and reaped, so no test leaves a process behind. A child
    // already reaped by WaitForLine is left alone.
    ~ChildRun() {
        if (pid_ > 0 && !finito_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }
    // Reads stdout until `text` shows up or the time runs out.
    std::string ReadUntil(const std::string& text, std::chrono::milliseconds limite) {
        // The loop polls in 100 ms slices, so the deadline is checked even while the child writes
        // nothing. Output builds up in letto_ across calls, and end of file or a read error stops
        // early.
        const auto fine = std::chrono::steady_clock::now() + limite;
        while (letto_.find(text) == std::string::npos && std::chrono::steady_clock::now() < fine) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[512];
                const ssize_t n = read(out_, buf, sizeof buf);
                if (n <= 0) break;
                letto_.append(buf, static_cast<size_t>(n));
            }
        }
        return letto_;
    }
    // Exit status, or -1 when the child has not ended within the limit.
    int WaitForLine(std::chrono::milliseconds limite) {
        // Polls with WNOHANG every 20 ms. A death by signal is reported as 128 plus the signal
        // number; for example, SIGKILL (9) gives 137.
        const auto fine = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fine) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                finito_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool finito_ = false;
    std::string letto_;
};

TEST(RegistrySimProcess, HelpDescribesTheOptions) {
    ChildRun figlio({"--help"});
    // The help text is read until it mentions SIGTERM, and the process must then exit with status
    // 0.
    const std::string testo = figlio.ReadUntil("SIGTERM", std::chrono::seconds(5));
    EXPECT_EQ(figlio.WaitForLine(std::chrono::seconds(5)), 0);
    for (const char* opzione : {"--port", "--https-port", "--responses", "--accounts", "--account", "--faults",
                                "--fault", "--cert-dir"})
        EXPECT_THAT(testo, HasSubstr(opzione));
}

TEST(RegistrySimProcess, ServesACallAndStopsOnSigterm) {
    TempDir dir;
    // Port 0 lets the simulator choose a free port. The fault rule gives this plate an error list
    // with code 41, which the call below must report.
    ChildRun figlio({"--port", "0", "--responses", SimResponses().string(), "--account",
                   std::string(kUser) + ":" + kPassword, "--fault", "plate=XX000XX errorlist 41 Targa radiata"});
    const std::string uscita = figlio.ReadUntil("pronto", std::chrono::seconds(10));
    const size_t at = uscita.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << uscita;
    const int porta = std::stoi(uscita.substr(at + 17));

    // Set only for the call, so the gateway's files land in dir and not next to the test binary.
    OverrideExecutableDir(dir.path());
    auto richiesta = std::make_unique<TVrexWsRequest>(false);
    richiesta->Utente = kUser;
    richiesta->PasswordUtente = kPassword;
    richiesta->UrlWebService = "http://127.0.0.1:" + std::to_string(porta) + "/qualsiasi/percorso/";
    TRisultatoVrexWs r;
    richiesta->RicercaAutoveicolo("A", "XX000XX", r, "");
    OverrideExecutableDir({});
    EXPECT_FALSE(r.Successo);
    EXPECT_EQ(r.CodiceErrore, 41);
    EXPECT_EQ(r.szErrore, "Targa radiata");

    ASSERT_EQ(kill(figlio.pid(), SIGTERM), 0);
    // Status 0 after SIGTERM means the simulator handled the signal and exited on its own. Death
    // by the signal would read 128 + 15.
    EXPECT_EQ(figlio.WaitForLine(std::chrono::seconds(10)), 0);
}

TEST(RegistrySimProcess, BadOptionsAreRefusedWithAMessage) {
    // Each set of options must end with exit status 2: an unknown option, a fault rule the parser
    // refuses, and a port given without a responses folder.
    for (std::vector<std::string> args : {std::vector<std::string>{"--porta", "1"},
                                          std::vector<std::string>{"--responses", "/tmp", "--fault", "plate=X boh"},
                                          std::vector<std::string>{"--port", "0"}}) {
        ChildRun figlio(args);
        EXPECT_EQ(figlio.WaitForLine(std::chrono::seconds(5)), 2);
    }
}

}  // namespace
}  // namespace corvano::test
