#include "common/log_timestamp.h"

#include <cstdio>

#include "platform/local_time.h"

namespace corvano {

std::string LogTimestamp(std::chrono::system_clock::time_point tp) {
    const std::tm tm = LocalTime(tp);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
    // Before 1970 the remainder is negative; the milliseconds of the second are not.
    const int millis = static_cast<int>(((ms % 1000) + 1000) % 1000);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d:%03d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return text;
}

}  // namespace corvano
