/*
 * Assertion helpers for the fault tests against a GatewayInstallation. ServesTest,
 * AcknowledgesSend and RefusesSendItCannotStore each make one call, time it from their own start,
 * and turn a missing reply, an unexpected status or text, or a thrown exception into an
 * AssertionFailure carrying the elapsed time or the reply. ServesTest and AcknowledgesSend also
 * fail a reply slower than kServingLimit. AcknowledgesSend fills the identifier that CollectOnce
 * then waits on and collects, and ExpectHealthySearch chains the two. PlateSearchTo and InFast
 * build the Ricerche document a SEND carries.
 */
#include "tests/faults/fault_checks.h"

#include <thread>

namespace corvano::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Whole milliseconds since start, truncated by duration_cast: a call begun 1234.7 ms ago gives
// "1234 ms".
std::string Elapsed(Clock::time_point start) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()) +
           " ms";
}

}  // namespace

::testing::AssertionResult ServesTest(GatewayInstallation& gw) {
    const auto start = Clock::now();
    try {
        const auto reply = gw.Call(4, "", kServingLimit);
        if (!reply) return ::testing::AssertionFailure() << "TEST unanswered after " << Elapsed(start);
        if (reply->status != 2 || reply->text != "RISPOSTA AL TEST DI CONNESSIONE")
            return ::testing::AssertionFailure() << "TEST answered " << int(reply->status) << " " << reply->text;
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "TEST failed: " << e.what();
    }
    // The limit is checked again after the reply, so a reply that arrives late still fails, for
    // example status 2 at 1001 ms.
    if (Clock::now() - start > kServingLimit)
        return ::testing::AssertionFailure() << "TEST answered after " << Elapsed(start);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AcknowledgesSend(GatewayInstallation& gw, const std::string& plate, std::string& id) {
    const auto start = Clock::now();
    id.clear();
    try {
        const auto reply = gw.Call(0, InFast(gw.PlateSearch(plate, false)), kServingLimit);
        if (!reply) return ::testing::AssertionFailure() << "SEND unanswered after " << Elapsed(start);
        if (reply->status != 2 || reply->text.size() != 38)
            return ::testing::AssertionFailure() << "SEND answered " << int(reply->status) << " " << reply->text;
        id = reply->text;
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "SEND failed: " << e.what();
    }
    if (Clock::now() - start > kServingLimit)
        return ::testing::AssertionFailure() << "SEND answered after " << Elapsed(start);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult RefusesSendItCannotStore(GatewayInstallation& gw, const std::string& plate) {
    const auto start = Clock::now();
    try {
        const auto reply = gw.Call(0, InFast(gw.PlateSearch(plate, false)), kServingLimit);
        if (!reply) return ::testing::AssertionFailure() << "SEND unanswered after " << Elapsed(start);
        // rfind at position 0 matches only at the start, so this is a prefix check; unlike the
        // other two helpers, no time check follows.
        if (reply->status != 1 || reply->text.rfind("<xml>Richiesta non memorizzata: errore del database: ", 0) != 0)
            return ::testing::AssertionFailure() << "SEND answered " << int(reply->status) << " " << reply->text;
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "SEND failed: " << e.what();
    }
    return ::testing::AssertionSuccess();
}

std::string CollectOnce(GatewayInstallation& gw, const std::string& id, std::chrono::milliseconds limit) {
    const int done = gw.WaitDone(id, limit);
    EXPECT_EQ(done, 2) << "search " << id << " did not finish (lost?)";
    // The empty string returned on failure never has "1|" as its first two characters, so callers
    // comparing the prefix fail too.
    if (done != 2) return "";
    const auto got = gw.Call(2, id);
    EXPECT_TRUE(got && got->status == 2) << "GET of " << id;
    if (!got || got->status != 2) return "";
    // The second GET of the same id must get status 1, so a result is handed out only once.
    const auto again = gw.Call(2, id);
    EXPECT_TRUE(again && again->status == 1) << "collected twice: " << id;
    return EsitoOf(got->text);
}

void ExpectHealthySearch(GatewayInstallation& gw, const std::string& plate) {
    std::string id;
    ASSERT_TRUE(AcknowledgesSend(gw, plate, id));
    EXPECT_EQ(CollectOnce(gw, id).substr(0, 2), "1|");
}

std::string PlateSearchTo(const GatewayInstallation& gw, const std::string& plate, const std::string& url, bool vpn) {
    std::string ricerca = gw.PlateSearch(plate, vpn);
    const std::string from = "<UrlWebService>", to = "</UrlWebService>";
    // Requires the PlateSearch text to hold a UrlWebService element; only the text between its
    // tags is replaced by url.
    const auto begin = ricerca.find(from) + from.size();
    ricerca.replace(begin, ricerca.find(to) - begin, url);
    return InFast(ricerca);
}

std::string InFast(const std::string& ricerca) { return "<Ricerche><Fast>" + ricerca + "</Fast></Ricerche>"; }

}  // namespace corvano::test
