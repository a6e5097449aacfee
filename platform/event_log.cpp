#include "platform/event_log.h"

#include <syslog.h>

#include <cerrno>
#include <mutex>

namespace corvano {
namespace {

std::mutex g_eventLogMutex;
// openlog keeps the pointer it is given: the identifier lives here until the next change.
std::string g_openIdent;
bool g_opened = false;
std::string g_processIdent;
bool g_processIdentSet = false;

void Emit(int priority, std::string_view ident, std::string_view msg) {
    std::lock_guard lock(g_eventLogMutex);
    if (!g_opened || g_openIdent != ident) {
        if (g_opened) closelog();
        g_openIdent.assign(ident);
        openlog(g_openIdent.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
        g_opened = true;
    }
    syslog(LOG_DAEMON | priority, "%.*s", static_cast<int>(msg.size()), msg.data());
}

}  // namespace

void EventLogInfo(std::string_view ident, std::string_view msg) { Emit(LOG_INFO, ident, msg); }

void EventLogError(std::string_view ident, std::string_view msg) { Emit(LOG_ERR, ident, msg); }

void SetEventLogIdent(std::string ident) {
    std::lock_guard lock(g_eventLogMutex);
    g_processIdent = std::move(ident);
    g_processIdentSet = true;
}

std::string EventLogIdent() {
    std::lock_guard lock(g_eventLogMutex);
    if (g_processIdentSet) return g_processIdent;
    return program_invocation_short_name;
}

}  // namespace corvano
