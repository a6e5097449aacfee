#pragma once
// Clang's thread-safety analysis (-Wthread-safety): which lock guards which
// state, which functions expect a lock held, and in which order locks are
// taken, written where the compiler checks them. Other compilers see nothing.
//
// The locks of the two services and their order (outer first; a lock is
// never taken while one later in this list is held):
//
//   Gateway (VrexWsService)
//   1. TMyServiceThread2::m_criticalSection  re-entrant; makes SEND's placing of
//      new searches, GET's collection of a result and the worker's move of a
//      finished search atomic; every database operation of RequestStore
//      takes it too, so it also guards the store's connection and statements.
//   2. LstThreadConnectionInputFast          its list and indexes (RequestQueue)
//   3. LstThreadConnectionInputSlow          its list and indexes
//   4. LstThreadConnectionOutPut             its list and indexes
//   5. TMyServiceThread2::m_documentLock     the queue document ricerche_server
//      and the element the worker is processing; always the innermost of
//      these five.
//   The reload's fetch thread hands rows over under a lock of its own
//   (RequestStore), taken with nothing else held.
//
//   Both services (common/)
//   6. the VPN bridge's load lock            re-entrant; loading and freeing
//      the bridge library (lib_vpn_corvano.cpp)
//   7. the VPN bridge's handle lock          the handle and entry points
//   Lunvek's g_CountConnectionsLock is taken before 6 (a CONNECT loads the
//   bridge under it).
//   8. the daily log's line lock             any code may log while holding any
//      of the locks above (common/daily_log.cpp; its clock lock only around
//      the clock and the prefix).
//
//   The TCP server (platform/tcp_server.h), under all of the above:
//   9. TcpServer::stopMutex_                 ClaimPort, Activate and Stop one at a time
//  10. TcpServer::sessionsMutex_             the connection threads' list
//  11. TcpConnection::fdMutex_               one connection's socket
//
//   Leaf locks, each held only around its own data, with no other lock taken
//   inside: the frame memory budget (common/frame.cpp), the connections per
//   client address (platform/address_slots.h, taken and given back under
//   TcpServer::sessionsMutex_), the event log
//   identifier, the executable-directory override, the VPN wait timings, the
//   product key, the ini reader's report list, the registry namespaces,
//   each registry request's lock around g_SearchInProgress, the status
//   metrics (common/gateway_metrics.h) and the held values of the search in
//   hand (gateway/core/status_hooks.cpp).
//
// The order is declared with ACQUIRED_BEFORE / ACQUIRED_AFTER on the locks
// themselves and checked with -Wthread-safety-beta (the Clang stage of the
// test command).
#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION(no_thread_safety_analysis)
