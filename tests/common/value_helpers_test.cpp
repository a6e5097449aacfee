/*
 * Tests the value helpers: a strict string-to-int conversion and detection of an empty date. It
 * also covers date reading in day-first, month-first and ISO forms, fixed day-first and
 * month-first formatting, and MD5 as uppercase hex.
 */
#include "common/value_helpers.h"

#include <gtest/gtest.h>

namespace corvano {
namespace {

using namespace std::chrono;

// Builds a CalendarDate from year, month and day by way of sys_days.
CalendarDate D(int y, unsigned m, unsigned d) { return sys_days{year{y} / month{m} / day{d}}; }

TEST(StrToIntSicuro, Cases) {
    struct Case { const char* text; int32_t expected; };
    // Anything but trimmed decimal digits with at most one sign, within int32, gives 0. So
    // "99999999999" overflows to 0, while 2147483647 is accepted.
    const Case cases[] = {{" 42 ", 42}, {"", 0}, {"4x", 0}, {"-7", -7}, {"+5", 5}, {"  ", 0},
                          {"99999999999", 0}, {"2147483647", 2147483647}, {"1.5", 0}, {"0x10", 0},
                          {"+-5", 0}, {"-+5", 0}, {"++5", 0}, {"--5", 0}, {"+", 0}, {"-", 0}};
    for (const auto& c : cases) EXPECT_EQ(StrToIntSicuro(c.text), c.expected) << "'" << c.text << "'";
}

TEST(DataVuota, Cases) {
    EXPECT_TRUE(DataVuota(""));
    EXPECT_TRUE(DataVuota("  /  /    "));  // empty day/month/year mask trims to "/  /"
    EXPECT_TRUE(DataVuota("NULL"));
    EXPECT_TRUE(DataVuota(" NULL "));
    EXPECT_FALSE(DataVuota("01/01/2000"));
    // The match is case-sensitive: only uppercase "NULL" counts as empty.
    EXPECT_FALSE(DataVuota("null"));
}

TEST(DataOZero, EmptyIsZeroDateAndGarbageThrows) {
    EXPECT_EQ(DataOZero(""), ZeroDate());
    // The zero date is 30 December 1899.
    EXPECT_EQ(ZeroDate(), D(1899, 12, 30));
    EXPECT_EQ(DataOZero("31/12/2026"), D(2026, 12, 31));
    EXPECT_EQ(DataOZero("1/2/2026"), D(2026, 2, 1));
    // Unlike LeggiData, DataOZero throws on an impossible day or on any form other than day-first
    // with slashes.
    EXPECT_THROW(DataOZero("31/02/2026"), std::invalid_argument);
    EXPECT_THROW(DataOZero("2026-12-31"), std::invalid_argument);
    EXPECT_THROW(DataOZero("ieri"), std::invalid_argument);
}

TEST(LeggiData, Cases) {
    struct Case { const char* text; CalendarDate expected; };
    const Case cases[] = {
        {"31/12/2026", D(2026, 12, 31)}, {"12/31/2026", D(2026, 12, 31)}, {"2026-12-31", D(2026, 12, 31)},
        {"05/06/2026", D(2026, 6, 5)},   {"2026-02-30", ZeroDate()},      {"30-12-2026", ZeroDate()},
        {"31/12/70", ZeroDate()},        {"", ZeroDate()},                {"31/12/1970", D(1970, 12, 31)},
        {"12/31/1970", D(1970, 12, 31)}, {"1970-12-31", D(1970, 12, 31)}, {"31-12-70", ZeroDate()},
        {"aa/bb/cccc", ZeroDate()},      {"31/13/2026", ZeroDate()},
    };
    for (const auto& c : cases) EXPECT_EQ(LeggiData(c.text), c.expected) << c.text;
}

TEST(DateFormats, DayFirstAndMonthFirst) {
    EXPECT_EQ(FormatDdMmYyyy(D(2026, 3, 5)), "05/03/2026");
    EXPECT_EQ(FormatMmDdYyyy(D(2026, 3, 5)), "03/05/2026");
    CalendarDate d;
    EXPECT_TRUE(TryParseDdMmYyyy("05/03/2026", d));
    EXPECT_EQ(d, D(2026, 3, 5));
    // Only the slash form is accepted, and a failed parse returns false.
    EXPECT_FALSE(TryParseDdMmYyyy("05-03-2026", d));
    EXPECT_FALSE(TryParseDdMmYyyy("", d));
}

TEST(Md5Esadecimale, Rfc1321Vectors) {
    // Digests are 32 uppercase hex digits.
    EXPECT_EQ(Md5Esadecimale(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Md5Esadecimale("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Md5Esadecimale("message digest"), "F96B697D7CB7938D525A2F31AAF161D0");
}

}  // namespace
}  // namespace corvano
