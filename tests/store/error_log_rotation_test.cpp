// errori.log is rotated by size: a full file becomes errori.log.1, the older
// copies move up one, the oldest beyond three goes.
#include "gateway/store/error_log_rotation.h"

#include <regex>

#include "tests/store/store_fixture.h"

namespace corvano::test {
namespace {

// A line's time stamp, "DD/MM/YYYY HH:NN:SS:ZZZ - ", as the daily log's.
constexpr std::size_t kStampLength = 26;
// errori.log's text with the time stamps its lines start with left out.
std::string Undated(const std::string& text) {
    return std::regex_replace(text, std::regex(R"((^|\n)\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3} - )"), "$1");
}

class ErrorLogRotationTest : public StoreTest {};

TEST_F(ErrorLogRotationTest, AFullFileMovesToCopiesAndTheOldestGoes) {
    WriteFile(dir / "VrexWsService.ini", "[VREX]\nErroriLogMaxKB=1\n");
    const std::string kb(1024, 'x');
    WriteFile(dir / "errori.log", "first " + kb);
    Store().ScriviErrore("line one");
    EXPECT_EQ(Undated(ReadFile(dir / "errori.log")), "line one\r\n");
    EXPECT_EQ(ReadFile(dir / "errori.log.1"), "first " + kb);

    // Below the limit the file only grows.
    Store().ScriviErrore("line two");
    EXPECT_EQ(Undated(ReadFile(dir / "errori.log")), "line one\r\nline two\r\n");

    for (const std::string n : {"second ", "third ", "fourth "}) {
        WriteFile(dir / "errori.log", n + kb);
        Store().ScriviErrore("after " + n);
    }
    EXPECT_EQ(Undated(ReadFile(dir / "errori.log")), "after fourth \r\n");
    EXPECT_EQ(ReadFile(dir / "errori.log.1"), "fourth " + kb);
    EXPECT_EQ(ReadFile(dir / "errori.log.2"), "third " + kb);
    EXPECT_EQ(ReadFile(dir / "errori.log.3"), "second " + kb);
    EXPECT_FALSE(std::filesystem::exists(dir / "errori.log.4"));
}

TEST_F(ErrorLogRotationTest, LimitComesFromTheIniWithADefaultForBadValues) {
    struct Case {
        const char* ini;
        std::uintmax_t bytes;
    };
    const Case cases[] = {
        {"", kDefaultErrorLogMaxKB * 1024},
        {"[VREX]\nErroriLogMaxKB=64\n", 64 * 1024},
        {"[VREX]\nErroriLogMaxKB=0\n", 0},
        {"[VREX]\nErroriLogMaxKB=-5\n", kDefaultErrorLogMaxKB * 1024},
        {"[VREX]\nErroriLogMaxKB=lots\n", kDefaultErrorLogMaxKB * 1024},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "VrexWsService.ini", c.ini);
        EXPECT_EQ(ErrorLogLimitBytes(dir / "VrexWsService.ini"), c.bytes) << c.ini;
    }
    // 0: never rotated.
    WriteFile(dir / "VrexWsService.ini", "[VREX]\nErroriLogMaxKB=0\n");
    WriteFile(dir / "errori.log", std::string(4096, 'x'));
    Store().ScriviErrore("kept");
    EXPECT_FALSE(std::filesystem::exists(dir / "errori.log.1"));
    EXPECT_EQ(ReadFile(dir / "errori.log").size(), 4096u + kStampLength + 6u);
}

}  // namespace
}  // namespace corvano::test
