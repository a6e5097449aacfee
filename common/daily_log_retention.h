#pragma once
// How long the daily logs are kept. At every start of the log and at every
// day change the files of the log's prefix dated more than the kept number
// of days before today are deleted: "vrex20261208.log" and the copies a
// restart keeps ("vrex20261208_213005.log") alike. Other files are never
// touched.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvano {

// Days kept when the setting is absent.
inline constexpr int kDefaultDailyLogDays = 30;
// The ini key of the setting (section [VREX] of VrexWsService.ini, [LUNVEK] of Lunvek.ini).
inline constexpr const char* kDailyLogDaysKey = "GiorniLog";

// The setting read from an ini file: a whole number of days, 0 keeping every
// file. Absent or empty: the default. Anything else: std::nullopt (the caller
// says so and keeps the default).
std::optional<int> ReadDailyLogDays(const std::filesystem::path& ini, std::string_view section);

// Deletes in `dir` the logs of `prefix` whose date is `daysToKeep` or more
// days before `today` (so 30 keeps today and the 29 days before it). Nothing
// when daysToKeep <= 0. Returns the deleted files; a file that cannot be
// deleted is skipped.
std::vector<std::filesystem::path> DeleteExpiredDailyLogs(const std::filesystem::path& dir, std::string_view prefix,
                                                          int daysToKeep, std::chrono::sys_days today);

}  // namespace corvano
