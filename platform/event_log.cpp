#include "platform/event_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/log_safe_text.h"
#include "platform/mutex.h"

namespace corvano {
namespace {

Mutex g_eventLogMutex;
int g_socket GUARDED_BY(g_eventLogMutex) = -1;
int g_socketType GUARDED_BY(g_eventLogMutex) = SOCK_DGRAM;
bool g_unavailableSaid GUARDED_BY(g_eventLogMutex) = false;
std::string g_processIdent GUARDED_BY(g_eventLogMutex);
bool g_processIdentSet GUARDED_BY(g_eventLogMutex) = false;

// The system log's socket: CORVANO_SYSLOG_SOCKET when set (a container that
// mounts the host's socket elsewhere, or a test listening itself), else
// /dev/log.
std::string SocketPath() {
    const char* path = std::getenv("CORVANO_SYSLOG_SOCKET");
    return path != nullptr && *path != '\0' ? path : _PATH_LOG;
}

// Connects to the system log as syslog(3) does: a datagram socket, or a
// stream socket where the daemon listens on one. 0, or the errno.
int Connect(const std::string& path) REQUIRES(g_eventLogMutex) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.data(), path.size());
    int error = 0;
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) return errno;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            g_socket = fd;
            g_socketType = type;
            return 0;
        }
        error = errno;
        close(fd);
        if (error != EPROTOTYPE) break;
    }
    return error;
}

// Where nothing listens (a machine or container without a syslog daemon) the
// lines are dropped: said once on standard error, and the process goes on;
// its daily log and replies are not affected.
void SayUnavailable(std::string_view ident, const std::string& path, int error) REQUIRES(g_eventLogMutex) {
    if (g_unavailableSaid) return;
    g_unavailableSaid = true;
    std::fprintf(stderr, "%.*s: the system log is unavailable (%s: %s): its lines are not recorded\n",
                 static_cast<int>(ident.size()), ident.data(), path.c_str(), std::strerror(error));
    std::fflush(stderr);
}

// "<PRI>Mmm dd hh:mm:ss IDENT[PID]: MESSAGE", the form syslog(3) sends.
std::string Line(int priority, std::string_view ident, std::string_view msg) {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    std::string line = "<" + std::to_string(LOG_DAEMON | priority) + ">" + stamp + " ";
    line.append(ident);
    line += "[" + std::to_string(getpid()) + "]: ";
    // The journal shows control characters to whoever reads it: escaped here.
    line += LogSafeText(msg);
    return line;
}

void Emit(int priority, std::string_view ident, std::string_view msg) {
    std::string line = Line(priority, ident, msg);
    MutexLock lock(g_eventLogMutex);
    // A second try after a send on a connection the daemon closed (restarted).
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (g_socket < 0) {
            const std::string path = SocketPath();
            if (const int error = Connect(path); error != 0) {
                SayUnavailable(ident, path, error);
                return;
            }
        }
        // A stream listener reads NUL-terminated lines.
        const size_t size = line.size() + (g_socketType == SOCK_STREAM ? 1 : 0);
        if (send(g_socket, line.c_str(), size, MSG_NOSIGNAL) >= 0) return;
        const int error = errno;
        close(g_socket);
        g_socket = -1;
        if (error != ECONNREFUSED && error != ENOTCONN && error != EPIPE && error != ECONNRESET) return;
    }
}

}  // namespace

void EventLogInfo(std::string_view ident, std::string_view msg) { Emit(LOG_INFO, ident, msg); }

void EventLogError(std::string_view ident, std::string_view msg) { Emit(LOG_ERR, ident, msg); }

void SetEventLogIdent(std::string ident) {
    MutexLock lock(g_eventLogMutex);
    g_processIdent = std::move(ident);
    g_processIdentSet = true;
}

std::string EventLogIdent() {
    MutexLock lock(g_eventLogMutex);
    if (g_processIdentSet) return g_processIdent;
    return program_invocation_short_name;
}

}  // namespace corvano
