#pragma once
// A test that needs a program installed (Chromium, Prometheus, MinGW-w64,
// gbak...). On a developer's machine without it the test is skipped and says
// which package brings it. Under the test command run as root
// (scripts/test-all.sh sets CORVANO_TOOLS_REQUIRED=1), scripts/deps.sh has
// installed every such program, so a missing one is a fault of the set-up and
// fails the test instead of hiding behind a skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace corvano::test {

inline bool ToolsRequired() {
    const char* value = std::getenv("CORVANO_TOOLS_REQUIRED");
    return value != nullptr && std::string_view(value) == "1";
}

}  // namespace corvano::test

// Use in the body of a test (or a fixture's SetUp): ends the test when
// `present` is false, as a skip or, where tools are required, as a failure.
// `what` is streamed (it may be `a << b`).
#define CORVANO_REQUIRE_TOOL(present, what)                                                  \
    do {                                                                                     \
        if (!(present)) {                                                                    \
            if (::corvano::test::ToolsRequired())                                            \
                FAIL() << what << " (required here: the test command installs it)";          \
            GTEST_SKIP() << what;                                                            \
        }                                                                                    \
    } while (0)
