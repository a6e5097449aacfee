#include "gateway/core/request_queue.h"

#include <gtest/gtest.h>

namespace corvano {
namespace {

TEST(RequestQueue, LookupsAnswerTheFirstEntryInListOrderAfterRemovals) {
    pugi::xml_document doc;
    auto root = doc.append_child("Fast");
    TRequestQueue queue("inputFast");
    auto lock = queue.LockList();
    std::vector<pugi::xml_node> nodes;
    for (const char* id : {"A", "B", "A", "C", "A"}) {
        nodes.push_back(root.append_child("Ricerca"));
        queue.Add(nodes.back(), id, std::nullopt);
    }
    ASSERT_TRUE(queue.FindFirst("A"));
    EXPECT_EQ((*queue.FindFirst("A"))->node, nodes[0]);
    EXPECT_EQ(queue.IndexOf(*queue.FindFirst("C")), 3u);
    queue.Remove(*queue.FindNode(nodes[0]));
    EXPECT_EQ((*queue.FindFirst("A"))->node, nodes[2]);
    EXPECT_EQ(queue.IndexOf(*queue.FindFirst("A")), 1u);
    EXPECT_EQ(queue.FindAll("A").size(), 2u);
    queue.Remove(*queue.FindFirst("A"));
    queue.Remove(*queue.FindFirst("A"));
    EXPECT_FALSE(queue.FindFirst("A"));
    EXPECT_FALSE(queue.FindFirst("a"));
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_FALSE(queue.FindNode(nodes[4]));
}

}  // namespace
}  // namespace corvano
