/* A bridge that leaves out some exports, so the binding's fallbacks can be
 * seen. Built twice: set A and set B together hold every export once.
 *   A: ConnectVpnCiscoCorvano (returns 1), isChangedPwd (fills all 64 bytes
 *      with 'Z', no terminating zero, returns 1), getLastErrorCisco (NULL).
 *   B: ConnectVpnCiscoCorvanoWithTestHttps (returns 0x101), GetStatoVpn
 *      (returns 4), disconnectVpnCiscoCorvano, disconnectVpnCiscoCorvano2,
 *      setNewCiscoPassword (do nothing). */
#define VPNBRIDGE_BUILDING
#include "common/vpn_bridge.h"

#include <string.h>

#if defined(PARTIAL_BRIDGE_A)

int32_t ConnectVpnCiscoCorvano(const char* conn, const char* user, const char* pwd, int32_t a,
                               int32_t b, uint8_t c) {
    (void)conn; (void)user; (void)pwd; (void)a; (void)b; (void)c;
    return 1;
}

int32_t isChangedPwd(char* buffer64) {
    memset(buffer64, 'Z', VPNBRIDGE_CHANGED_PWD_BUFFER_SIZE);
    return 1;
}

const struct LastErrorCisco* getLastErrorCisco(void) { return NULL; }

#elif defined(PARTIAL_BRIDGE_B)

int32_t ConnectVpnCiscoCorvanoWithTestHttps(const char* conn, const char* user, const char* pwd,
                                            const char* d, int32_t e, int32_t f, uint8_t g) {
    (void)conn; (void)user; (void)pwd; (void)d; (void)e; (void)f; (void)g;
    return 0x101;
}

int32_t GetStatoVpn(void) { return 4; }
void disconnectVpnCiscoCorvano(void) {}
void disconnectVpnCiscoCorvano2(const char* reason) { (void)reason; }
void setNewCiscoPassword(const char* pwd) { (void)pwd; }

#else
#error "define PARTIAL_BRIDGE_A or PARTIAL_BRIDGE_B"
#endif
