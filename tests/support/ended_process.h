#pragma once
// A process id that no process has now: a child's, once it has ended (until
// the system gives the number out again, which takes a full turn of pids).
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvano::test {

inline pid_t EndedProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

}  // namespace corvano::test
