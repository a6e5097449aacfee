// What libcorvano_client.so shows a program: exactly the header's functions,
// each with the symbol version CORVANO_CLIENT_1, nothing of the C++ library
// it is built with; and the interface check program, built against it, agrees
// with it on the major version.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace corvano {
namespace {

std::string RunCommand(const std::string& command, int& exitCode) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        exitCode = -1;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// The export table is checked in a plain build only: a sanitizer's
// instrumentation adds symbols of its own.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
std::set<std::string> HeaderFunctions() {
    std::ifstream in(CLIENT_HEADER_PATH);
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    std::set<std::string> names;
    const std::regex declaration(R"(CORVANO_API [^;]*CORVANO_CALL (corvano_[a-z0-9_]+)\()");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(ClientLibraryAbi, ExportsExactlyTheHeadersFunctionsWithTheirVersion) {
    const std::set<std::string> wanted = HeaderFunctions();
    ASSERT_GT(wanted.size(), 40u);
    int exitCode = 0;
    const std::string table = RunCommand(std::string("objdump -T ") + CORVANO_CLIENT_LIBRARY_PATH, exitCode);
    ASSERT_EQ(exitCode, 0) << table;
    // "0000000000010160 g    DF .text  0000000000000081  CORVANO_CLIENT_1 corvano_test"
    std::set<std::string> exported;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, binding, kind, section, size, version, name;
        if (!(fields >> address >> binding)) continue;
        if (line.find("*UND*") != std::string::npos || line.find(" g ") == std::string::npos) continue;
        fields >> kind >> section >> size >> version >> name;
        if (name.empty()) {
            // The version node itself: "... *ABS*  0000000000000000  CORVANO_CLIENT_1 CORVANO_CLIENT_1"
            continue;
        }
        if (name == version) continue;
        exported.insert(name);
        EXPECT_EQ(version, "CORVANO_CLIENT_1") << line;
    }
    EXPECT_EQ(exported, wanted);
}
#endif

TEST(ClientLibraryAbi, TheInterfaceCheckAgreesWithTheLibrary) {
    int exitCode = 0;
    const std::string output = RunCommand(CORVANO_ABI_CHECK_PATH, exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("header " CORVANO_CLIENT_VERSION_TEXT), std::string::npos) << output;
}

}  // namespace
}  // namespace corvano
