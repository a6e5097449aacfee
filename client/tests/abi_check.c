/*
 * abi_check: what the header promises a program in another language, checked
 * by the compiler for the target it is built for (Linux, Windows x86_64 and
 * i686): every value that crosses the interface has the size the README's
 * Delphi and C# declarations give it, and every function has the signature
 * and calling convention they declare. It compiles or it fails; run, it
 * prints the library's version.
 */
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "corvano_client.h"

#define CHECK(condition) _Static_assert(condition, #condition)

/* Codes, outcomes, statuses, kinds and ports: C int, 32 bits (Delphi Integer, C# int). */
CHECK(sizeof(int) == 4);
/* Handles and strings: one pointer (Delphi Pointer/PAnsiChar, C# IntPtr); lengths are pointer-wide
 * (Delphi NativeUInt, C# UIntPtr). */
CHECK(sizeof(corvano_client*) == sizeof(void*));
CHECK(sizeof(const char*) == sizeof(void*));
CHECK(sizeof(size_t) == sizeof(void*));
#if defined(_WIN32) && !defined(_WIN64)
CHECK(sizeof(void*) == 4);
CHECK(sizeof(size_t) == 4);
#elif defined(_WIN64)
CHECK(sizeof(void*) == 8);
#endif
CHECK(CORVANO_CLIENT_VERSION_NUMBER > 0 && CORVANO_CLIENT_VERSION_NUMBER < INT_MAX);
CHECK(CORVANO_EDEADLINE < INT_MAX && CORVANO_VPN_PORT < 65536 && CORVANO_GATEWAY_PORT < 65536);

/* The signatures, calling convention included: a mismatch is an incompatible
 * pointer assignment, an error under -Werror. */
#if defined(__GNUC__)
#define KEPT __attribute__((unused))
#else
#define KEPT
#endif
#define SIGNATURE(name, result, ...) KEPT static result(CORVANO_CALL* const check_##name)(__VA_ARGS__) = name;
SIGNATURE(corvano_version, const char*, void)
SIGNATURE(corvano_version_number, int, void)
SIGNATURE(corvano_errstr, const char*, int)
SIGNATURE(corvano_outcome_name, const char*, int)
SIGNATURE(corvano_open, int, const char*, int, int, int, corvano_client**)
SIGNATURE(corvano_close, void, corvano_client*)
SIGNATURE(corvano_errcode, int, corvano_client*)
SIGNATURE(corvano_errmsg, const char*, corvano_client*)
SIGNATURE(corvano_set_credential, int, corvano_client*, const char*, const char*)
SIGNATURE(corvano_test, int, corvano_client*)
SIGNATURE(corvano_send_document, int, corvano_client*, const char*, const char**)
SIGNATURE(corvano_send_bytes, int, corvano_client*, const char*, size_t, const char**)
SIGNATURE(corvano_request_new, int, corvano_request**)
SIGNATURE(corvano_request_free, void, corvano_request*)
SIGNATURE(corvano_request_add, int, corvano_request*, int, int, const char* const*)
SIGNATURE(corvano_request_errmsg, const char*, corvano_request*)
SIGNATURE(corvano_send_request, int, corvano_client*, const corvano_request*, const char**)
SIGNATURE(corvano_check, int, corvano_client*, const char*, int*)
SIGNATURE(corvano_get, int, corvano_client*, const char*, int*, corvano_result**)
SIGNATURE(corvano_delete, int, corvano_client*, const char*)
SIGNATURE(corvano_wait_next, int, corvano_client*, const char*, int, int, int*, corvano_result**)
SIGNATURE(corvano_vpn_test, int, corvano_client*)
SIGNATURE(corvano_vpn_connect, int, corvano_client*, const char*, const char*, int, int*, const char**)
SIGNATURE(corvano_vpn_stop, int, corvano_client*)
SIGNATURE(corvano_result_free, void, corvano_result*)
SIGNATURE(corvano_result_list, const char*, const corvano_result*)
SIGNATURE(corvano_result_id, const char*, const corvano_result*)
SIGNATURE(corvano_result_state, const char*, const corvano_result*)
SIGNATURE(corvano_result_kind, const char*, const corvano_result*)
SIGNATURE(corvano_result_field, const char*, const corvano_result*, const char*)
SIGNATURE(corvano_result_esito_state, int, const corvano_result*)
SIGNATURE(corvano_result_esito_text, const char*, const corvano_result*)
SIGNATURE(corvano_result_error_code, int, const corvano_result*)
SIGNATURE(corvano_result_error_message, const char*, const corvano_result*)
SIGNATURE(corvano_result_document, const char*, const corvano_result*)
SIGNATURE(corvano_result_xml, const char*, const corvano_result*)
SIGNATURE(corvano_result_list_len, size_t, const corvano_result*)
SIGNATURE(corvano_result_id_len, size_t, const corvano_result*)
SIGNATURE(corvano_result_state_len, size_t, const corvano_result*)
SIGNATURE(corvano_result_kind_len, size_t, const corvano_result*)
SIGNATURE(corvano_result_field_len, size_t, const corvano_result*, const char*)
SIGNATURE(corvano_result_esito_text_len, size_t, const corvano_result*)
SIGNATURE(corvano_result_error_message_len, size_t, const corvano_result*)
SIGNATURE(corvano_result_document_len, size_t, const corvano_result*)
SIGNATURE(corvano_result_xml_len, size_t, const corvano_result*)

int main(void) {
    /* The header and the library it runs with agree on the major version. */
    const int library = check_corvano_version_number();
    printf("corvano_client %s (%d), header %s, %u-bit\n", check_corvano_version(), library, CORVANO_CLIENT_VERSION,
           (unsigned)(sizeof(void*) * CHAR_BIT));
    return library / 1000000 == CORVANO_CLIENT_VERSION_NUMBER / 1000000 ? 0 : 1;
}
