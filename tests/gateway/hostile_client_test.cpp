// Hostile clients against the real VrexWsService: documents far deeper than
// any search, and one SEND of many searches while another client works. After
// each, another client is still served and the process is alive.
#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "tests/gateway/gateway_installation.h"
#include "tests/support/wait_until.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kSend = 0, kCheck = 1, kTest = 4;

// A plate search holding `levels` nested elements the binding does not know.
std::string NestedSearch(GatewayInstallation& gw, const std::string& plate, std::size_t levels) {
    std::string search = gw.PlateSearch(plate, false);
    std::string nested;
    nested.reserve(levels * 7);
    for (std::size_t i = 0; i < levels; ++i) nested += "<x>";
    for (std::size_t i = 0; i < levels; ++i) nested += "</x>";
    search.insert(search.rfind("</Ricerca>"), nested);
    return search;
}

// Another client's TEST and one-search SEND are served, its search is
// processed, and the process is alive.
void ExpectOthersServed(GatewayInstallation& gw, const std::string& plate) {
    ASSERT_TRUE(gw.Gateway().Running()) << gw.GatewayOutput();
    const auto test = gw.Call(kTest, "");
    ASSERT_TRUE(test) << "no TEST reply";
    EXPECT_EQ(test->status, 2);
    const std::string id = gw.SendPlate(plate, false);
    ASSERT_FALSE(id.empty()) << "no one-search SEND reply";
    EXPECT_EQ(gw.WaitDone(id), 2);
    EXPECT_TRUE(gw.Gateway().Running()) << gw.GatewayOutput();
}

// A SEND deeper than 32 levels of elements (Ricerche, Fast and Ricerca are
// the first three) is refused with status 1 and a text naming the limit,
// before anything is stored; up to the limit it is taken and processed like
// any other, by a worker that reads every value of the search.
TEST(HostileClient, DeepDocumentsAreRefusedBeforeAnythingIsStored) {
    struct Case {
        std::size_t depth;
        bool accepted;
    };
    const Case cases[] = {{31, true}, {32, true}, {33, false}, {40'000, false}, {200'000, false}};
    GatewayInstallation gw;
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        const std::string plate = "DEEP" + std::to_string(c.depth);
        const auto reply =
            gw.Call(kSend, "<Ricerche><Fast>" + NestedSearch(gw, plate, c.depth - 3) + "</Fast></Ricerche>", 30s);
        ASSERT_TRUE(reply) << "no reply";
        if (c.accepted) {
            EXPECT_EQ(reply->status, 2);
            EXPECT_EQ(gw.WaitDone(reply->text), 2);
        } else {
            EXPECT_EQ(reply->status, 1);
            // "più" in the reply's single-byte text.
            EXPECT_EQ(reply->text,
                      "<xml>Richiesta non memorizzata: documento con pi\xF9 di 32 livelli di elementi annidati "
                      "(al massimo 32)</xml>");
        }
        ExpectOthersServed(gw, "OK" + std::to_string(c.depth));
    }
    // Nothing of the refused documents was stored: a restart queues none of them.
    gw.Gateway().Stop();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    ExpectOthersServed(gw, "AFTER");
    const std::string log = gw.DailyLog();
    EXPECT_EQ(log.find("Inizio ricerca di DEEP33"), std::string::npos);
    EXPECT_EQ(log.find("Inizio ricerca di DEEP40000"), std::string::npos);
}

// One SEND of many searches is stored and queued while another client's
// one-search SEND and TEST are served: the big one never holds the worker's
// lock for its whole length.
TEST(HostileClient, ASendOfManySearchesLetsOtherClientsThrough) {
    constexpr std::size_t kSearches = 3000;
    GatewayInstallation gw;
    // The worker waits: the searches stay queued and only the SENDs are measured.
    gw.WriteIni("[VREX]\nTempoControllo=600000\n");
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    std::string big = "<Ricerche><Fast>";
    for (std::size_t i = 0; i < kSearches; ++i) big += gw.PlateSearch("MANY" + std::to_string(i), false);
    big += "</Fast></Ricerche>";

    // Alone first.
    const auto aloneStart = std::chrono::steady_clock::now();
    ASSERT_FALSE(gw.SendPlate("ALONE", false).empty());
    const auto alone = std::chrono::steady_clock::now() - aloneStart;

    auto bigReply = std::async(std::launch::async, [&] { return gw.Call(kSend, big, 300s); });
    // Once the big SEND has started storing, another client sends one search.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string log = gw.DailyLog();
            const auto alone = log.find("ALONE");
            return alone != std::string::npos &&
                   log.find("SEND - Prima di InserisciRichiesta (FAST)", alone) != std::string::npos;
        },
        120s))
        << "the big SEND did not start storing within 120 s";
    const auto duringStart = std::chrono::steady_clock::now();
    const std::string during = gw.SendPlate("DURING", false);
    const auto duringTime = std::chrono::steady_clock::now() - duringStart;
    ASSERT_FALSE(during.empty());
    const bool bigStillRunning = bigReply.wait_for(0s) != std::future_status::ready;
    const auto test = gw.Call(kTest, "");
    ASSERT_TRUE(test);
    EXPECT_EQ(test->status, 2);

    const auto reply = bigReply.get();
    ASSERT_TRUE(reply) << "no reply to the big SEND";
    ASSERT_EQ(reply->status, 2) << reply->text;
    const auto check = gw.Call(kCheck, reply->text);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->status, 3) << "queued and pending";
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    RecordProperty("one_search_send_alone_ms", std::to_string(ms(alone)));
    RecordProperty("one_search_send_during_ms", std::to_string(ms(duringTime)));
    // Served while the big SEND was still being stored and queued.
    EXPECT_TRUE(bigStillRunning) << "the one-search SEND waited for the whole big SEND (" << ms(duringTime)
                                 << " ms, alone " << ms(alone) << " ms)";
    EXPECT_TRUE(gw.Gateway().Running());
}

}  // namespace
}  // namespace corvano::test
