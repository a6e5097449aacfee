// The "ClientAmmessi" list: parsing and matching.
#include <gtest/gtest.h>

#include "common/client_allow_list.h"

namespace corvano {
namespace {

// Each row parses its own list afresh and asks whether one peer is allowed, so no row depends on
// another; a failure prints both the list and the peer.
TEST(ClientAllowList, Table) {
    struct Case {
        const char* list;
        const char* peer;
        bool allowed;
    };
    // Malformed entries (an octet over 255, three or five octets, a prefix over 32 or empty, a
    // letter O for zero) all deny, as does a peer with a trailing blank; prefixes /0, /8 and /32
    // show the edges of network matching.
    const Case cases[] = {
        {"", "203.0.113.9", true},                       // absent or empty: everyone
        {"  ,  ", "203.0.113.9", true},                  // only blanks: everyone
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.1.2.4", false},
        {" 10.1.2.3 , 192.168.10.0/24 ", "192.168.10.77", true},
        {"10.1.2.3,192.168.10.0/24", "192.168.11.1", false},
        {"192.168.10.9/24", "192.168.10.200", true},     // host bits of a network are ignored
        {"0.0.0.0/0", "8.8.8.8", true},
        {"127.0.0.1/32", "127.0.0.1", true},
        {"127.0.0.0/8", "127.255.0.1", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"10.1.2.3", "", false},                         // unknown peer address
        {"10.1.2.3", "::1", false},
        {"pippo", "127.0.0.1", false},                   // bad entries match no one ...
        {"pippo, 127.0.0.1", "127.0.0.1", true},         // ... and leave the good ones working
        {"10.1.2.300", "10.1.2.44", false},
        {"10.1.2", "10.1.2.0", false},
        {"10.1.2.3/33", "10.1.2.3", false},
        {"10.1.2.3/", "10.1.2.3", false},
        {"10.1.2.3.4", "10.1.2.3", false},
        {"1O.1.2.3", "10.1.2.3", false},
        {"10.1.2.3", "10.1.2.3 ", false},
        {"10.1.2.3", "010.001.002.003", true},           // leading zeros read as decimal
    };
    for (const Case& c : cases) {
        const ClientAllowList list = ClientAllowList::Parse(c.list);
        EXPECT_EQ(list.Allows(c.peer), c.allowed) << "list \"" << c.list << "\" peer \"" << c.peer << "\"";
    }
}

TEST(ClientAllowList, BadEntriesAreReportedByName) {
    // Blanks around entries are trimmed, and the trailing comma leaves an empty entry that counts
    // as no problem, so only two of the four pieces are reported.
    const ClientAllowList list = ClientAllowList::Parse("10.0.0.1, pippo ,192.168.1.0/40,");
    EXPECT_FALSE(list.AllowsEveryone());
    // Problems keeps the bad entries in list order, one message each, naming the entry as written.
    ASSERT_EQ(list.Problems().size(), 2u);
    EXPECT_EQ(list.Problems()[0], "voce \"pippo\" di ClientAmmessi non valida");
    EXPECT_EQ(list.Problems()[1], "voce \"192.168.1.0/40\" di ClientAmmessi non valida");
    // An empty list reports no restriction, matching the first row of the table.
    EXPECT_TRUE(ClientAllowList::Parse("").AllowsEveryone());
    EXPECT_TRUE(ClientAllowList::Parse("1.2.3.4").Problems().empty());
}

}  // namespace
}  // namespace corvano
