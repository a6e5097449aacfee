#pragma once
// The daily diagnostic log: one file per day beside the executable, named
// prefix + YYYYMMDD + ".log", one line per event
// "DD/MM/YYYY HH:NN:SS:ZZZ - message" ending in CR LF, Windows-1252 text.
// One log per process; every write carries the owner's log switch.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace corvano {

using LogClock = std::function<std::chrono::system_clock::time_point()>;

// The rights of a daily log the process creates, whatever its umask: its
// lines quote registry answers, so the service's user and group only.
inline constexpr unsigned kDailyLogMode = 0640;

// "vrex" for the gateway, "Lunvek" for the VPN service. Set once at start.
void SetDailyLogPrefix(std::string prefix);
// Replaces the clock (tests cross midnight with it); an empty function restores the system clock.
void SetDailyLogClock(LogClock clock);
// The time stamp a daily-log line written now starts with (its clock), for
// other logs whose lines are dated alike.
std::string DailyLogTimestamp();

// Days of logs kept (common/daily_log_retention.h); 0 keeps every file.
// Applied when the log starts and at every day change.
void SetDailyLogRetention(int days);

std::string DailyLogPath();
// Opens (truncating) the file at path; throws std::system_error on failure.
void OpenDailyLog(const std::string& path);
// Called once by the owner when its switch is on. Returns false when the log
// could not be started; the owner then turns its switch off.
bool StartDailyLog(bool logSwitch, bool keepPrevious);
// Message is UTF-8; it is written as Windows-1252, one line whatever it
// holds (CR and LF inside it are written as spaces). Throws
// std::system_error on I/O failure.
void WriteDailyLog(bool logSwitch, std::string_view message);
// WriteDailyLog for the services' own code paths: a line that cannot be
// written is lost, and the command or step that wrote it goes on unchanged.
void LogLine(bool logSwitch, std::string_view message) noexcept;
void CloseDailyLog(bool logSwitch);
// True while this process's daily log is open (for code that has no owner's
// switch at hand, such as the ini reader).
bool DailyLogOpen();

// A failure the operator must see even with the daily log off: written to the
// daily log (when on) and to the event log as an error. Never throws; if the
// daily log cannot be written the event log line still goes out.
void ReportToDailyAndEventLog(bool logSwitch, std::string_view message);

}  // namespace corvano
