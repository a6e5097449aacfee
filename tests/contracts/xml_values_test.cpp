// Text forms of the base types.
#include <gtest/gtest.h>

#include "gateway/contracts/xml_values.h"

namespace corvano::contracts {
namespace {

TEST(XmlValues, DatesAndDateTimes) {
    struct Case {
        const char* text;
        bool date;
        bool dateTime;
    };
    // Dates take an optional "Z" or ±hh:mm suffix; -14:00 passes and +15:00 does not. Feb 29 holds
    // in 2000 and 2020 but not 1900 or 2021. Year 0000 and unpadded parts fail. DateTimes need
    // seconds and the "T" separator, and a dot must be followed by digits. 24:00:00 passes but
    // 24:00:01 does not.
    const Case cases[] = {
        {"2021-03-05", true, false},
        {"2019-03-05+01:00", true, false},
        {"2019-03-05Z", true, false},
        {"2019-03-05-14:00", true, false},
        {"2020-02-29", true, false},
        {"2021-02-29", false, false},
        {"1900-02-29", false, false},
        {"2000-02-29", true, false},
        {"2021-13-01", false, false},
        {"2021-04-31", false, false},
        {"2021-3-5", false, false},
        {"05/03/2021", false, false},
        {"", false, false},
        {"0000-01-01", false, false},
        {"2019-03-05+15:00", false, false},
        {"2021-03-05T00:00:00", false, true},
        {"2026-12-08T21:53:01.123", false, true},
        {"2026-12-08T21:53:02.457+01:00", false, true},
        {"2021-03-05T24:00:00", false, true},
        {"2021-03-05T24:00:01", false, false},
        {"2021-03-05T23:60:00", false, false},
        {"2021-03-05T10:00", false, false},
        {"2021-03-05T10:00:00.", false, false},
        {"2021-03-05 10:00:00", false, false},
    };
    for (const Case& c : cases) {
        // Both predicates are checked on every case, so no text in the list is accepted as both a
        // date and a dateTime.
        EXPECT_EQ(IsXmlDate(c.text), c.date) << c.text;
        EXPECT_EQ(IsXmlDateTime(c.text), c.dateTime) << c.text;
    }
}

TEST(XmlValues, IntegersAndBooleans) {
    // Surrounding spaces are trimmed. The full int64 range parses, and one past INT64_MAX fails,
    // as do a comma, an empty text and a lone sign.
    EXPECT_EQ(ParseXmlInteger(" 42 "), 42);
    EXPECT_EQ(ParseXmlInteger("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(ParseXmlInteger("9223372036854775807"), INT64_MAX);
    EXPECT_FALSE(ParseXmlInteger("9223372036854775808"));
    EXPECT_FALSE(ParseXmlInteger("4,2"));
    EXPECT_FALSE(ParseXmlInteger(""));
    EXPECT_FALSE(ParseXmlInteger("-"));
    // Booleans accept "true" and "false" in any letter case, plus "1" and "0". "yes" and "2" fail.
    for (const char* t : {"true", "TRUE", "True", "1", " 1 "}) EXPECT_EQ(ParseXmlBoolean(t), true) << t;
    for (const char* t : {"false", "FALSE", "0"}) EXPECT_EQ(ParseXmlBoolean(t), false) << t;
    for (const char* t : {"yes", "2", ""}) EXPECT_FALSE(ParseXmlBoolean(t)) << t;
}

TEST(XmlValues, Base64) {
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(Base64Encode(std::string("\0\xff\x10", 3)), "AP8Q");
    // CR and LF between groups are skipped when decoding. Wrong padding ("Zg=", "Z==="), padding
    // before data or mid-text, and "!" all fail.
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(Base64Decode("Zg=="), "f");
    EXPECT_EQ(Base64Decode("AP8Q"), std::string("\0\xff\x10", 3));
    for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!", "=Zg="}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace corvano::contracts
