#include "gateway/core/request_queue.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace corvano {
namespace {

TEST(RequestQueue, LookupsAnswerTheFirstEntryInListOrderAfterRemovals) {
    pugi::xml_document doc;
    auto root = doc.append_child("Fast");
    RequestQueue queue("inputFast");
    QueueLock lock(queue);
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

// The position of an entry, asked for by CHECK and GET's log lines, against
// a plain count over the list, through many appends and removals anywhere
// (enough for the position index to be renumbered several times).
TEST(RequestQueue, PositionsFollowTheListThroughAppendsAndRemovals) {
    pugi::xml_document doc;
    auto root = doc.append_child("Fast");
    RequestQueue queue("inputFast");
    QueueLock lock(queue);
    std::mt19937 random(7);
    int added = 0;
    for (int round = 0; round < 6000; ++round) {
        if (queue.Empty() || random() % 3 != 0) {
            queue.Add(root.append_child("Ricerca"), "id" + std::to_string(added++ % 50), std::nullopt);
        } else {
            auto victim = queue.Begin();
            std::advance(victim, static_cast<long>(random() % queue.Count()));
            queue.Remove(victim);
        }
        if (round % 97 == 0 || round > 5900) {
            std::size_t expected = 0;
            for (auto it = queue.Begin(); it != queue.End(); ++it, ++expected)
                ASSERT_EQ(queue.IndexOf(it), expected) << "round " << round;
        }
    }
    EXPECT_GT(queue.Count(), 1000u);
}

// Identifiers as long as real ones (no short-string storage): the index must
// keep answering after the entry whose identifier it was keyed by is gone.
TEST(RequestQueue, RemovingTheFirstOfSeveralEntriesOfOneIdentifierKeepsTheOthersFound) {
    pugi::xml_document doc;
    auto root = doc.append_child("Slow");
    RequestQueue queue("inputSlow");
    QueueLock lock(queue);
    const std::string id = "{6F9619FF-8B86-D011-B42D-00CF4FC964FF}";
    std::vector<pugi::xml_node> nodes;
    for (int i = 0; i < 4; ++i) {
        nodes.push_back(root.append_child("Ricerca"));
        queue.Add(nodes.back(), i == 1 ? std::string(id.size(), 'x') : id, std::nullopt);
    }
    queue.Remove(*queue.FindNode(nodes[2]));  // a later one first
    ASSERT_EQ(queue.FindAll(id).size(), 2u);
    EXPECT_EQ(queue.FindAll(id)[0]->node, nodes[0]);
    EXPECT_EQ(queue.FindAll(id)[1]->node, nodes[3]);
    queue.Remove(*queue.FindNode(nodes[0]));  // then the one the index was keyed by
    ASSERT_TRUE(queue.FindFirst(std::string(id)));
    EXPECT_EQ((*queue.FindFirst(std::string(id)))->node, nodes[3]);
    queue.Add(root.append_child("Ricerca"), id, std::nullopt);
    EXPECT_EQ(queue.FindAll(id).size(), 2u);
    queue.Remove(*queue.FindNode(nodes[3]));
    EXPECT_EQ(queue.FindAll(id).size(), 1u);
    EXPECT_EQ(queue.FindAll(std::string(id.size(), 'x')).size(), 1u);
}

}  // namespace
}  // namespace corvano

namespace corvano {
namespace {

// The worker's turns, as it takes and completes entries while others
// arrive: each address in its turn, its own entries in the order sent; an
// address that joins comes before the one served last; an entry left in
// place (a stop, a failed completion) keeps its address's place in the order.
TEST(RequestQueue, AddressesTakeTurnsEachInItsOwnOrder) {
    pugi::xml_document doc;
    auto root = doc.append_child("Fast");
    RequestQueue queue("inputFast");
    QueueLock lock(queue);
    const auto add = [&](const std::string& address, int n) {
        for (int i = 0; i < n; ++i) {
            auto node = root.append_child("Ricerca");
            node.append_attribute("n").set_value((address + std::to_string(i)).c_str());
            queue.Add(node, "id-" + address, std::nullopt, 0, address);
        }
    };
    std::string order;
    const auto runNext = [&] {
        const auto it = queue.NextTurn();
        order += std::string(it->node.attribute("n").value()) + " ";
        queue.Remove(it);
    };
    add("A", 4);  // a desk's batch
    runNext();    // A0 is in hand when B sends
    add("B", 2);
    runNext();
    add("", 1);   // rows stored before addresses were kept: one address
    while (!queue.Empty()) runNext();
    EXPECT_EQ(order, "A0 B0 A1 0 B1 A2 A3 ");
    EXPECT_EQ(queue.NextTurn(), queue.End());

    // An entry taken and left in place is taken again in its address's next turn.
    add("C", 2);
    add("D", 1);
    const auto first = queue.NextTurn();
    EXPECT_EQ(std::string(first->node.attribute("n").value()), "C0");
    EXPECT_EQ(std::string(queue.NextTurn()->node.attribute("n").value()), "D0");
    EXPECT_EQ(std::string(queue.NextTurn()->node.attribute("n").value()), "C0");
}

}  // namespace
}  // namespace corvano
