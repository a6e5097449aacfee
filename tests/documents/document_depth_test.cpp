// The depth of a client's document, walked without recursion: every branch
// counts, not only the first or the last, and the walk stops at its bound.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "gateway/documents/document_depth.h"

namespace corvano {
namespace {

std::string Chain(std::size_t levels) {
    std::string s;
    for (std::size_t i = 0; i < levels; ++i) s += "<x>";
    for (std::size_t i = 0; i < levels; ++i) s += "</x>";
    return s;
}

TEST(ElementDepth, CountsTheDeepestBranchWhereverItIs) {
    const struct {
        std::string xml;
        std::size_t depth;
    } cases[] = {
        {"<a/>", 1},
        {"<a>text<!--c--><![CDATA[d]]></a>", 1},
        {"<a><b/><c><d><e/></d></c><f/></a>", 4},              // deepest in the middle
        {"<a><b><c/></b><d/><e><f><g><h/></g></f></e></a>", 5},  // deepest last, after a climb
        {"<a><b><c><d/></c></b><e/></a>", 4},                  // deepest first
        {"<a>" + Chain(40) + Chain(3) + "</a>", 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml.substr(0, 60));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(c.xml.c_str()));
        EXPECT_EQ(ElementDepth(doc.document_element(), 1000), c.depth);
    }
    EXPECT_EQ(ElementDepth(pugi::xml_node(), 1000), 0u);
}

TEST(ElementDepth, StopsAtItsBoundOnAnyDepth) {
    for (const std::size_t levels : {32u, 33u, 200'000u}) {
        SCOPED_TRACE(levels);
        pugi::xml_document doc;
        const std::string xml = "<Ricerche><Fast>" + Chain(levels - 2) + "</Fast></Ricerche>";
        ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size()));
        const std::size_t bound = kRicercheMaxDepth + 1;
        EXPECT_EQ(ElementDepth(doc.document_element(), bound), std::min(levels, bound));
    }
}

}  // namespace
}  // namespace corvano
