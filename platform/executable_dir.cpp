#include "platform/executable_dir.h"

#include <mutex>
#include <system_error>

namespace corvano {
namespace {
std::mutex g_overrideMutex;
std::filesystem::path g_override;
}  // namespace

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() / "unknown" : p;
}

std::filesystem::path ExecutableDir() {
    {
        std::lock_guard lock(g_overrideMutex);
        if (!g_override.empty()) return g_override;
    }
    return ExecutablePath().parent_path();
}

void OverrideExecutableDir(const std::filesystem::path& dir) {
    std::lock_guard lock(g_overrideMutex);
    g_override = dir;
}

}  // namespace corvano
