// The Python package: installed offline with pip from a copy of its source,
// then its pytest suite run against the real gateway and registry-sim (the
// package finds the library beside itself), and once more found through the
// environment variable.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/include/corvano_client.h"
#include "tests/gateway/gateway_installation.h"
#include "tests/support/free_port.h"
#include "tests/support/required_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/vpnlink/lunvek_process.h"

namespace corvano {
namespace {

// Not in a sanitizer's build: python3 cannot load a library built with its
// runtime. The plain build's run covers the package.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";

struct ShellRun {
    int exitCode;
    std::string output;
};

ShellRun Shell(const fs::path& dir, const std::string& command) {
    const fs::path log = dir / "shell.out";
    const std::string line = command + " >" + log.string() + " 2>&1 </dev/null";
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadFile(log)};
}

TEST(ClientPythonPackage, WheelInstallsOfflineInAPlainVenvAndPassesItsTestsAgainstTheGateway) {
    CORVANO_REQUIRE_TOOL(fs::exists(kPython), kPython << " is not installed (scripts/deps.sh installs it)");
    test::GatewayInstallation gateway;
    const fs::path dir = gateway.Dir();
    for (const char* module : {"pytest", "setuptools", "pip", "wheel", "venv"}) {
        CORVANO_REQUIRE_TOOL(Shell(dir, std::string(kPython) + " -c 'import " + module + "'").exitCode == 0,
                             "python3-" << module << " is not installed (scripts/deps.sh installs it)");
    }
    // The wheel as the package build makes it: the library inside.
    const ShellRun wheel = Shell(dir, std::string("bash ") + CLIENT_PYTHON_DIR + "/build_wheel.sh " +
                                          CORVANO_CLIENT_LIBRARY_PATH + " " + (dir / "wheel").string());
    ASSERT_EQ(wheel.exitCode, 0) << wheel.output;
    // A plain virtual environment (no system packages), installed offline.
    const fs::path venv = dir / "venv";
    const ShellRun made = Shell(dir, std::string(kPython) + " -m venv " + venv.string());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const ShellRun install = Shell(dir, "PIP_NO_CACHE_DIR=1 " + (venv / "bin" / "python").string() +
                                            " -m pip install --quiet --no-index " + (dir / "wheel").string() +
                                            "/corvano_client-*.whl");
    ASSERT_EQ(install.exitCode, 0) << install.output;
    // It finds the library it came with, with no variable, from any folder.
    const ShellRun version = Shell(dir, "cd / && env -u CORVANO_CLIENT_LIBRARY -u LD_LIBRARY_PATH " +
                                            (venv / "bin" / "python").string() +
                                            " -c 'import corvano_client as c; print(c.library_version(), c.__version__)'");
    EXPECT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(version.output, CORVANO_CLIENT_VERSION " " CORVANO_CLIENT_VERSION "\n");
    const std::string site = Shell(dir, (venv / "bin" / "python").string() +
                                            " -c 'import sysconfig; print(sysconfig.get_paths()[\"purelib\"], end=\"\")'")
                                 .output;
    ASSERT_TRUE(fs::exists(fs::path(site) / "corvano_client" / "libcorvano_client.so.1")) << site;

    gateway.SimConfig("accept=demo:demo\nconfirm_password_change=1\n");
    gateway.StartRegistry();
    ASSERT_TRUE(gateway.StartGateway()) << gateway.GatewayOutput();
    test::LunvekInstallation lunvek;
    lunvek.SimConfig("accept=mario:pw\n");
    const uint16_t lunvekPort = test::FreeTcpPort();
    ASSERT_TRUE(lunvek.Start({"/p:" + std::to_string(lunvekPort)}, lunvekPort)) << lunvek.Output();
    // The package's tests, on the package installed from the wheel.
    fs::copy(fs::path(CLIENT_PYTHON_DIR) / "tests", dir / "tests", fs::copy_options::recursive);
    const std::string env = "env -u CORVANO_CLIENT_LIBRARY PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=" + site +
                            " CORVANO_TEST_GATEWAY_PORT=" + std::to_string(gateway.Port()) +
                            " CORVANO_TEST_REGISTRY_PORT=" + std::to_string(gateway.RegistryPort()) +
                            " CORVANO_TEST_LUNVEK_PORT=" + std::to_string(lunvekPort) +
                            " CORVANO_TEST_EXAMPLES_DIR=" + EXAMPLES_DIR + " ";
    const ShellRun tests = Shell(dir, env + kPython + " -m pytest -q -p no:cacheprovider " + (dir / "tests").string());
    EXPECT_EQ(tests.exitCode, 0) << tests.output;
    EXPECT_EQ(tests.output.find("skipped"), std::string::npos) << tests.output;
}

// The source folder installs offline too (pip builds a wheel of it), and the
// package then takes the library named by the variable.
TEST(ClientPythonPackage, SourceInstallsOfflineAndTakesTheLibraryNamedByTheVariable) {
    CORVANO_REQUIRE_TOOL(fs::exists(kPython), kPython << " is not installed (scripts/deps.sh installs it)");
    test::TempDir scratch;
    const fs::path dir = scratch.path();
    fs::copy(CLIENT_PYTHON_DIR, dir / "src", fs::copy_options::recursive);
    const ShellRun install = Shell(dir, std::string("PIP_NO_CACHE_DIR=1 ") + kPython +
                                            " -m pip install --quiet --no-build-isolation --no-index --target " +
                                            (dir / "site").string() + " " + (dir / "src").string());
    ASSERT_EQ(install.exitCode, 0) << install.output;
    const ShellRun byVariable = Shell(dir, "PYTHONPATH=" + (dir / "site").string() + " CORVANO_CLIENT_LIBRARY=" +
                                              CORVANO_CLIENT_LIBRARY_PATH + " " + kPython +
                                              " -c 'import corvano_client; print(corvano_client.library_version())'");
    EXPECT_EQ(byVariable.exitCode, 0) << byVariable.output;
    EXPECT_EQ(byVariable.output, CORVANO_CLIENT_VERSION "\n");
}

#endif

}  // namespace
}  // namespace corvano
