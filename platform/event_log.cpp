#include "platform/event_log.h"

#include <syslog.h>

#include <cerrno>

#include "platform/log_safe_text.h"
#include "platform/mutex.h"

namespace corvano {
namespace {

Mutex g_eventLogMutex;
// openlog keeps the pointer it is given: the identifier lives here until the next change.
std::string g_openIdent GUARDED_BY(g_eventLogMutex);
bool g_opened GUARDED_BY(g_eventLogMutex) = false;
std::string g_processIdent GUARDED_BY(g_eventLogMutex);
bool g_processIdentSet GUARDED_BY(g_eventLogMutex) = false;

void Emit(int priority, std::string_view ident, std::string_view msg) {
    MutexLock lock(g_eventLogMutex);
    if (!g_opened || g_openIdent != ident) {
        if (g_opened) closelog();
        g_openIdent.assign(ident);
        openlog(g_openIdent.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
        g_opened = true;
    }
    // The journal shows control characters to whoever reads it: escaped here.
    const std::string line = LogSafeText(msg);
    syslog(LOG_DAEMON | priority, "%.*s", static_cast<int>(line.size()), line.data());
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
