#include "common/text_encoding.h"

#include <gtest/gtest.h>

namespace corvano {
namespace {

TEST(TextEncoding, EveryWin1252ByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToWin1252(Win1252ToUtf8(all)), all);
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(all)), all);
}

TEST(TextEncoding, KnownCharacters) {
    struct Case { std::string win1252; std::string utf8; };
    const Case cases[] = {
        {"\x80", "\xE2\x82\xAC"},            // euro sign
        {"\xE8", "\xC3\xA8"},                // e grave
        {"caf\xE9", "caf\xC3\xA9"},
        {"\x92", "\xE2\x80\x99"},            // right single quotation mark
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Win1252ToUtf8(c.win1252), c.utf8);
        EXPECT_EQ(Utf8ToWin1252(c.utf8), c.win1252);
    }
    // ISO-8859-1 reads 0x80 as the C1 control U+0080, not as the euro sign.
    EXPECT_EQ(Latin1ToUtf8("\x80"), "\xC2\x80");
}

TEST(TextEncoding, UnmappableCharactersAreNeverDropped) {
    const std::string lSlash = "\xC5\x82";  // U+0142, not in Windows-1252
    EXPECT_EQ(Utf8ToWin1252("a" + lSlash + "b", Unmappable::CharRef), "a&#322;b");
    EXPECT_EQ(Utf8ToWin1252("a" + lSlash + "b", Unmappable::Replace), "a?b");
    // The euro sign is in Windows-1252 but not in ISO-8859-1.
    EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC", Unmappable::CharRef), "&#8364;");
    EXPECT_EQ(Utf8ToLatin1("\xC3\xA8", Unmappable::CharRef), "\xE8");
}

TEST(TextEncoding, MalformedUtf8BecomesReplacementNotACrash) {
    EXPECT_EQ(Utf8ToWin1252("a\xFF" "b", Unmappable::CharRef), "a&#65533;b");
    EXPECT_EQ(Utf8ToWin1252("\xC3", Unmappable::Replace), "?");
    EXPECT_TRUE(IsAscii("abc"));
    EXPECT_FALSE(IsAscii("\xC3\xA8"));
}

}  // namespace
}  // namespace corvano
