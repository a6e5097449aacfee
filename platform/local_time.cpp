#include "platform/local_time.h"

namespace corvano {

std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);  // the thread-safe form: log lines are stamped on many threads
    return tm;
}

std::tm LocalTime(std::chrono::system_clock::time_point tp) {
    return LocalTime(std::chrono::system_clock::to_time_t(tp));
}

}  // namespace corvano
