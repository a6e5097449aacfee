// The RAII layer over the Firebird client: parameters of every kind, blobs,
// transactions and the errors it reports, on a real embedded database.
#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace corvano::test {
namespace {

using namespace std::chrono;

// Each test gets its own database file in its own temporary directory; SetUp creates it and table
// t, with one column for each kind of value the layer binds.
class FbLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Create makes the database file, while Attach (used further down) opens only one that
        // exists.
        att = FbAttachment::Create({(dir / "t.fdb").string(), "SYSDBA", "x", "UTF8"});
        FbTransaction tra(att);
        // The DDL is committed in its own transaction, so that the statements the tests prepare
        // against t find the table.
        att.ExecuteImmediate(tra, "CREATE TABLE t (s VARCHAR(10), d DATE, ts TIMESTAMP, b BLOB SUB_TYPE TEXT, n INTEGER)");
        tra.Commit();
    }
    // Declared before att, so dir outlives the attachment: members are destroyed in reverse order
    // of declaration.
    TempDir dir;
    FbAttachment att;
};

TEST_F(FbLayerTest, ValuesOfEveryKindRoundTrip) {
    const std::string big(200000, 'x');  // several blob segments
    // The same CalendarDate is bound to both the DATE and the TIMESTAMP column, and both read back
    // equal to it.
    const CalendarDate date = sys_days{2026y / December / 31};
    {
        FbTransaction tra(att);
        FbStatement ins(att, tra, "INSERT INTO t (s, d, ts, b, n) VALUES (?, ?, ?, ?, ?)");
        EXPECT_EQ(ins.ParameterCount(), 5u);
        ins.Execute(tra, {std::string_view("Città'é"), date, date, FbBlobText{big}, std::string_view("42")});
        // FbNull binds NULL for every kind; with ORDER BY s NULLS LAST this row is fetched second.
        ins.Execute(tra, {FbNull{}, FbNull{}, FbNull{}, FbNull{}, FbNull{}});
        tra.Commit();
    }
    FbTransaction tra(att);
    FbStatement sel(att, tra, "SELECT s, d, ts, b, n, CAST(d AS VARCHAR(20)) AS iso FROM t ORDER BY s NULLS LAST");
    FbCursor rows = sel.Open(tra);
    ASSERT_TRUE(rows.Fetch());
    // Column lookup here accepts either case: "S" and "s" both name column s.
    EXPECT_EQ(rows.Text("S"), "Città'é");
    EXPECT_EQ(rows.Date("d"), date);
    EXPECT_EQ(rows.Date("ts"), date);
    // Text of a date column gives DD/MM/YYYY, while the server's own cast gives ISO form.
    EXPECT_EQ(rows.Text("d"), "31/12/2026");
    EXPECT_EQ(rows.Text("iso"), "2026-12-31");  // the server saw a real date
    EXPECT_EQ(rows.Text("b"), big);
    EXPECT_EQ(rows.Text("n"), "42");
    ASSERT_TRUE(rows.Fetch());
    for (const char* column : {"s", "d", "ts", "b", "n"}) {
        EXPECT_TRUE(rows.IsNull(column)) << column;
        EXPECT_EQ(rows.Text(column), "") << column;
    }
    EXPECT_EQ(rows.Date("d"), std::nullopt);
    EXPECT_FALSE(rows.Fetch());
    // An unknown column is only reported by HasColumn; reading it throws.
    EXPECT_FALSE(rows.HasColumn("missing"));
    EXPECT_THROW(rows.Text("missing"), FbError);
}

TEST_F(FbLayerTest, ATextLongerThanItsColumnIsRefusedByTheServerAndTheStatementStaysUsable) {
    FbTransaction tra(att);
    FbStatement ins(att, tra, "INSERT INTO t (s) VALUES (?)");
    try {
        // Eleven characters into VARCHAR(10): the refusal comes from the server as an FbError with
        // a one-line message, and the prepared statement is reused right after it.
        ins.Execute(tra, {std::string_view("12345678901")});
        FAIL() << "an 11-character value went into VARCHAR(10)";
    } catch (const FbError& e) {
        EXPECT_NE(std::string(e.what()).find("truncation"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
    ins.Execute(tra, {std::string_view("ten chars!")});
    // In the UTF8 connection the limit counts characters, not bytes.
    ins.Execute(tra, {std::string_view("àèìòùàèìòù")});  // 10 characters, 20 bytes
    tra.Commit();
    FbTransaction check(att);
    FbStatement count(att, check, "SELECT COUNT(*) AS c FROM t");
    FbCursor rows = count.Open(check);
    ASSERT_TRUE(rows.Fetch());
    // The count is 2: the refused value left no row, and the two that fit were committed.
    EXPECT_EQ(rows.Text("c"), "2");
}

TEST_F(FbLayerTest, UncommittedWorkIsRolledBackAtTheEndOfItsScope) {
    {
        // This transaction ends without Commit, so the next transaction counts 0 rows.
        FbTransaction tra(att);
        FbStatement ins(att, tra, "INSERT INTO t (s) VALUES (?)");
        ins.Execute(tra, {std::string_view("lost")});
    }
    FbTransaction tra(att);
    FbStatement count(att, tra, "SELECT COUNT(*) AS c FROM t");
    FbCursor rows = count.Open(tra);
    ASSERT_TRUE(rows.Fetch());
    EXPECT_EQ(rows.Text("c"), "0");
}

TEST_F(FbLayerTest, ErrorsCarryTheServerTextAndMisuseIsRefused) {
    FbTransaction tra(att);
    try {
        // Preparing a statement on a missing table throws, with the server's text naming the table
        // in upper case.
        FbStatement bad(att, tra, "SELECT * FROM nowhere");
        FAIL();
    } catch (const FbError& e) {
        EXPECT_NE(std::string(e.what()).find("NOWHERE"), std::string::npos) << e.what();
    }
    FbStatement ins(att, tra, "INSERT INTO t (s) VALUES (?)");
    // Execute with fewer values than the statement's one parameter throws, and so does Open on an
    // INSERT.
    EXPECT_THROW(ins.Execute(tra, {}), FbError);
    EXPECT_THROW(ins.Open(tra, {std::string_view("x")}), FbError);  // no rows to open

    // A default-constructed attachment can start no transaction, and Attach refuses a file that
    // does not exist.
    FbAttachment closed;
    EXPECT_THROW(FbTransaction{closed}, FbError);
    EXPECT_THROW(FbAttachment::Attach({(dir / "absent.fdb").string(), "SYSDBA", "x", "UTF8"}), FbError);
}

}  // namespace
}  // namespace corvano::test
