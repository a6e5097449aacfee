#pragma once
// Loopback ports for services started by tests.
//
// A port is chosen, not bound, by the test, and the service binds it a moment
// later; in between, nothing else may take it. So the ports come from
// 20000-31999, below the kernel's range for outgoing connections (where a
// client socket of a test running beside this one could land on it), and a
// test holds a lock file per port (/tmp/corvano-test-ports/PORT) until it
// exits: two tests running at once never get the same port, whatever the
// load. tests/firebird_server/with_firebird_server.sh takes its port the same way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

namespace corvano::test {

inline constexpr uint16_t kTestPortFirst = 20000;
inline constexpr uint16_t kTestPortCount = 12000;

// True when a listener on every address could be opened on `port` now.
inline bool PortIsFree(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A port nothing listens on now and no other test process holds; this
// process keeps it until it exits.
inline uint16_t FreeTcpPort() {
    static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    const std::string dir = "/tmp/corvano-test-ports";
    ::mkdir(dir.c_str(), 01777);
    ::chmod(dir.c_str(), 01777);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const auto port = static_cast<uint16_t>(kTestPortFirst + pick() % kTestPortCount);
        const std::string lock = dir + "/" + std::to_string(port);
        // Close-on-exec: the lock goes with this process, not with the
        // services it starts.
        const int fd = ::open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !PortIsFree(port)) {
            ::close(fd);
            continue;
        }
        return port;  // fd stays open: the lock is held until exit
    }
    throw std::runtime_error("no free test port in 20000-31999");
}

}  // namespace corvano::test
