// Hostile command texts against the real gateway: escape sequences for the
// operator's terminal, documents that are not quite XML, a request date far
// in the future, and a DELETE list built to fill the disk. Each row checks
// the bound, and its twin checks that a well-meaning client at the same edge
// still gets through.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/command_codes.h"
#include "common/frame_client.h"
#include "common/value_helpers.h"
#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"
#include "tests/faults/fault_checks.h"
#include "tests/support/raw_client.h"

namespace corvano::test::hostile_commands {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The bytes of the log a terminal would act on: C0 controls other than CR,
// LF and TAB, DEL, and the five bytes that stand for C1 controls in it.
std::size_t TerminalControls(const std::string& log) {
    std::size_t n = 0;
    for (const char c : log) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\r' && b != '\n' && b != '\t') || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F ||
            b == 0x90 || b == 0x9D)
            ++n;
    }
    return n;
}

class HostileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        gw_.StartRegistry();
        ASSERT_TRUE(gw_.StartGateway()) << gw_.GatewayOutput();
    }
    // A document with one Fast plate search without VPN whose Targa numero is
    // `numero` as written (markup included).
    std::string WithPlate(const std::string& numero) const {
        std::string ricerca = gw_.PlateSearch("PLATE", false);
        ricerca.replace(ricerca.find("numero=\"PLATE\""), 14, "numero=\"" + numero + "\"");
        return InFast(ricerca);
    }
    // SEND of `document` with a TEST right behind it on the same connection:
    // the status of the SEND's reply, or -1 when the TEST's reply came first
    // (the SEND got none).
    int SendAndTest(const std::string& document) {
        FrameClient client;
        client.Connect("127.0.0.1", gw_.Port(), 5s);
        client.Send(static_cast<uint8_t>(kCmdSend), 0, document);
        client.Send(static_cast<uint8_t>(kCmdTest), 0, "");
        const auto first = client.Receive(30s);
        if (!first) return -2;
        if (first->bCommand == static_cast<uint8_t>(kCmdTest)) return -1;
        if (first->bStatus == 2 && first->szText.size() == 38) sent_.push_back(first->szText);
        return first->bStatus;
    }

    GatewayInstallation gw_;
    std::vector<std::string> sent_;
};

// Escape sequences from a client reach the daily log escaped: a broken
// frame's length line (quoted as it came) and a plate holding C1 controls.
// Letters of Windows-1252 are written as they are.
TEST_F(HostileCommands, ControlCharactersReachTheDailyLogEscaped) {
    RawClient terminal(gw_.Port(), "127.0.6.1");
    ASSERT_TRUE(terminal.Send("\x1b[2J\x1b]0;x\x07\b\r\n"));
    EXPECT_TRUE(terminal.ClosedByPeer(5s));
    EXPECT_EQ(SendAndTest(WithPlate("AB&#x9d;0;T&#x9c;&#x9b;2J\xC8\x80")), 2);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(CollectOnce(gw_, sent_.front()).substr(0, 2), "1|");

    const std::string log = gw_.DailyLog();
    EXPECT_EQ(TerminalControls(log), 0u) << "a control character reached the log as it came";
    EXPECT_EQ(Occurrences(log, "Errore in lettura stream : '"), 1u);
    EXPECT_GE(Occurrences(log, "targa AB\\u009d0;T\\u009c\\u009b2J\xC8\x80"), 1u)
        << "the plate's letters (È and € in Windows-1252) are kept, its C1 controls escaped";
}

// The four documents a conforming parser refuses get no reply and store
// nothing, like any other that is not well-formed; documents at the same
// edges that are well-formed are stored.
TEST_F(HostileCommands, OnlyWellFormedDocumentsAreStored) {
    const std::string plain = WithPlate("WF1");
    const std::string refused[] = {
        plain + "<Ricerche/>",                               // a second root element
        WithPlate("A&#0;B"),                                 // a reference to NUL
        WithPlate("A&#99999999999999999999;B"),              // beyond any character
        WithPlate("A\x1b[2J\x07\x08" "B"),                   // raw ESC, BEL, BS in an attribute
        InFast(gw_.PlateSearch("WF2", false).insert(0, "\x1b")),  // ... and in content
    };
    for (const std::string& document : refused) {
        SCOPED_TRACE(document.substr(0, 200));
        EXPECT_EQ(SendAndTest(document), -1) << "answered";
    }
    const std::string log = gw_.DailyLog();
    EXPECT_EQ(Occurrences(log, "IdTCPServer1Execute - Errore occorso : XML non valido"), std::size(refused));
    EXPECT_EQ(Occurrences(log, "Rich. ricerca FAST, assegnato ID"), 0u) << "a refused document was queued";
    EXPECT_EQ(Occurrences(log, "Prima di InserisciRichiesta"), 0u) << "a refused document was stored";

    const std::string accepted[] = {
        plain + "<!-- fine -->\r\n<?coda si?>",  // comments and instructions after the root
        WithPlate("A&#9;&#x10FFFF;&#xE000;B"),   // references to characters XML allows
        WithPlate("A\tB\xC8"),                   // TAB and letters as they are
    };
    for (const std::string& document : accepted) {
        SCOPED_TRACE(document.substr(0, 200));
        EXPECT_EQ(SendAndTest(document), 2);
    }
    EXPECT_EQ(sent_.size(), std::size(accepted));
    for (const std::string& id : sent_) EXPECT_EQ(CollectOnce(gw_, id).substr(0, 2), "1|");
}

// The stored request date of a search dated years ahead is the day it was
// stored, so that it ages out after three days like any other; its text is
// kept. A date of tomorrow (a clock a little ahead) is kept as it is.
TEST(HostileRequestDate, AFutureRequestDateAgesFromTheDayItWasStored) {
    GatewayInstallation gw;
    // The worker waits ten minutes before its first cycle: the searches stay pending.
    gw.WriteIni("[VREX]\nTempoControllo=600000\n");
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const auto send = [&](const std::string& date) {
        std::string ricerca = gw.PlateSearch("FUTURE", false);
        const std::string today = FormatDdMmYyyy(Today());
        ricerca.replace(ricerca.find(today), today.size(), date);
        const auto reply = gw.Call(0, InFast(ricerca));
        EXPECT_TRUE(reply && reply->status == 2);
        return reply ? reply->text : std::string();
    };
    const std::string farAhead = send("01/01/2099");
    const std::string tomorrow = send(FormatDdMmYyyy(Today() + std::chrono::days(1)));
    ASSERT_EQ(gw.Gateway().Stop(), std::optional<int>(0));

    const FbConnectParams dba{(gw.Dir() / "richieste.fdb").string(), "SYSDBA", "quillfern", "UTF8"};
    const auto stored = [&](const std::string& id) {
        FbAttachment att = FbAttachment::Attach(dba);
        FbTransaction tra(att);
        FbStatement query(att, tra, "SELECT DataRichiesta, DataRichiestaTesto FROM richieste WHERE IdRichiesta = ?");
        FbCursor rows = query.Open(tra, {std::string_view(id)});
        std::string out = "<none>";
        if (rows.Fetch()) out = FormatDdMmYyyy(*rows.Date("DataRichiesta")) + " " + rows.Text("DataRichiestaTesto");
        return out;
    };
    EXPECT_EQ(stored(farAhead), FormatDdMmYyyy(Today()) + " 01/01/2099");
    EXPECT_EQ(stored(tomorrow), FormatDdMmYyyy(Today() + std::chrono::days(1)) + " " +
                                    FormatDdMmYyyy(Today() + std::chrono::days(1)));

    // Four days on, as the row has it: the search is gone at the start, its
    // GET finds nothing; the one of tomorrow is still there.
    {
        FbAttachment att = FbAttachment::Attach(dba);
        FbTransaction tra(att);
        FbStatement update(att, tra, "UPDATE richieste SET DataRichiesta = DataRichiesta - 4 WHERE IdRichiesta = ?");
        update.Execute(tra, {std::string_view(farAhead)});
        tra.Commit();
        att.Detach();
    }
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const auto check = [&](const std::string& id) {
        const auto reply = gw.Call(1, id);
        return reply ? int(reply->status) : -1;
    };
    EXPECT_EQ(check(farAhead), 1);
    EXPECT_EQ(check(tomorrow), 3);
}

// A DELETE of a million empty entries writes one summary line, not a
// million traces; one that names a pending search still traces it and
// withdraws it.
TEST(HostileDelete, EmptyAndUnknownEntriesAddOneLine) {
    GatewayInstallation gw;
    gw.WriteIni("[VREX]\nTempoControllo=600000\n");
    gw.StartRegistry();
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    const std::string pending = gw.SendPlate("DEL1", false);
    ASSERT_EQ(pending.size(), 38u);

    const std::size_t before = gw.DailyLog().size();
    std::string list(1'000'000, ';');
    list += "a:{00000000-0000-0000-0000-000000000000};x:" + pending + ";x:" + pending + ";";
    const auto start = Clock::now();
    const auto reply = gw.Call(3, list, 60s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 2);
    const std::string log = gw.DailyLog();
    const std::size_t written = log.size() - before;
    std::cout << "DELETE of " << list.size() << " bytes: " << written << " bytes of daily log, reply after " << took
              << " ms\n";
    EXPECT_LE(written, 4 * list.size()) << "the log grows with the list";
    EXPECT_EQ(Occurrences(log, "DELETE - szIdTarga : " + pending), 1u);
    EXPECT_EQ(Occurrences(log, "DELETE - Dopo lst.Delete(j) FAST"), 1u);
    EXPECT_EQ(Occurrences(log, "DELETE - voci senza ricerche in attesa (vuote, ripetute o sconosciute) : 1000002"), 1u);
    const auto check = gw.Call(1, pending);
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(check->status, 1) << "the pending search was not withdrawn";
}

}  // namespace
}  // namespace corvano::test::hostile_commands
