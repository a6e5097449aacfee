/*
 * Reads the setting for how many days of logs to keep, and deletes expired daily logs by reading
 * the date out of each file's name. DateOfLog accepts only the prefix, eight digits and ".log",
 * optionally with "_" plus six digits and then "_" plus digits before ".log". It returns the date
 * only if it is a real calendar day. DeleteExpiredDailyLogs walks the directory once and removes
 * regular files dated on or before the limit.
 */
#include "common/daily_log_retention.h"

#include <charconv>

#include "common/installation_settings.h"
#include "common/value_helpers.h"

namespace corvano {
namespace {

bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    // An empty string counts as not all digits.
    return !s.empty();
}

int Number(std::string_view digits) {
    int n = 0;
    // Callers pass only short runs of digits, so the value fits in an int.
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return n;
}

// The date of a daily log's name: prefix, YYYYMMDD, optionally "_HHMMSS" (a
// restart's copy) and "_N" (a further copy within the same second), ".log".
std::optional<std::chrono::sys_days> DateOfLog(std::string_view name, std::string_view prefix) {
    if (name.size() < prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
    name.remove_prefix(prefix.size());
    // The 12 is the eight date digits plus the four characters of ".log".
    if (name.size() < 12 || name.substr(name.size() - 4) != ".log") return std::nullopt;
    const std::string_view date = name.substr(0, 8);
    // The part between the date and ".log". For "20261208_213005_2.log" after the prefix, it is
    // "_213005_2".
    const std::string_view rest = name.substr(8, name.size() - 12);
    if (!AllDigits(date)) return std::nullopt;
    if (!rest.empty()) {
        if (rest.size() < 7 || rest[0] != '_' || !AllDigits(rest.substr(1, 6))) return std::nullopt;
        const std::string_view copy = rest.substr(7);
        if (!copy.empty() && !(copy[0] == '_' && AllDigits(copy.substr(1)))) return std::nullopt;
    }
    const std::chrono::year_month_day ymd{std::chrono::year(Number(date.substr(0, 4))),
                                          std::chrono::month(static_cast<unsigned>(Number(date.substr(4, 2)))),
                                          std::chrono::day(static_cast<unsigned>(Number(date.substr(6, 2))))};
    // Rejects names whose digits are no real day, such as 20261331.
    if (!ymd.ok()) return std::nullopt;
    return std::chrono::sys_days(ymd);
}

}  // namespace

std::optional<int> ReadDailyLogDays(const std::filesystem::path& ini, std::string_view section) {
    const std::string text = Trim(ReadIniString(ini, section, kDailyLogDaysKey, ""));
    if (text.empty()) return kDefaultDailyLogDays;
    // At most six digits, so Number cannot overflow an int; "1000000" is refused.
    if (!AllDigits(text) || text.size() > 6) return std::nullopt;
    return Number(text);
}

std::vector<std::filesystem::path> DeleteExpiredDailyLogs(const std::filesystem::path& dir, std::string_view prefix,
                                                          int daysToKeep, std::chrono::sys_days today) {
    std::vector<std::filesystem::path> deleted;
    if (daysToKeep <= 0) return deleted;
    // For example, with today 2026-12-08 and 30 days kept, the limit is 2026-11-08: that file goes
    // and 2026-11-09 stays.
    const std::chrono::sys_days limit = today - std::chrono::days(daysToKeep);
    std::error_code ec;
    // An error while iterating ends the walk, so a missing directory deletes nothing.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto date = DateOfLog(name, prefix);
        if (!date || *date > limit) continue;
        std::error_code type;
        // A directory named like a log is skipped.
        if (!it->is_regular_file(type)) continue;
        std::error_code removed;
        if (std::filesystem::remove(it->path(), removed)) deleted.push_back(it->path());
    }
    return deleted;
}

}  // namespace corvano
