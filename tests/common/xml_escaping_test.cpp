// Markup escaping: each place replaces exactly its characters, and nothing
// else of the text changes (bytes of UTF-8 or Windows-1252 pass untouched).
#include "common/xml_escaping.h"

#include <gtest/gtest.h>

namespace corvano {
namespace {

TEST(XmlEscaping, EachPlaceReplacesItsOwnCharacters) {
    const std::string all = "a&b<c>d\"e'f";
    EXPECT_EQ(EscapeXmlText(all), "a&amp;b&lt;c&gt;d\"e'f");
    EXPECT_EQ(EscapeXmlAttribute(all), "a&amp;b&lt;c>d&quot;e'f");
    EXPECT_EQ(EscapeXml(all), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
}

TEST(XmlEscaping, OtherTextPassesUnchanged) {
    const struct {
        std::string text;
        std::string escaped;  // the same in every place
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"caf\xC3\xA9 \xE8 \t\r\n", "caf\xC3\xA9 \xE8 \t\r\n"},
        {"&amp; is escaped again", "&amp;amp; is escaped again"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EscapeXmlText(c.text), c.escaped);
        EXPECT_EQ(EscapeXmlAttribute(c.text), c.escaped);
        EXPECT_EQ(EscapeXml(c.text), c.escaped);
    }
}

}  // namespace
}  // namespace corvano
