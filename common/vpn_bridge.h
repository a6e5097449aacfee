/*
 * The VPN bridge ABI.
 *
 * A VPN bridge is a shared library that drives the Cisco AnyConnect client on
 * behalf of the Corvano services. The services never link against it: they
 * load it at run time by file name and look up each function below by its
 * exact name at the moment of each call. Three file names are in use, one per
 * AnyConnect release family:
 *
 *     "vpnCiscoCorvano.dll"        AnyConnect 4.3
 *     "vpnCiscoCorvano_4_9.dll"    AnyConnect 4.9, and the default
 *     "vpnCiscoCorvano_4_10.dll"   AnyConnect 4.10
 *
 * On Linux these are ordinary shared objects carrying exactly those names.
 * The services look for them in the directory of their executable first,
 * then through the system's library search.
 *
 * Conventions every bridge must honour:
 *   - C linkage, the platform's default calling convention, the export names
 *     exactly as written below (they are case-sensitive).
 *   - Text arguments are zero-terminated single-byte Windows-1252 texts that
 *     the caller allocates before the call and frees after it. A bridge must
 *     copy whatever it wants to keep; it must not keep the pointers.
 *   - Every export may be missing; the caller then treats that one operation
 *     as unavailable (see each function). A bridge that leaves one out is
 *     still usable for the others.
 *   - Calls may arrive from several threads at the same time (the VPN service
 *     serves each client on its own thread). A bridge serialises its own work.
 *
 * VPN status codes, returned by the connect functions and by GetStatoVpn:
 *
 *      1 connected ("OK")                 6 AnyConnect is open
 *      2 generic error                    7 authentication failed
 *      3 VPN API engine failed            8 expired password
 *      4 VPN not attached                 9 HTTP/HTTPS test timeout
 *      5 VPN not connected               10 AnyConnect not installed
 *
 * Any other value is shown to users as "not detected".
 *
 * Building a bridge: include this header, define VPNBRIDGE_BUILDING before it
 * (this marks the functions for export on Windows; on other platforms it gives
 * them default visibility so they are exported even under
 * -fvisibility=hidden), implement the functions and link a shared library
 * under one of the file names above.
 */
#ifndef CORVANO_VPN_BRIDGE_H
#define CORVANO_VPN_BRIDGE_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(VPNBRIDGE_BUILDING)
#    define VPNBRIDGE_API __declspec(dllexport)
#  else
#    define VPNBRIDGE_API
#  endif
#elif defined(__GNUC__)
#  define VPNBRIDGE_API __attribute__((visibility("default")))
#else
#  define VPNBRIDGE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The bridge's last error: a code of the bridge's own choosing and a
 * zero-terminated Windows-1252 message (may be NULL). The record is owned by
 * the bridge; it must stay valid and unchanged at least until the calling
 * thread makes its next call into the bridge (keeping one record per thread
 * does this). The caller copies both fields right after the call. */
struct LastErrorCisco {
    int32_t code;
    const char* message;
};

/* Brings the VPN up on the AnyConnect profile `conn` (may be empty: the
 * client's default) with `user` and `pwd`, then checks that the VPN carries
 * HTTPS traffic. `d`, `e`, `f` and `g` tune the connection and the test; the
 * services pass d = "", e = 3, f = 0, g = 1. Returns a VPN status code:
 * 1 when connected and the test passed. Callers use the low byte only.
 * When missing, callers report status 0. */
VPNBRIDGE_API int32_t ConnectVpnCiscoCorvanoWithTestHttps(const char* conn, const char* user,
                                                          const char* pwd, const char* d,
                                                          int32_t e, int32_t f, uint8_t g);

/* Brings the VPN up like the function above, without the HTTPS test. A new
 * password set with setNewCiscoPassword beforehand is put on the VPN account
 * during this connect. The services pass a = 1, b = 0, c = 1. Returns 1 when
 * connected, any other status code otherwise. When missing, callers treat the
 * connection as failed. */
VPNBRIDGE_API int32_t ConnectVpnCiscoCorvano(const char* conn, const char* user, const char* pwd,
                                             int32_t a, int32_t b, uint8_t c);

/* The VPN's current status code: 1 while the VPN is connected. Callers poll it
 * after a successful connect until it gives 1. When missing, callers read 7. */
VPNBRIDGE_API int32_t GetStatoVpn(void);

/* Brings the VPN down. When missing, callers do nothing. */
VPNBRIDGE_API void disconnectVpnCiscoCorvano(void);

/* Brings the VPN down, stating why (for the bridge's own log). When missing,
 * callers do nothing. */
VPNBRIDGE_API void disconnectVpnCiscoCorvano2(const char* reason);

/* Sets the password that the next connect puts on the VPN account. The bridge
 * keeps its own copy. When missing, callers do nothing. */
VPNBRIDGE_API void setNewCiscoPassword(const char* pwd);

/* Non-zero when the password change attempted by the last connect succeeded.
 * `buffer64` points to 64 bytes, all zero on entry; the bridge may write a
 * text there. It should end the text with a zero byte within the 64 bytes;
 * callers read at most 64 bytes. The text is read only when the result is
 * non-zero. When missing, callers read 0. */
VPNBRIDGE_API int32_t isChangedPwd(char* buffer64);

/* The bridge's last error, or NULL when it has none. When missing, callers
 * have no record. */
VPNBRIDGE_API const struct LastErrorCisco* getLastErrorCisco(void);

/* The exports' names and types, for callers that look them up at run time. */
#define VPNBRIDGE_EXPORT_CONNECT_WITH_TEST_HTTPS "ConnectVpnCiscoCorvanoWithTestHttps"
#define VPNBRIDGE_EXPORT_CONNECT "ConnectVpnCiscoCorvano"
#define VPNBRIDGE_EXPORT_GET_STATO "GetStatoVpn"
#define VPNBRIDGE_EXPORT_DISCONNECT "disconnectVpnCiscoCorvano"
#define VPNBRIDGE_EXPORT_DISCONNECT2 "disconnectVpnCiscoCorvano2"
#define VPNBRIDGE_EXPORT_SET_NEW_PASSWORD "setNewCiscoPassword"
#define VPNBRIDGE_EXPORT_IS_CHANGED_PWD "isChangedPwd"
#define VPNBRIDGE_EXPORT_GET_LAST_ERROR "getLastErrorCisco"

/* The size of the buffer handed to isChangedPwd. */
#define VPNBRIDGE_CHANGED_PWD_BUFFER_SIZE 64

typedef int32_t (*PFN_ConnectVpnCiscoCorvanoWithTestHttps)(const char*, const char*, const char*,
                                                           const char*, int32_t, int32_t,
                                                           uint8_t);
typedef int32_t (*PFN_ConnectVpnCiscoCorvano)(const char*, const char*, const char*, int32_t,
                                              int32_t, uint8_t);
typedef int32_t (*PFN_GetStatoVpn)(void);
typedef void (*PFN_disconnectVpnCiscoCorvano)(void);
typedef void (*PFN_disconnectVpnCiscoCorvano2)(const char*);
typedef void (*PFN_setNewCiscoPassword)(const char*);
typedef int32_t (*PFN_isChangedPwd)(char*);
typedef const struct LastErrorCisco* (*PFN_getLastErrorCisco)(void);

#ifdef __cplusplus
}
#endif

#endif /* CORVANO_VPN_BRIDGE_H */
