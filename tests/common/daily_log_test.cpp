/*
 * Exercises the day log: a file named prefix plus yyyymmdd in the executable directory, with lines
 * stamped dd/mm/yyyy hh:mm:ss:mmm and ended by CR LF. Text arrives as UTF-8 and is written as
 * Windows-1252, with line breaks flattened and control characters escaped. The fixture points the
 * executable directory at a temporary directory, sets the prefix "vrex" and replaces the log's
 * clock with a settable one, so stamps are fixed and day changes happen on demand. TearDown closes
 * the log before restoring the clock and the directory, so no state carries into the next test.
 */
#include "common/daily_log.h"
#include "common/daily_log_retention.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/executable_dir.h"
#include "tests/support/temp_dir.h"

namespace corvano {
namespace {

using namespace std::chrono;
using test::ReadFile;
using test::TempDir;

// A settable clock in local time.
struct FakeClock {
    // Atomic because in the concurrent test a separate thread moves the time while the writers
    // read it.
    std::atomic<int64_t> ms{0};
    void Set(int y, int mo, int d, int h, int mi, int s) {
        std::tm tm{};
        tm.tm_year = y - 1900; tm.tm_mon = mo - 1; tm.tm_mday = d;
        tm.tm_hour = h; tm.tm_min = mi; tm.tm_sec = s; tm.tm_isdst = -1;
        // mktime reads the fields as local time, and tm_isdst = -1 lets it pick daylight saving
        // itself. The added 123 ms gives every stamp the millisecond field ":123", as in
        // "21:29:21:123".
        ms = static_cast<int64_t>(std::mktime(&tm)) * 1000 + 123;
    }
    system_clock::time_point Now() const { return system_clock::time_point(milliseconds(ms.load())); }
};

class DailyLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before any start, since the log's file path is built from this directory.
        OverrideExecutableDir(dir.path());
        SetDailyLogPrefix("vrex");
        clock.Set(2026, 12, 8, 21, 29, 21);
        // The lambda captures this, so TearDown clears the clock before the fixture and its
        // FakeClock are destroyed.
        SetDailyLogClock([this] { return clock.Now(); });
    }
    void TearDown() override {
        CloseDailyLog(true);
        SetDailyLogClock({});
        OverrideExecutableDir({});
    }
    TempDir dir;
    FakeClock clock;
};

TEST_F(DailyLogTest, LineFormatAndFileName) {
    // The first flag switches the log on, the second keeps the previous file. The date 8 December
    // 2026 gives the name vrex20261208.log.
    ASSERT_TRUE(StartDailyLog(true, false));
    EXPECT_EQ(DailyLogPath(), (dir / "vrex20261208.log").string());
    WriteDailyLog(true, "Connessione al database ok.");
    // An empty message still gets its stamp and " - ", as the expected second line shows.
    WriteDailyLog(true, "");
    WriteDailyLog(true, "non \xC3\xA8 aperto");  // UTF-8 in, Windows-1252 out
    CloseDailyLog(true);
    EXPECT_EQ(ReadFile(dir / "vrex20261208.log"),
              "08/12/2026 21:29:21:123 - Connessione al database ok.\r\n"
              "08/12/2026 21:29:21:123 - \r\n"
              "08/12/2026 21:29:21:123 - non \xE8 aperto\r\n");
}

TEST_F(DailyLogTest, LineBreaksInsideAMessageCannotStartALineOfTheirOwn) {
    ASSERT_TRUE(StartDailyLog(true, false));
    // A DELETE text as a client may send it, forging a line of the service.
    WriteDailyLog(true, "DELETE - szIdTarga : x\r\n08/12/2026 21:29:22:000 - SEND - Inizio Comando");
    // Each CR and each LF becomes one space: "a\nb\rc\r\n" is written as "a b c  ".
    WriteDailyLog(true, "a\nb\rc\r\n");
    CloseDailyLog(true);
    EXPECT_EQ(ReadFile(dir / "vrex20261208.log"),
              "08/12/2026 21:29:21:123 - DELETE - szIdTarga : x  08/12/2026 21:29:22:000 - SEND - Inizio Comando\r\n"
              "08/12/2026 21:29:21:123 - a b c  \r\n");
}

// What a terminal following the log would act on is written escaped, as
// vrexctl shows it: C0 controls and DEL as \xNN, C1 controls as \uNNNN.
// TAB and the letters of Windows-1252 (C1 bytes there) stay as they are.
TEST_F(DailyLogTest, ControlCharactersAreWrittenEscaped) {
    ASSERT_TRUE(StartDailyLog(true, false));
    // ESC, BEL, backspace, DEL and 0x01 are written as \x1b, \x07, \x08, \x7f and \x01, while the
    // printable "[2J" and "]0;titolo" after them stay as they are.
    WriteDailyLog(true, "targa \x1b[2J\x1b]0;titolo\x07\b\x7f\x01");
    WriteDailyLog(true, "C1 \xC2\x9B" "2J \xC2\x9D \xC2\x80 \xC2\x9F, letters \xE2\x82\xAC \xC3\x88 \xC2\xA0|\tend");
    CloseDailyLog(true);
    EXPECT_EQ(ReadFile(dir / "vrex20261208.log"),
              "08/12/2026 21:29:21:123 - targa \\x1b[2J\\x1b]0;titolo\\x07\\x08\\x7f\\x01\r\n"
              "08/12/2026 21:29:21:123 - C1 \\u009b2J \\u009d \\u0080 \\u009f, letters \x80 \xC8 \xA0|\tend\r\n");
}

TEST_F(DailyLogTest, LogLineGoesOnWhenTheFileCannotBeWritten) {
    // Every write to /dev/full fails with "no space left on device".
    OpenDailyLog("/dev/full");  // every write fails: no space left
    // WriteDailyLog lets the write error escape as std::system_error; LogLine, given the same
    // failure, does not throw.
    EXPECT_THROW(WriteDailyLog(true, "x"), std::system_error);
    EXPECT_NO_THROW(LogLine(true, "x"));
}

TEST_F(DailyLogTest, SwitchOffWritesNothing) {
    // Switched off, the start returns false and no file is created, so the directory stays empty.
    EXPECT_FALSE(StartDailyLog(false, true));
    WriteDailyLog(false, "x");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(DailyLogTest, KeepPreviousRenamesAndWithoutItTruncates) {
    test::WriteFile(dir / "vrex20261208.log", "earlier\r\n");
    // The start time 21:30:05 becomes the suffix _213005 of the renamed earlier file.
    clock.Set(2026, 12, 8, 21, 30, 5);
    ASSERT_TRUE(StartDailyLog(true, true));
    WriteDailyLog(true, "new");
    CloseDailyLog(true);
    EXPECT_EQ(ReadFile(dir / "vrex20261208_213005.log"), "earlier\r\n");
    EXPECT_EQ(ReadFile(dir / "vrex20261208.log"), "08/12/2026 21:30:05:123 - new\r\n");

    // Starts within the same second (a service failing at once and restarted):
    // the name is taken, so the earlier file gets a number; none is emptied.
    ASSERT_TRUE(StartDailyLog(true, true));
    // Second start in the same second: the file holding "new" cannot take _213005, so it becomes
    // _213005_2.
    WriteDailyLog(true, "second");
    CloseDailyLog(true);
    // Third start in the same second: the file holding "second" becomes _213005_3, and the new day
    // file stays empty because nothing is written to it.
    ASSERT_TRUE(StartDailyLog(true, true));
    CloseDailyLog(true);
    EXPECT_EQ(ReadFile(dir / "vrex20261208.log"), "");
    EXPECT_EQ(ReadFile(dir / "vrex20261208_213005.log"), "earlier\r\n");
    EXPECT_EQ(ReadFile(dir / "vrex20261208_213005_2.log"), "08/12/2026 21:30:05:123 - new\r\n");
    EXPECT_EQ(ReadFile(dir / "vrex20261208_213005_3.log"), "08/12/2026 21:30:05:123 - second\r\n");

    // Without keep-previous (the VPN service) a restart empties the day's file.
    SetDailyLogPrefix("Lunvek");
    test::WriteFile(dir / "Lunvek20261208.log", "old\r\n");
    // Keep-previous is off, so the existing day file is emptied in place and no renamed copy is
    // made.
    ASSERT_TRUE(StartDailyLog(true, false));
    CloseDailyLog(true);
    EXPECT_EQ(ReadFile(dir / "Lunvek20261208.log"), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "Lunvek20261208_213005.log"));
}

TEST_F(DailyLogTest, DayChangeOpensANewFileAndLeavesTheOldOne) {
    clock.Set(2026, 12, 8, 23, 59, 59);
    ASSERT_TRUE(StartDailyLog(true, true));
    WriteDailyLog(true, "before");
    // The write after midnight opens vrex20261209.log, and the earlier file keeps only its line.
    clock.Set(2026, 12, 9, 0, 0, 1);
    WriteDailyLog(true, "after");
    CloseDailyLog(true);
    EXPECT_EQ(ReadFile(dir / "vrex20261208.log"), "08/12/2026 23:59:59:123 - before\r\n");
    EXPECT_EQ(ReadFile(dir / "vrex20261209.log"), "09/12/2026 00:00:01:123 - after\r\n");
}

TEST_F(DailyLogTest, SameDayOfALaterMonthStaysInTheEarlierFile) {
    ASSERT_TRUE(StartDailyLog(true, false));
    // Only the day of the month is unchanged here. The test shows that moving from 8 December to 8
    // January opens no new file.
    clock.Set(2027, 1, 8, 10, 0, 0);
    WriteDailyLog(true, "a month later");
    CloseDailyLog(true);
    EXPECT_FALSE(std::filesystem::exists(dir / "vrex20270108.log"));
    EXPECT_NE(ReadFile(dir / "vrex20261208.log").find("a month later"), std::string::npos);
}

TEST_F(DailyLogTest, StartFailsWhenTheDirectoryIsNotWritable) {
    // The directory does not exist, so the start reports failure rather than throwing.
    OverrideExecutableDir(dir / "missing-dir");
    EXPECT_FALSE(StartDailyLog(true, true));
}

TEST_F(DailyLogTest, ConcurrentWritersAcrossMidnightProduceWholeLines) {
    clock.Set(2026, 12, 8, 23, 59, 59);
    ASSERT_TRUE(StartDailyLog(true, true));
    // 8 threads of 500 lines give 4000 lines, while a further thread moves the clock past midnight
    // after 5 ms.
    constexpr int kThreads = 8, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                WriteDailyLog(true, "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                        std::string(40, 'x'));
        });
    std::thread midnight([this] {
        std::this_thread::sleep_for(milliseconds(5));
        clock.Set(2026, 12, 9, 0, 0, 0);
    });
    for (auto& th : threads) th.join();
    midnight.join();
    CloseDailyLog(true);
    // The day is matched as \d\d because each line may carry either date.
    const std::regex line(R"(\d\d/12/2026 \d\d:\d\d:\d\d:123 - thread \d line \d+x{40})");
    int total = 0;
    for (const char* name : {"vrex20261208.log", "vrex20261209.log"}) {
        std::istringstream in(ReadFile(dir / name));
        std::string l;
        while (std::getline(in, l)) {
            // getline splits on LF and leaves the CR of each CR LF. A missing CR or an empty line
            // means a line was broken or interleaved.
            ASSERT_FALSE(l.empty());
            ASSERT_EQ(l.back(), '\r');
            l.pop_back();
            ASSERT_TRUE(std::regex_match(l, line)) << l;
            ++total;
        }
    }
    // Every one of the 4000 lines must be found, whole, in one of the two files.
    EXPECT_EQ(total, kThreads * kLines);
}

// Retention: at the start and at every day change the files of the prefix
// dated the kept number of days or more before today go, restart copies
// included; other names, other prefixes and younger files stay.
TEST_F(DailyLogTest, RetentionDeletesExpiredDaysAtStartAndAtEachDayChange) {
    // Names that must survive: another prefix, a seven-digit date, a .gz suffix, a suffix that is
    // not six digits, a trailing "_" or "_x" after the time, and unrelated files.
    const std::vector<std::string> others = {"Lunvek20261101.log", "vrex2026110.log", "vrexctl.log", "notes.txt",
                                             "vrex20261101.log.gz", "vrex20261101_1.log", "vrex20261101_101010_.log",
                                             "vrex20261101_101010_x.log", "errori.log"};
    for (const std::string name : {"vrex20261204.log", "vrex20261205.log", "vrex20261205_101010.log",
                                   "vrex20261205_101010_2.log", "vrex20261206.log", "vrex20261206_080000.log", "vrex20261207.log"})
        test::WriteFile(dir / name, "old\r\n");
    for (const std::string& name : others) test::WriteFile(dir / name, "other\r\n");
    SetDailyLogRetention(3);
    clock.Set(2026, 12, 8, 23, 59, 59);
    // With 3 days kept and today 8 December, dates up to 5 December go (8 − 3 = 5), including
    // their timed copies, while 6 and 7 December stay.
    ASSERT_TRUE(StartDailyLog(true, true));
    EXPECT_FALSE(std::filesystem::exists(dir / "vrex20261204.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "vrex20261205.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "vrex20261205_101010.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "vrex20261205_101010_2.log")) << "two restarts in one second";
    EXPECT_TRUE(std::filesystem::exists(dir / "vrex20261206.log"));
    EXPECT_TRUE(std::filesystem::exists(dir / "vrex20261206_080000.log"));

    WriteDailyLog(true, "before");
    clock.Set(2026, 12, 9, 0, 0, 1);
    // The day change to 9 December moves the cutoff to 6 December and deletes that day's files
    // without any restart.
    WriteDailyLog(true, "after");
    EXPECT_FALSE(std::filesystem::exists(dir / "vrex20261206.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "vrex20261206_080000.log"));
    EXPECT_TRUE(std::filesystem::exists(dir / "vrex20261207.log"));
    EXPECT_EQ(ReadFile(dir / "vrex20261208.log"), "08/12/2026 23:59:59:123 - before\r\n");
    EXPECT_EQ(ReadFile(dir / "vrex20261209.log"), "09/12/2026 00:00:01:123 - after\r\n");
    for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;

    // Across a month and a year: 3 days before 01/01/2027 is 29/12/2026.
    test::WriteFile(dir / "vrex20261229.log", "old\r\n");
    test::WriteFile(dir / "vrex20261230.log", "old\r\n");
    clock.Set(2027, 1, 1, 0, 0, 1);
    // 1 January 2027 minus 3 days is 29 December 2026, so the cutoff crosses both the month and
    // the year.
    WriteDailyLog(true, "new year");
    EXPECT_FALSE(std::filesystem::exists(dir / "vrex20261229.log"));
    EXPECT_TRUE(std::filesystem::exists(dir / "vrex20261230.log"));
    CloseDailyLog(true);

    // 0 keeps everything.
    SetDailyLogRetention(0);
    // Although 30 December 2026 is years old by 2030, a retention of 0 deletes nothing at start.
    clock.Set(2030, 1, 1, 0, 0, 1);
    ASSERT_TRUE(StartDailyLog(true, true));
    CloseDailyLog(true);
    EXPECT_TRUE(std::filesystem::exists(dir / "vrex20261230.log"));
    SetDailyLogRetention(kDefaultDailyLogDays);
}

TEST_F(DailyLogTest, RetentionSettingIsReadFromTheIni) {
    struct Case {
        const char* ini;
        std::optional<int> days;
    };
    // An empty file, an empty value or another section gives the default. A value that is not a
    // whole number, is negative or overflows gives nullopt. Blanks around " 7 " are trimmed, and 0
    // is accepted.
    const Case cases[] = {
        {"", kDefaultDailyLogDays},
        {"[VREX]\nGiorniLog=\n", kDefaultDailyLogDays},
        {"[VREX]\nGiorniLog= 7 \n", 7},
        {"[VREX]\nGiorniLog=0\n", 0},
        {"[VREX]\nGiorniLog=abc\n", std::nullopt},
        {"[VREX]\nGiorniLog=-1\n", std::nullopt},
        {"[VREX]\nGiorniLog=1.5\n", std::nullopt},
        {"[VREX]\nGiorniLog=99999999999\n", std::nullopt},
        {"[LUNVEK]\nGiorniLog=5\n", kDefaultDailyLogDays},  // another section
    };
    for (const Case& c : cases) {
        test::WriteFile(dir / "VrexWsService.ini", c.ini);
        EXPECT_EQ(ReadDailyLogDays(dir / "VrexWsService.ini", "VREX"), c.days) << c.ini;
    }
    // A missing file gives the default, not nullopt.
    EXPECT_EQ(ReadDailyLogDays(dir / "missing.ini", "VREX"), kDefaultDailyLogDays);
}

}  // namespace
}  // namespace corvano
