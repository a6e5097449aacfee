/*
 * Finds the running binary's directory from the /proc/self/exe link, unless OverrideExecutableDir
 * has set a process-wide answer. That answer is read and written under one mutex, so one thread
 * may switch it while others ask.
 */
#include "platform/executable_dir.h"

#include <system_error>

#include "platform/mutex.h"

namespace corvano {
namespace {
Mutex g_overrideMutex;
std::filesystem::path g_override GUARDED_BY(g_overrideMutex);
}  // namespace

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the answer is a name inside the working directory, so
    // ExecutableDir() then yields the working directory.
    return ec ? std::filesystem::current_path() / "unknown" : p;
}

std::filesystem::path ExecutableDir() {
    {
        MutexLock lock(g_overrideMutex);
        if (!g_override.empty()) return g_override;
    }
    return ExecutablePath().parent_path();
}

void OverrideExecutableDir(const std::filesystem::path& dir) {
    MutexLock lock(g_overrideMutex);
    g_override = dir;
}

}  // namespace corvano
