#pragma once
// The local time stamp the logs and the registry's request fields are written
// with: "DD/MM/YYYY HH:NN:SS:ZZZ", ZZZ the milliseconds.
#include <chrono>
#include <string>

namespace corvano {

std::string LogTimestamp(std::chrono::system_clock::time_point tp);

}  // namespace corvano
