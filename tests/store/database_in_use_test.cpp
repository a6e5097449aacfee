// Which attachments of another gateway the start may wait for: only one made
// from this machine by a process that no longer runs. Everything it cannot
// tell for sure counts as a gateway that runs (and refuses the start).
#include "gateway/store/database_in_use.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace corvano {
namespace {

// A process id that no process has now: a child's, once it has ended.
pid_t EndedProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(DatabaseInUse, OnlyAGoneProcessOfThisMachineIsWaitedFor) {
    const std::string ended = std::to_string(EndedProcessId());
    // Ended, not yet collected by its parent (this process).
    const pid_t zombiePid = fork();
    if (zombiePid == 0) _exit(0);
    ASSERT_GT(zombiePid, 0);
    siginfo_t info{};
    waitid(P_PID, zombiePid, &info, WEXITED | WNOWAIT);
    const std::string zombie = std::to_string(zombiePid);
    // A gateway that runs on while its program file is replaced (a package
    // upgrade): /proc shows "PATH (deleted)".
    const test::TempDir dir;
    std::filesystem::copy_file("/bin/sleep", dir / "VrexWsService");
    const pid_t upgradedPid = fork();
    if (upgradedPid == 0) {
        execl((dir / "VrexWsService").c_str(), "VrexWsService", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(upgradedPid, 0);
    const std::filesystem::path upgradedExe = "/proc/" + std::to_string(upgradedPid) + "/exe";
    for (int i = 0; i < 500 && std::filesystem::read_symlink(upgradedExe).filename() != "VrexWsService"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::filesystem::remove(dir / "VrexWsService");
    ASSERT_NE(std::filesystem::read_symlink(upgradedExe).string().find(" (deleted)"), std::string::npos);
    const std::string upgraded = std::to_string(upgradedPid);
    const std::string self = std::to_string(getpid());
    const std::string selfProgram = std::filesystem::read_symlink("/proc/self/exe").string();
    struct Case {
        const char* what;
        DatabaseHolder holder;
        bool gone;
    };
    const Case cases[] = {
        {"ended, loopback", {"127.0.0.1", ended, "/opt/corvano/VrexWsService", ""}, true},
        {"ended, loopback with the client's port", {"127.0.0.1/50312", ended, "/x/VrexWsService", ""}, true},
        {"ended, IPv4 on an IPv6 socket", {"::ffff:127.0.0.1", ended, "/x/VrexWsService", ""}, true},
        {"ended, IPv6 loopback", {"::1", ended, "/x/VrexWsService", ""}, true},
        {"ended, another machine", {"192.0.2.7", ended, "/x/VrexWsService", ""}, false},
        {"ended, another machine with port", {"192.0.2.7/3050", ended, "/x/VrexWsService", ""}, false},
        {"ended, no address", {"", ended, "/x/VrexWsService", ""}, false},
        {"running, same program", {"127.0.0.1", self, selfProgram, ""}, false},
        {"ended, not yet collected", {"127.0.0.1", zombie, selfProgram, ""}, true},
        {"running, its program file replaced since", {"127.0.0.1", upgraded, "/opt/corvano/VrexWsService", ""}, false},
        {"its number now another program's", {"127.0.0.1", self, "/x/VrexWsService", ""}, true},
        {"no process id", {"127.0.0.1", "", "/x/VrexWsService", ""}, false},
        {"process id not a number", {"127.0.0.1", "12a", "/x/VrexWsService", ""}, false},
        {"process id zero", {"127.0.0.1", "0", "/x/VrexWsService", ""}, false},
        {"process id too long", {"127.0.0.1", "99999999999999999999", "/x/VrexWsService", ""}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HolderIsGoneFromThisMachine(c.holder), c.gone) << c.what << " (" << c.holder.address << ")";
    waitpid(zombiePid, nullptr, 0);
    kill(upgradedPid, SIGKILL);
    waitpid(upgradedPid, nullptr, 0);
}

}  // namespace
}  // namespace corvano
