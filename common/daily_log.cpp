#include "common/daily_log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/daily_log_retention.h"
#include "common/text_encoding.h"
#include "platform/event_log.h"
#include "platform/executable_dir.h"

namespace corvano {
namespace {

struct LogState {
    std::mutex lineLock;          // serialises lines, the day change and open/close
    std::mutex clockLock;
    std::FILE* file = nullptr;
    std::tm openedAt{};           // local time at which the current file was opened
    std::string prefix = "vrex";
    LogClock clock;
    int retentionDays = kDefaultDailyLogDays;
};

LogState& State() {
    static LogState state;
    return state;
}

std::chrono::system_clock::time_point Now() {
    auto& s = State();
    std::lock_guard lock(s.clockLock);
    return s.clock ? s.clock() : std::chrono::system_clock::now();
}

std::tm LocalTime(std::chrono::system_clock::time_point tp) {
    const std::time_t t = std::chrono::system_clock::to_time_t(tp);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

int Millis(std::chrono::system_clock::time_point tp) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
    return static_cast<int>(((ms % 1000) + 1000) % 1000);
}

std::string PathFor(std::chrono::system_clock::time_point tp) {
    const std::tm tm = LocalTime(tp);
    char date[48];
    std::snprintf(date, sizeof date, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::string prefix;
    {
        std::lock_guard lock(State().clockLock);
        prefix = State().prefix;
    }
    return (ExecutableDir() / (prefix + date + ".log")).string();
}

// Opens path for writing, truncating; caller holds lineLock.
void OpenLocked(const std::string& path, std::chrono::system_clock::time_point now) {
    auto& s = State();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::system_error(errno, std::generic_category(), "impossibile creare il log " + path);
    if (s.file) std::fclose(s.file);
    s.file = f;
    s.openedAt = LocalTime(now);
}

// Deletes the logs older than the retention; caller holds lineLock.
void ApplyRetention(const std::tm& today) {
    auto& s = State();
    int days = 0;
    std::string prefix;
    {
        std::lock_guard lock(s.clockLock);
        days = s.retentionDays;
        prefix = s.prefix;
    }
    const std::chrono::year_month_day date{std::chrono::year(today.tm_year + 1900),
                                           std::chrono::month(static_cast<unsigned>(today.tm_mon + 1)),
                                           std::chrono::day(static_cast<unsigned>(today.tm_mday))};
    DeleteExpiredDailyLogs(ExecutableDir(), prefix, days, std::chrono::sys_days(date));
}

}  // namespace

void SetDailyLogRetention(int days) {
    std::lock_guard lock(State().clockLock);
    State().retentionDays = days;
}

void SetDailyLogPrefix(std::string prefix) {
    std::lock_guard lock(State().clockLock);
    State().prefix = std::move(prefix);
}

void SetDailyLogClock(LogClock clock) {
    std::lock_guard lock(State().clockLock);
    State().clock = std::move(clock);
}

std::string DailyLogPath() { return PathFor(Now()); }

void OpenDailyLog(const std::string& path) {
    std::lock_guard lock(State().lineLock);
    OpenLocked(path, Now());
}

bool StartDailyLog(bool logSwitch, bool keepPrevious) {
    if (!logSwitch) return false;
    try {
        const auto now = Now();
        const std::string path = PathFor(now);
        if (keepPrevious && std::filesystem::exists(path)) {
            const std::tm tm = LocalTime(now);
            char suffix[48];
            std::snprintf(suffix, sizeof suffix, "_%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
            std::filesystem::path p(path);
            const auto kept = p.parent_path() / (p.stem().string() + suffix + ".log");
            std::error_code ec;
            // A name already taken (two starts within one second) keeps the rename
            // from happening; the open below then empties the existing file.
            if (!std::filesystem::exists(kept, ec)) std::filesystem::rename(p, kept, ec);
        }
        std::lock_guard lock(State().lineLock);
        OpenLocked(path, now);
        ApplyRetention(LocalTime(now));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void WriteDailyLog(bool logSwitch, std::string_view message) {
    if (!logSwitch) return;
    auto& s = State();
    const std::string bytes = Utf8ToWin1252(message, Unmappable::Replace);
    std::lock_guard lock(s.lineLock);
    if (!s.file) return;
    const auto now = Now();
    const std::tm tm = LocalTime(now);
    if (tm.tm_mday != s.openedAt.tm_mday) {
        OpenLocked(PathFor(now), now);
        ApplyRetention(tm);
    }
    char stamp[96];
    const int n = std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d:%03d - ", tm.tm_mday,
                                tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, Millis(now));
    std::string line;
    line.reserve(static_cast<size_t>(n) + bytes.size() + 2);
    line.append(stamp, static_cast<size_t>(n)).append(bytes).append("\r\n");
    if (std::fwrite(line.data(), 1, line.size(), s.file) != line.size() || std::fflush(s.file) != 0)
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "scrittura del log non riuscita");
}

void CloseDailyLog(bool logSwitch) {
    if (!logSwitch) return;
    auto& s = State();
    std::lock_guard lock(s.lineLock);
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
}

void ReportToDailyAndEventLog(bool logSwitch, std::string_view message) {
    try {
        WriteDailyLog(logSwitch, message);
    } catch (...) {
        // The event log line below still reaches the operator.
    }
    try {
        EventLogError(EventLogIdent(), message);
    } catch (...) {
    }
}

}  // namespace corvano
