#pragma once
// The calendar time of an instant in the machine's time zone.
#include <chrono>
#include <ctime>

namespace corvano {

std::tm LocalTime(std::time_t t);
std::tm LocalTime(std::chrono::system_clock::time_point tp);

}  // namespace corvano
