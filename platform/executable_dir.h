#pragma once
// "Beside the executable": the directory of the running binary (from
// /proc/self/exe). Ini files, the database, logs, dumps and bridge libraries
// all live there, so a copy of the binaries anywhere is an isolated installation.
#include <filesystem>

namespace corvano {

std::filesystem::path ExecutableDir();
std::filesystem::path ExecutablePath();

// Tests run many installations from one test binary: this replaces the answer
// of ExecutableDir() for the whole process (an empty path restores it).
void OverrideExecutableDir(const std::filesystem::path& dir);

}  // namespace corvano
