// CAFile replaces the system's certificate store: with it set, a registry
// whose certificate the system store trusts is refused. The gateway runs in a
// private mount namespace whose /etc/ssl/certs trusts the registry.
#include <cstdlib>
#include <filesystem>

#include "tests/faults/fault_checks.h"

namespace corvano::test {
namespace {

namespace fs = std::filesystem;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A new self-signed authority named `name`, its certificate in `file`.
void NewAuthority(const fs::path& file, const std::string& name) {
    ASSERT_TRUE(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=" + name + "' -keyout '" +
                      file.string() + ".key' -out '" + file.string() + "' >/dev/null 2>&1"))
        << "openssl cannot make a certificate";
}

TEST(CaFile, OnlyTheNamedFileIsTrustedNotTheSystemStore) {
    if (!Shell("unshare -m true >/dev/null 2>&1"))
        GTEST_SKIP() << "unshare -m is not permitted here (it needs CAP_SYS_ADMIN): the private mount namespace "
                        "whose system certificate store trusts the registry cannot be made";

    GatewayInstallation gw;
    const uint16_t httpsPort = FreeTcpPort();
    gw.StartRegistry({"--https-port", std::to_string(httpsPort), "--cert-dir", (gw.Dir() / "sim-cert").string()});

    // The system store the gateway sees: the registry's (self-signed)
    // certificate in the hashed directory, and an unrelated authority as the
    // bundle, so that a success shows the directory at work.
    const fs::path store = gw.Dir() / "system-certs";
    fs::create_directory(store);
    fs::copy_file(gw.Dir() / "sim-cert" / "registry-sim.crt", store / "registry.pem");
    NewAuthority(store / "ca-certificates.crt", "Bundle Authority");
    ASSERT_TRUE(Shell("openssl rehash '" + store.string() + "' >/dev/null 2>&1"));
    NewAuthority(gw.Dir() / "unrelated.pem", "Unrelated Authority");
    gw.SetLauncher({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                    "mount --bind \"$0\" /etc/ssl/certs && exec \"$@\"", store.string()});

    gw.WriteIni("[VREX]\nTempoControllo=20\nTimeoutConnessione=5\nTimeoutChiamata=10\n");
    ASSERT_TRUE(gw.StartGateway({"/t:1"})) << gw.GatewayOutput();
    const std::string url = "https://127.0.0.1:" + std::to_string(httpsPort) + "/";

    // Without CAFile the system store (here, its directory) trusts the registry.
    auto reply = gw.Call(0, PlateSearchTo(gw, "AB123CD", url));
    ASSERT_TRUE(reply && reply->status == 2);
    EXPECT_EQ(CollectOnce(gw, reply->text).substr(0, 2), "1|") << gw.DailyLog();

    // With CAFile naming an unrelated authority, nothing else is trusted.
    gw.WriteIni("[VREX]\nTempoControllo=20\nTimeoutConnessione=5\nTimeoutChiamata=10\nCAFile=unrelated.pem\n");
    reply = gw.Call(0, PlateSearchTo(gw, "AB123CD", url));
    ASSERT_TRUE(reply && reply->status == 2);
    const std::string esito = CollectOnce(gw, reply->text);
    EXPECT_EQ(esito.rfind("2|&lt;![CDATA[-2 - ", 0), 0u) << esito;
    EXPECT_NE(esito.find("certificate"), std::string::npos) << esito;

    // And naming the registry's own certificate, the call goes through again.
    fs::copy_file(gw.Dir() / "sim-cert" / "registry-sim.crt", gw.Dir() / "registry.pem");
    gw.WriteIni("[VREX]\nTempoControllo=20\nTimeoutConnessione=5\nTimeoutChiamata=10\nCAFile=registry.pem\n");
    reply = gw.Call(0, PlateSearchTo(gw, "AB123CD", url));
    ASSERT_TRUE(reply && reply->status == 2);
    EXPECT_EQ(CollectOnce(gw, reply->text).substr(0, 2), "1|");
}

}  // namespace
}  // namespace corvano::test
