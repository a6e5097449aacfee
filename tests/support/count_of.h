#pragma once
// How many times a text occurs in another (a log, a reply), overlaps counted.
#include <string>

namespace corvano::test {

inline int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

}  // namespace corvano::test
