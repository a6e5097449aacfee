// The Python package: installed offline with pip from a copy of its source,
// then its pytest suite run against the real gateway and registry-sim (the
// package finds the library beside itself), and once more found through the
// environment variable.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/gateway/gateway_installation.h"
#include "tests/support/required_tool.h"

namespace corvano {
namespace {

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

// Not in a sanitizer's build: python3 cannot load a library built with its
// runtime. The plain build's run covers the package.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(ClientPythonPackage, InstallsOfflineAndPassesItsTestsAgainstTheGateway) {
    CORVANO_REQUIRE_TOOL(fs::exists(kPython), kPython << " is not installed (scripts/deps.sh installs it)");
    test::GatewayInstallation gateway;
    const fs::path dir = gateway.Dir();
    for (const char* module : {"pytest", "setuptools", "pip"}) {
        CORVANO_REQUIRE_TOOL(Shell(dir, std::string(kPython) + " -c 'import " + module + "'").exitCode == 0,
                             "python3-" << module << " is not installed (scripts/deps.sh installs it)");
    }
    // A copy of the source, so that the build leaves nothing in the tree.
    fs::copy(CLIENT_PYTHON_DIR, dir / "src", fs::copy_options::recursive);
    const ShellRun install = Shell(dir, std::string("PIP_NO_CACHE_DIR=1 ") + kPython +
                                       " -m pip install --quiet --no-build-isolation --no-index --target " +
                                       (dir / "site").string() + " " + (dir / "src").string());
    ASSERT_EQ(install.exitCode, 0) << install.output;
    const fs::path beside = dir / "site" / "corvano_client" / "libcorvano_client.so.1";
    fs::copy_file(CORVANO_CLIENT_LIBRARY_PATH, beside);

    gateway.SimConfig("accept=demo:demo\nconfirm_password_change=1\n");
    gateway.StartRegistry();
    ASSERT_TRUE(gateway.StartGateway()) << gateway.GatewayOutput();
    const std::string env = "env -u CORVANO_CLIENT_LIBRARY PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=" +
                            (dir / "site").string() + " CORVANO_TEST_GATEWAY_PORT=" + std::to_string(gateway.Port()) +
                            " CORVANO_TEST_REGISTRY_PORT=" + std::to_string(gateway.RegistryPort()) +
                            " CORVANO_TEST_EXAMPLES_DIR=" + EXAMPLES_DIR + " ";
    const ShellRun tests = Shell(dir, env + kPython + " -m pytest -q -p no:cacheprovider " + (dir / "src" / "tests").string());
    EXPECT_EQ(tests.exitCode, 0) << tests.output;
    EXPECT_EQ(tests.output.find("skipped"), std::string::npos) << tests.output;

    fs::remove(beside);
    const ShellRun byVariable = Shell(dir, "PYTHONPATH=" + (dir / "site").string() + " CORVANO_CLIENT_LIBRARY=" +
                                          CORVANO_CLIENT_LIBRARY_PATH + " " + kPython +
                                          " -c 'import corvano_client; print(corvano_client.library_version())'");
    EXPECT_EQ(byVariable.exitCode, 0) << byVariable.output;
    EXPECT_NE(byVariable.output.find("1.0.0"), std::string::npos) << byVariable.output;
}

#endif

}  // namespace
}  // namespace corvano
