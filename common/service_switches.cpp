/*
 * Splits a start argument into a lower-cased name and an untouched value, and reads a port value,
 * falling back when the value is not usable.
 */
#include "common/service_switches.h"

#include "common/value_helpers.h"

namespace corvano {

std::optional<ServiceSwitch> SplitSwitch(std::string_view argument) {
    const std::size_t colon = argument.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    ServiceSwitch s{std::string(argument.substr(0, colon)), std::string(argument.substr(colon + 1))};
    for (char& c : s.name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

int PortFromSwitch(std::string_view value, int fallback) {
    int32_t port = 0;
    // "70000", "-1" or "abc" all return fallback; 0 is accepted.
    if (!TryStrToInt(value, port) || port < 0 || port > 65535) return fallback;
    return port;
}

}  // namespace corvano
