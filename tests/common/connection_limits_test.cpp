// MaxConnectionsPerClient and ReadTimeout as the services read them from
// their ini files: every form a value may take, and what a bad one leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/connection_limits.h"
#include "tests/support/temp_dir.h"

namespace corvano {
namespace {

using namespace std::chrono_literals;

// Each case writes one ini text to a fresh file and reads section VREX. A missing or empty value
// keeps the defaults of 0 per client and 40 seconds. A value that is not a whole number in range
// also keeps the default, and adds one message per bad key. 0 is accepted for
// MaxConnectionsPerClient but refused for ReadTimeout, and -1, trailing text, 1.5 and 99999999999
// are refused for both.
TEST(ConnectionLimits, ReadsEachFormOfTheTwoKeys) {
    const struct {
        const char* ini;
        std::size_t perClient;
        std::chrono::milliseconds timeout;
        std::vector<std::string> problems;
    } cases[] = {
        {"", 0, 40s, {}},
        {"[VREX]\nMaxConnectionsPerClient=8\nReadTimeout=5\n", 8, 5s, {}},
        {"[vrex]\nmaxconnectionsperclient= 0 \nreadtimeout=3600\n", 0, 3600s, {}},
        {"[VREX]\nMaxConnectionsPerClient=\nReadTimeout=\n", 0, 40s, {}},
        {"[VREX]\nMaxConnectionsPerClient=-1\nReadTimeout=0\n",
         0,
         40s,
         {"MaxConnectionsPerClient in VrexWsService.ini non è un numero: vale la sola quota equa per indirizzo",
          "ReadTimeout in VrexWsService.ini non è un numero di secondi: valgono 40 secondi"}},
        {"[VREX]\nMaxConnectionsPerClient=64 connessioni\nReadTimeout=1.5\n",
         0,
         40s,
         {"MaxConnectionsPerClient in VrexWsService.ini non è un numero: vale la sola quota equa per indirizzo",
          "ReadTimeout in VrexWsService.ini non è un numero di secondi: valgono 40 secondi"}},
        {"[VREX]\nMaxConnectionsPerClient=99999999999\n",
         0,
         40s,
         {"MaxConnectionsPerClient in VrexWsService.ini non è un numero: vale la sola quota equa per indirizzo"}},
        {"[LUNVEK]\nReadTimeout=1\n", 0, 40s, {}},  // another section
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        // A new directory per case, so no file from an earlier case can be read.
        test::TempDir dir;
        test::WriteFile(dir / "VrexWsService.ini", c.ini);
        // Section and key names match in any case, as the lowercase third case shows. Keys under
        // another section, as in the last case, are not read at all.
        const ConnectionLimits limits = ReadConnectionLimits(dir / "VrexWsService.ini", "VREX");
        EXPECT_EQ(limits.perClient, c.perClient);
        EXPECT_EQ(limits.readTimeout, c.timeout);
        EXPECT_EQ(limits.problems, c.problems);
    }
    // No file at all: the defaults, and nothing to say.
    const ConnectionLimits none = ReadConnectionLimits("/nonexistent/Lunvek.ini", "LUNVEK");
    EXPECT_EQ(none.perClient, 0u);
    EXPECT_EQ(none.readTimeout, 40s);
    EXPECT_TRUE(none.problems.empty());
}

}  // namespace
}  // namespace corvano
