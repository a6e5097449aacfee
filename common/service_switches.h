#pragma once
// Start switches of both services: each argument "name:value", split at its
// first ":", the name compared without regard to letter case. An argument
// without ":" has no name and is ignored.
#include <optional>
#include <string>
#include <string_view>

namespace corvano {

struct ServiceSwitch {
    std::string name;   // lower case, e.g. "/p"
    std::string value;
};

std::optional<ServiceSwitch> SplitSwitch(std::string_view argument);

// A port value: a decimal integer from 0 to 65535, else `fallback`.
int PortFromSwitch(std::string_view value, int fallback);

}  // namespace corvano
