#pragma once
// "errori.log" does not grow without bound: before a line is appended, a file
// that has reached the size limit becomes "errori.log.1" (an older
// "errori.log.1" becomes "errori.log.2", and so on; the oldest copy beyond
// kErrorLogCopies is deleted) and the line starts a new file.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvano {

inline constexpr int kErrorLogCopies = 3;
// Default limit, and the key of section [VREX] of VrexWsService.ini that
// changes it (kilobytes; 0 never rotates).
inline constexpr std::uintmax_t kDefaultErrorLogMaxKB = 1024;
inline constexpr const char* kErrorLogMaxKBKey = "ErroriLogMaxKB";

// The limit in bytes from the ini file; a value that is not a whole number
// gives the default (0: no limit).
std::uintmax_t ErrorLogLimitBytes(const std::filesystem::path& ini);

// Rotates `file` when it holds `limitBytes` or more (limitBytes 0: never).
// Failures are ignored: the caller appends to whatever file is there.
void RotateBySize(const std::filesystem::path& file, std::uintmax_t limitBytes, int copies);

}  // namespace corvano
