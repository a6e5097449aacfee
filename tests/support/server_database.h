#pragma once
// The suites that run against a Firebird server as well as against the
// embedded file. tests/firebird_server/with_firebird_server.sh starts a server
// of its own and names it in CORVANO_TEST_FIREBIRD ("host/port:directory");
// then each fixture gets a new, empty database there. Without the variable
// the fixtures keep the embedded file beside the installation.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>

#include "gateway/store/fb_attachment.h"

namespace corvano::test {

inline std::string ServerLocation() {
    const char* value = std::getenv("CORVANO_TEST_FIREBIRD");
    return value != nullptr ? value : "";
}

// A new database on the test's server ("host/port:path", the DataBase key's
// form), created with the gateway's built-in credentials; "" without a server.
inline std::string NewServerDatabase() {
    const std::string location = ServerLocation();
    if (location.empty()) return "";
    static std::atomic<int> counter{0};
    const std::string name = location + "/t" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" +
                             std::to_string(std::random_device{}() % 1000000) + ".fdb";
    FbAttachment::Create({name, "SYSDBA", "quillfern", "UTF8"}).Detach();
    return name;
}

}  // namespace corvano::test
