// Which attachments of another gateway the start may wait for: only one made
// from this machine by a process that no longer runs. Everything it cannot
// tell for sure counts as a gateway that runs (and refuses the start).
#include "gateway/store/database_in_use.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/ended_process.h"

namespace corvano {
namespace {

using test::EndedProcessId;

TEST(DatabaseInUse, OnlyAGoneProcessOfThisMachineIsWaitedFor) {
    const std::string ended = std::to_string(EndedProcessId());
    // Ended, not yet collected by its parent (this process).
    const pid_t zombiePid = fork();
    if (zombiePid == 0) _exit(0);
    ASSERT_GT(zombiePid, 0);
    siginfo_t info{};
    waitid(P_PID, zombiePid, &info, WEXITED | WNOWAIT);
    const std::string zombie = std::to_string(zombiePid);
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
        {"its number now another program's", {"127.0.0.1", self, "/x/VrexWsService", ""}, true},
        {"no process id", {"127.0.0.1", "", "/x/VrexWsService", ""}, false},
        {"process id not a number", {"127.0.0.1", "12a", "/x/VrexWsService", ""}, false},
        {"process id zero", {"127.0.0.1", "0", "/x/VrexWsService", ""}, false},
        {"process id too long", {"127.0.0.1", "99999999999999999999", "/x/VrexWsService", ""}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HolderIsGoneFromThisMachine(c.holder), c.gone) << c.what << " (" << c.holder.address << ")";
    waitpid(zombiePid, nullptr, 0);
}

}  // namespace
}  // namespace corvano
