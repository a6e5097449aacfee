/*
 * Speaks the notification protocol with one short-lived datagram socket per message, addressed
 * from NOTIFY_SOCKET, and reads the watchdog interval from WATCHDOG_USEC and WATCHDOG_PID.
 */
#include "platform/systemd_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace corvano {
namespace {

// A whole decimal number of `text`, none for anything else.
std::optional<unsigned long long> WholeNumber(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    unsigned long long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        const unsigned digit = static_cast<unsigned>(*p - '0');
        // Rejects a digit that would overflow: when value is above (max - digit) / 10, value * 10
        // + digit would pass the largest unsigned long long.
        if (value > (~0ULL - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

bool SystemdNotifyWanted() {
    const char* path = std::getenv("NOTIFY_SOCKET");
    // A path must start with '/' or '@' and have at least one more character.
    return path != nullptr && (path[0] == '/' || path[0] == '@') && path[1] != '\0';
}

bool SystemdNotify(std::string_view state) {
    if (!SystemdNotifyWanted()) return false;
    const std::string path = std::getenv("NOTIFY_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path or longer is refused.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    // An abstract name starts with a NUL byte in place of '@' and carries no terminating NUL; the
    // length below counts exactly its bytes.
    if (path[0] == '@') address.sun_path[0] = '\0';
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ssize_t sent;
    do {
        sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                        length);
    } while (sent < 0 && errno == EINTR);
    ::close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

std::optional<std::chrono::microseconds> SystemdWatchdogInterval() {
    const auto usec = WholeNumber(std::getenv("WATCHDOG_USEC"));
    if (!usec || *usec == 0) return std::nullopt;
    if (const char* pid = std::getenv("WATCHDOG_PID"); pid != nullptr && *pid != '\0') {
        const auto owner = WholeNumber(pid);
        // A watchdog that names another process leaves this one without a watchdog.
        if (!owner || *owner != static_cast<unsigned long long>(::getpid())) return std::nullopt;
    }
    return std::chrono::microseconds(static_cast<long long>(*usec));
}

}  // namespace corvano
