/*
 * Tests lookups in an installation settings file whose path is taken from an environment variable.
 * Each section name is a product key followed by a subkey, and the product key is decided once per
 * process. The tests also cover the single-value ini reader. The fixture points the executable
 * directory at a temporary directory, clears the cached product key, writes a settings file with
 * two product sections and sets the variable. TearDown undoes all three, so neither the cache nor
 * the environment leaks into other tests.
 */
#include "common/installation_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/executable_dir.h"
#include "tests/support/temp_dir.h"

namespace corvano {
namespace {

class InstallationSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        OverrideExecutableDir(dir.path());
        ResetInstallationSettingsCache();
        test::WriteFile(dir / "settings.ini",
                        "[SOFTWARE\\Corvano Informatica\\Dezoravade\\conf\\Email]\n"
                        "SSLPathFile=/opt/ssl-dezoravade\n"
                        "[SOFTWARE\\Corvano Informatica\\MultaraKerbo\\conf\\Email]\n"
                        "SSLPathFile=/opt/ssl-kerbo\n");
        setenv("CORVANO_SETTINGS", (dir / "settings.ini").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("CORVANO_SETTINGS");
        OverrideExecutableDir({});
        ResetInstallationSettingsCache();
    }
    test::TempDir dir;
};

// With no marker executable in the executable directory, the first product section is used.
TEST_F(InstallationSettingsTest, ProductKeyFollowsKerboExeAndIsCached) {
    EXPECT_EQ(LeggiImpostazioneInstallazione("\\conf\\Email", "SSLPathFile", ".\\NewSSL"), "/opt/ssl-dezoravade");
    // Creating the marker after the first lookup changes nothing, because the choice is cached.
    // The second product applies only once ResetInstallationSettingsCache clears the cache.
    test::WriteFile(dir / "Kerbo.exe", "");
    // Decided at the first call and kept for the life of the process.
    EXPECT_EQ(LeggiImpostazioneInstallazione("\\conf\\Email", "SSLPathFile", ".\\NewSSL"), "/opt/ssl-dezoravade");
    ResetInstallationSettingsCache();
    EXPECT_EQ(ProductKey(), "SOFTWARE\\Corvano Informatica\\MultaraKerbo");
    EXPECT_EQ(LeggiImpostazioneInstallazione("\\conf\\Email", "SSLPathFile", ".\\NewSSL"), "/opt/ssl-kerbo");
}

// A missing value name, a missing section and an absent settings file all return the caller's
// default.
TEST_F(InstallationSettingsTest, MissingValueKeyOrFileGivesTheDefault) {
    EXPECT_EQ(LeggiImpostazioneInstallazione("\\conf\\Email", "Altro", "def"), "def");
    EXPECT_EQ(LeggiImpostazioneInstallazione("\\conf\\Nulla", "SSLPathFile", ".\\NewSSL"), ".\\NewSSL");
    // The last argument 1 makes setenv replace the path set in SetUp.
    setenv("CORVANO_SETTINGS", (dir / "absent.ini").c_str(), 1);
    EXPECT_EQ(LeggiImpostazioneInstallazione("\\conf\\Email", "SSLPathFile", ".\\NewSSL"), ".\\NewSSL");
}

// Keys match in any case and values are trimmed. An empty value comes back as "" rather than the
// default, which is used only for a missing key or file.
TEST_F(InstallationSettingsTest, IniValuesAreReadCaseInsensitivelyWithDefaults) {
    test::WriteFile(dir / "VrexWsService.ini", "[VREX]\nTempoControllo = 250 \nDepend=\n");
    EXPECT_EQ(ReadIniString(dir / "VrexWsService.ini", "VREX", "tempocontrollo", "500"), "250");
    EXPECT_EQ(ReadIniString(dir / "VrexWsService.ini", "VREX", "Depend", "Firebird"), "");
    EXPECT_EQ(ReadIniString(dir / "VrexWsService.ini", "VREX", "UserName", "x"), "x");
    EXPECT_EQ(ReadIniString(dir / "nope.ini", "VREX", "UserName", "x"), "x");
}

}  // namespace
}  // namespace corvano
