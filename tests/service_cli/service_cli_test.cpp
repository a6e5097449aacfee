// The services' --help and --version print and exit without starting
// anything; every other argument is still a switch or ignored.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/frame_client.h"
#include "tests/support/child_process.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace corvano {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// name is both the executable's file name in the temporary directory and the word the usage and
// version lines must show; each entry of switchesInHelp must appear somewhere in the help output.
struct Service {
    const char* name;
    const char* path;
    std::vector<std::string> switchesInHelp;
};

const Service kServices[] = {
    {"VrexWsService",
     VREXWSSERVICE_PATH,
     {"/p:PORT", "/l:VALUE", "/t:ATTEMPTS", "1518", "/install", "--version", "VrexWsService.ini"}},
    {"Lunvek", LUNVEK_PATH, {"/p:PORT", "/l:VALUE", "1525", "/install", "--version", "Lunvek.ini", "ClientAmmessi"}},
};

struct ProgramRun {
    // -1 when the shell did not exit normally, for example when killed by a signal.
    int exitCode;
    std::string out;
};

// Runs a copy of the service in `dir` (so that nothing it might write goes
// elsewhere), at most 10 seconds.
ProgramRun RunCopy(const test::TempDir& dir, const Service& s, const std::string& args) {
    const fs::path exe = dir / s.name;
    // Copies only when absent, so several runs in one directory share a single copy.
    if (!fs::exists(exe)) fs::copy_file(s.path, exe);
    // Stdout and stderr both go to the file "out", and stdin is /dev/null, so a program reading
    // input gets end of file at once. timeout stops a run that hangs.
    const std::string cmd = "timeout 10 " + exe.string() + " " + args + " >" + (dir / "out").string() +
                            " 2>&1 </dev/null";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadFile(dir / "out")};
}

TEST(ServiceCommandLine, HelpPrintsTheSwitchesAndStartsNothing) {
    for (const Service& s : kServices) {
        // "/p:1 --help" checks that help still wins when another switch comes first.
        for (const char* help : {"--help", "-h", "/?", "/p:1 --help"}) {
            SCOPED_TRACE(std::string(s.name) + " " + help);
            test::TempDir dir;
            const ProgramRun r = RunCopy(dir, s, help);
            EXPECT_EQ(r.exitCode, 0) << r.out;
            // rfind at position 0 returns 0 only when the output starts with "Usage: NAME".
            EXPECT_EQ(r.out.rfind(std::string("Usage: ") + s.name, 0), 0u) << r.out;
            for (const std::string& word : s.switchesInHelp) EXPECT_NE(r.out.find(word), std::string::npos) << word;
            // Started, the gateway would have created its database and the unit files stay unwritten.
            std::vector<std::string> files;
            for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path().filename().string());
            // Exactly two entries are expected: the executable copy and "out".
            EXPECT_EQ(files.size(), 2u) << "only the executable and the output: " << ::testing::PrintToString(files);
        }
    }
}

TEST(ServiceCommandLine, VersionIsTheProjectVersion) {
    for (const Service& s : kServices) {
        SCOPED_TRACE(s.name);
        test::TempDir dir;
        const ProgramRun r = RunCopy(dir, s, "--version");
        EXPECT_EQ(r.exitCode, 0);
        // The whole output must match, trailing newline included.
        EXPECT_EQ(r.out, std::string(s.name) + " " + EXPECTED_VERSION + "\n");
    }
}

TEST(ServiceCommandLine, OtherUnknownArgumentsAreStillIgnored) {
    for (const Service& s : kServices) {
        SCOPED_TRACE(s.name);
        test::TempDir dir;
        // Copied by hand because ChildProcess starts the program rather than RunCopy.
        fs::copy_file(s.path, dir / s.name);
        const uint16_t port = test::FreeTcpPort();
        test::ChildProcess child;
        // "--bogus" has no ":" and "/x:1" an unknown name: both ignored, /p still read.
        ASSERT_TRUE(child.Start(dir / s.name, {"/p:" + std::to_string(port), "--bogus", "/x:1"},
                                {{"CORVANO_SETTINGS", (dir / "none.ini").string()}}, dir / "out"));
        // The loop stops at the first accepted connection, after 20 seconds, or as soon as the
        // child exits.
        bool listening = false;
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             !listening && std::chrono::steady_clock::now() < deadline && child.Running();) {
            try {
                FrameClient probe;
                // An unanswered connect throws FrameClientError after at most 500 ms, and the next
                // try follows 50 ms later.
                probe.Connect("127.0.0.1", port, 500ms);
                listening = true;
            } catch (const FrameClientError&) {
                std::this_thread::sleep_for(50ms);
            }
        }
        // The child's output is printed only when the port never opened.
        EXPECT_TRUE(listening) << test::ReadFile(dir / "out");
        child.Stop();
    }
}

}  // namespace
}  // namespace corvano
