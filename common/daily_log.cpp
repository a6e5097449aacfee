#include "common/daily_log.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/daily_log_retention.h"
#include "common/log_timestamp.h"
#include "platform/mutex.h"
#include "common/text_encoding.h"
#include "platform/event_log.h"
#include "platform/executable_dir.h"
#include "platform/file_writing.h"
#include "platform/local_time.h"
#include "platform/log_safe_text.h"

namespace corvano {
namespace {

struct LogState {
    Mutex lineLock;               // serialises lines, the day change and open/close
    Mutex clockLock;
    OutputFile file GUARDED_BY(lineLock);
    std::tm openedAt GUARDED_BY(lineLock){};  // local time at which the current file was opened
    std::string prefix GUARDED_BY(clockLock) = "vrex";
    LogClock clock GUARDED_BY(clockLock);
    int retentionDays GUARDED_BY(clockLock) = kDefaultDailyLogDays;
};

LogState& State() {
    static LogState state;
    return state;
}

std::chrono::system_clock::time_point Now() {
    auto& s = State();
    MutexLock lock(s.clockLock);
    return s.clock ? s.clock() : std::chrono::system_clock::now();
}

std::string PathFor(std::chrono::system_clock::time_point tp) {
    const std::tm tm = LocalTime(tp);
    char date[48];
    std::snprintf(date, sizeof date, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::string prefix;
    {
        auto& s = State();
        MutexLock lock(s.clockLock);
        prefix = s.prefix;
    }
    return (ExecutableDir() / (prefix + date + ".log")).string();
}

// Opens path for writing, truncating.
void OpenLocked(LogState& s, const std::string& path, std::chrono::system_clock::time_point now)
    REQUIRES(s.lineLock) {
    // The lines quote registry answers (names, tax codes): the service's
    // user and group only, whatever the umask. A failed open leaves the
    // previous file open.
    if (const std::error_code error = s.file.Open(path, kDailyLogMode))
        throw std::system_error(error, "impossibile creare il log " + path);
    s.openedAt = LocalTime(now);
}

// Deletes the logs older than the retention.
void ApplyRetention(LogState& s, const std::tm& today) REQUIRES(s.lineLock) {
    int days = 0;
    std::string prefix;
    {
        MutexLock lock(s.clockLock);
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
    auto& s = State();
    MutexLock lock(s.clockLock);
    s.retentionDays = days;
}

void SetDailyLogPrefix(std::string prefix) {
    auto& s = State();
    MutexLock lock(s.clockLock);
    s.prefix = std::move(prefix);
}

void SetDailyLogClock(LogClock clock) {
    auto& s = State();
    MutexLock lock(s.clockLock);
    s.clock = std::move(clock);
}

std::string DailyLogPath() { return PathFor(Now()); }

std::string DailyLogTimestamp() { return LogTimestamp(Now()); }

void OpenDailyLog(const std::string& path) {
    const auto now = Now();
    auto& s = State();
    MutexLock lock(s.lineLock);
    OpenLocked(s, path, now);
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
            // A name already taken (two starts within one second, as a service
            // that fails at once and is restarted makes) gets a number after
            // it, so no earlier file is ever emptied.
            std::error_code ec;
            for (int n = 1; n <= 100; ++n) {
                const std::string name = p.stem().string() + suffix + (n == 1 ? "" : "_" + std::to_string(n));
                const auto kept = p.parent_path() / (name + ".log");
                if (std::filesystem::exists(kept, ec)) continue;
                std::filesystem::rename(p, kept, ec);
                break;
            }
        }
        auto& s = State();
        MutexLock lock(s.lineLock);
        OpenLocked(s, path, now);
        ApplyRetention(s, LocalTime(now));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void WriteDailyLog(bool logSwitch, std::string_view message) {
    if (!logSwitch) return;
    auto& s = State();
    // One message, one line: a CR or LF that came with client text (a DELETE
    // list, a plate) would otherwise start a line that looks like our own,
    // and an escape sequence would act on the terminal that follows the log.
    const std::string bytes = Utf8ToWin1252(LogSafeText(message), Unmappable::Replace);
    MutexLock lock(s.lineLock);
    if (!s.file.IsOpen()) return;
    const auto now = Now();
    const std::tm tm = LocalTime(now);
    if (tm.tm_mday != s.openedAt.tm_mday) {
        OpenLocked(s, PathFor(now), now);
        ApplyRetention(s, tm);
    }
    std::string line = LogTimestamp(now);
    line.reserve(line.size() + 3 + bytes.size() + 2);
    line.append(" - ").append(bytes).append("\r\n");
    if (const std::error_code error = s.file.Write(line))
        throw std::system_error(error, "scrittura del log non riuscita");
}

void LogLine(bool logSwitch, std::string_view message) noexcept {
    try {
        WriteDailyLog(logSwitch, message);
    } catch (...) {
        // A line lost to a full disk never changes what the caller does.
    }
}

void CloseDailyLog(bool logSwitch) {
    if (!logSwitch) return;
    auto& s = State();
    MutexLock lock(s.lineLock);
    s.file.Close();
}

bool DailyLogOpen() {
    auto& s = State();
    MutexLock lock(s.lineLock);
    return s.file.IsOpen();
}

void ReportToDailyAndEventLog(bool logSwitch, std::string_view message) {
    LogLine(logSwitch, message);  // the event log line below reaches the operator either way
    try {
        EventLogError(EventLogIdent(), message);
    } catch (...) {
    }
}

}  // namespace corvano
