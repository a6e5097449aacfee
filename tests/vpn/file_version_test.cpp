// AnyConnect's version as the loader reads it, and the bridge variant each
// version selects.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/lib_vpn_corvano.h"
#include "tests/support/temp_dir.h"

namespace corvano {
namespace {

using test::TempDir;
using test::WriteFile;

// Each case writes one line to the version file and checks the normalized result. For example,
// "4.10.05095" reads as the numbers 4, 10 and 5095, giving "4.10.5095".
TEST(GetFileVersionString, ReadsMajorMinorBuildFromTheVersionFile) {
    struct Case {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"4.10.05095", "4.10.5095"},     // numbers, not digits: leading zeros go
        {"4.9.06037.0\n", "4.9.6037"},  // the revision is dropped
        {"  4.3.5017\r\n", "4.3.5017"},
        {"4.8", "4.8.0"},               // parts left out count as 0
        {"65535.0.1", "65535.0.1"},
    };
    // The library only has to exist, so its content "x" is irrelevant. The version is read from
    // the file of the same name with ".version" appended.
    TempDir dir;
    const auto lib = dir / "libvpnapi.so";
    WriteFile(lib, "x");
    // The version file is overwritten on each iteration, so each case reads only its own line.
    for (const auto& c : cases) {
        WriteFile(dir / "libvpnapi.so.version", c.line);
        EXPECT_EQ(GetFileVersionString(lib), c.expected) << c.line;
    }
}

// runtime_error is expected when the library is missing, when the version file is missing, or when
// the line is malformed. "70000.1.1" is rejected while "65535.0.1" in the previous test is
// accepted.
TEST(GetFileVersionString, RaisesWithoutFileOrReadableVersion) {
    TempDir dir;
    const auto lib = dir / "libvpnapi.so";
    EXPECT_THROW(GetFileVersionString(lib), std::runtime_error) << "no library";

    WriteFile(lib, "x");
    EXPECT_THROW(GetFileVersionString(lib), std::runtime_error) << "no version file";

    for (const char* line : {"", "abc", "4..1", "4.10.", "4.x.1", "70000.1.1", "1.2.3.4.5",
                             "-4.9.1", "4.9 beta"}) {
        WriteFile(dir / "libvpnapi.so.version", line);
        EXPECT_THROW(GetFileVersionString(lib), std::runtime_error) << '"' << line << '"';
    }

    // A version file beside a library that is not there is not enough.
    std::filesystem::remove(lib);
    // The version line here is valid, so the only cause left for the throw is the missing library.
    WriteFile(dir / "libvpnapi.so.version", "4.10.5095");
    EXPECT_THROW(GetFileVersionString(lib), std::runtime_error);
}

// The variant is chosen by the numeric major and minor parts, not by text search. 4.10 gives the
// _4_10 file and 4.3 gives the plain file. Everything else, including "" and "4.10"-like text such
// as "5.4.10", gives _4_9.
TEST(VpnBridgeFileForVersion, PicksTheVariantOfTheReleaseFamily) {
    struct Case {
        const char* version;
        const char* file;
    };
    const Case cases[] = {
        {"4.10.5095", "vpnCiscoCorvano_4_10.dll"},
        {"4.9.6037", "vpnCiscoCorvano_4_9.dll"},
        {"4.3.5017", "vpnCiscoCorvano.dll"},
        {"4.8.0", "vpnCiscoCorvano_4_9.dll"},
        {"4.8.3052", "vpnCiscoCorvano_4_9.dll"},
        {"", "vpnCiscoCorvano_4_9.dll"},
        // Releases whose text merely contains "4.3", "4.9" or "4.10".
        {"4.4.3034", "vpnCiscoCorvano_4_9.dll"},
        {"14.3.0", "vpnCiscoCorvano_4_9.dll"},
        {"4.1.4.9", "vpnCiscoCorvano_4_9.dll"},
        {"5.4.10", "vpnCiscoCorvano_4_9.dll"},
        {"4.100.1", "vpnCiscoCorvano_4_9.dll"},
        {"4.10.4.3", "vpnCiscoCorvano_4_10.dll"},
    };
    // The version is streamed into the failure message so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(VpnBridgeFileForVersion(c.version), c.file) << c.version;
}

// Codes 1 through 10 each have their own text. Every other value, including 0, negatives and 257,
// gives "Non rilevato".
TEST(DescrizioneStatoVpn, GivesTheTextOfEachStatusCode) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {1, "OK"},
        {2, "Errore generico"},
        {3, "Vpn Api Engine Failed"},
        {4, "Vpn Not Attached"},
        {5, "Vpn Not Connected"},
        {6, "AnyConnect is open"},
        {7, "Autenthication Failed"},
        {8, "Expired Password Cisco"},
        {9, "Http/s test timeout"},
        {10, "AnyConnect not installed"},
        {0, "Non rilevato"},
        {11, "Non rilevato"},
        {-1, "Non rilevato"},
        {257, "Non rilevato"},
    };
    for (const auto& c : cases) EXPECT_EQ(DescrizioneStatoVpn(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace corvano
