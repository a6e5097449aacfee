#pragma once
// An isolated installation for the bridge binding: a temporary executable
// directory to put bridge files in, installation settings that point
// AnyConnect's library into the temporary directory, and the simulator's
// configuration and trace files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/installation_settings.h"
#include "common/lib_vpn_corvano.h"
#include "platform/executable_dir.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {

class VpnBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        unload_vpnCiscoCorvano();
        std::filesystem::create_directories(ExeDir());
        std::filesystem::create_directories(AnyConnectLib().parent_path());
        OverrideExecutableDir(ExeDir());
        ResetInstallationSettingsCache();
        WriteFile(dir_ / "settings.ini", "[" + ProductKey() + "\\conf\\Vpn]\nAnyConnectLibrary=" +
                                             AnyConnectLib().string() + "\n");
        setenv("CORVANO_SETTINGS", (dir_ / "settings.ini").c_str(), 1);
        setenv("VPNBRIDGE_SIM_CONFIG", (dir_ / "sim.conf").c_str(), 1);
        setenv("VPNBRIDGE_SIM_TRACE", TracePath().c_str(), 1);
    }

    void TearDown() override {
        unload_vpnCiscoCorvano();
        OverrideExecutableDir({});
        ResetInstallationSettingsCache();
        unsetenv("CORVANO_SETTINGS");
        unsetenv("VPNBRIDGE_SIM_CONFIG");
        unsetenv("VPNBRIDGE_SIM_TRACE");
    }

    std::filesystem::path ExeDir() const { return dir_ / "bin"; }
    std::filesystem::path AnyConnectLib() const { return dir_ / "anyconnect" / "libvpnapi.so"; }
    std::filesystem::path TracePath() const { return dir_ / "trace.log"; }

    // Copies a bridge into the executable directory under `name`.
    void InstallBridge(const std::string& name, const char* source = VPNBRIDGE_SIM_PATH) {
        std::filesystem::copy_file(source, ExeDir() / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void InstallAllVariants() {
        for (const char* name : {kVpnBridgeFile43, kVpnBridgeFile49, kVpnBridgeFile410})
            InstallBridge(name);
    }

    // Places AnyConnect's library; its version file only when a line is given.
    void PlaceAnyConnect(const std::optional<std::string>& versionLine) {
        WriteFile(AnyConnectLib(), "not a real library");
        auto versionFile = AnyConnectLib();
        versionFile += ".version";
        std::filesystem::remove(versionFile);
        if (versionLine) WriteFile(versionFile, *versionLine);
    }

    void SimConfig(const std::string& text) { WriteFile(dir_ / "sim.conf", text); }

    // The trace, one vector of tab-separated fields per line.
    std::vector<std::vector<std::string>> Trace() const {
        std::vector<std::vector<std::string>> lines;
        std::istringstream in(ReadFile(TracePath()));
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::size_t start = 0;
            while (true) {
                const auto tab = line.find('\t', start);
                fields.push_back(line.substr(start, tab - start));
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
            lines.push_back(std::move(fields));
        }
        return lines;
    }

    // The trace lines without the file name, e.g. {"GetStatoVpn", "result=1"}.
    std::vector<std::vector<std::string>> Calls() const {
        auto lines = Trace();
        for (auto& fields : lines) fields.erase(fields.begin());
        return lines;
    }

    void ClearTrace() { std::filesystem::remove(TracePath()); }

    TempDir dir_;
};

}  // namespace corvano::test
