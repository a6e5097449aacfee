#pragma once
// The seeds a seeded test runs: "N" or "N-M" from an environment variable,
// or the suite's own range when it is not set.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace corvano::test {

inline std::pair<uint32_t, uint32_t> SeedRange(const char* variable, uint32_t first, uint32_t last) {
    const char* text = std::getenv(variable);
    if (!text || !*text) return {first, last};
    const std::string s = text;
    const auto dash = s.find('-');
    if (dash == std::string::npos) return {static_cast<uint32_t>(std::stoul(s)), static_cast<uint32_t>(std::stoul(s))};
    return {static_cast<uint32_t>(std::stoul(s.substr(0, dash))), static_cast<uint32_t>(std::stoul(s.substr(dash + 1)))};
}

}  // namespace corvano::test
