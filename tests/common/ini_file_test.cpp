// The one ini reader: how values are read, and lines it cannot read, which are
// reported with their number and skipped.
#include "common/ini_file.h"

#include <gtest/gtest.h>

#include "common/daily_log.h"
#include "common/installation_settings.h"
#include "platform/executable_dir.h"
#include "tests/support/temp_dir.h"

namespace corvano {
namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { OverrideExecutableDir(dir.path()); }
    void TearDown() override {
        CloseDailyLog(true);
        OverrideExecutableDir({});
    }
    test::TempDir dir;
};

TEST_F(IniFileTest, ValuesAsWrittenNamesInAnyCase) {
    // A file as an operator's editor may leave it: BOM, CR LF, blanks, comments.
    test::WriteFile(dir / "a.ini",
                    "\xEF\xBB\xBF; note\r\n"
                    "[vrex]\r\n"
                    "  TempoControllo = 250  \r\n"
                    "Quoted=\"a b\"\r\n"
                    "Inline=x ; not a comment\r\n"
                    "Hash=#1\r\n"
                    "Twice=first\r\n"
                    "Empty=\r\n"
                    "Eq=a=b\r\n"
                    "# comment=value\r\n"
                    "[ Other ]\r\n"
                    "Twice=elsewhere\r\n"
                    "[VREX]\r\n"
                    "twice=second\r\n");
    const IniFile ini = IniFile::Read(dir / "a.ini");
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"VREX", "tempocontrollo", "250"}, {"Vrex", "Quoted", "\"a b\""},     {"VREX", "Inline", "x ; not a comment"},
        {"VREX", "Hash", "#1"},            {"VREX", "Twice", "second"},       {"VREX", "Empty", ""},
        {"VREX", "Eq", "a=b"},             {"VREX", "# comment", std::nullopt}, {"other", "TWICE", "elsewhere"},
        {"VREX", "Missing", std::nullopt}, {"Nope", "Twice", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.Value(c.section, c.key), c.value) << c.section << "/" << c.key;
    const auto section = ini.Section("VREX");
    ASSERT_EQ(section.size(), 8u);
    EXPECT_EQ(section.front().key, "TempoControllo");
    EXPECT_EQ(section.front().line, 3);
    EXPECT_EQ(section.back().line, 14);

    EXPECT_TRUE(IniFile::Read(dir / "missing.ini").Section("VREX").empty());
}

TEST_F(IniFileTest, LinesThatCannotBeReadAreReportedWithTheirNumberAndSkipped) {
    ASSERT_TRUE(StartDailyLog(true, false));
    test::WriteFile(dir / "VrexWsService.ini",
                    "[VREX]\n"
                    "TempoControllo=250\n"
                    "ricordarsi di cambiare la password\n"  // a note the operator typed
                    "=orphan\n"
                    "[NamespaceRegistro\n"
                    "INFOWS=http://lost\n"
                    "[VREX]\n"
                    "Depend=x\n");
    const IniFile ini = IniFile::Read(dir / "VrexWsService.ini");
    EXPECT_EQ(ini.Value("VREX", "TempoControllo"), "250");
    EXPECT_EQ(ini.Value("VREX", "Depend"), "x");
    // The keys after a bad header belong to no section.
    EXPECT_EQ(ini.Value("VREX", "INFOWS"), std::nullopt);
    EXPECT_EQ(ini.Value("NamespaceRegistro", "INFOWS"), std::nullopt);
    // The readers of single values go through the same reader.
    EXPECT_EQ(ReadIniString(dir / "VrexWsService.ini", "vrex", "depend", ""), "x");

    CloseDailyLog(true);
    const std::string log = test::ReadFile(DailyLogPath());
    const std::string file = (dir / "VrexWsService.ini").string();
    EXPECT_NE(log.find(file + ", riga 3 ignorata: riga senza '=': \"ricordarsi di cambiare la password\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(file + ", riga 4 ignorata: chiave vuota"), std::string::npos) << log;
    EXPECT_NE(log.find(file + ", riga 5 ignorata: intestazione di sezione senza ']'"), std::string::npos) << log;
    // Each bad line is reported once, however often the file is read.
    EXPECT_EQ(log.find("riga 3 ignorata"), log.rfind("riga 3 ignorata"));
}

}  // namespace
}  // namespace corvano
