/*
 * corvano_client.h: the client library of the Corvano gateway (VrexWsService).
 *
 * A small C interface over the command frame of the gateway and of the VPN
 * service (Lunvek): connect, TEST, SEND (a whole Ricerche document or
 * searches built field by field), CHECK, GET, DELETE, a helper that waits
 * for results and collects them; Lunvek's TEST, CONNECT and STOP.
 *
 * Conventions
 *  - Every function that can fail returns an int status code: CORVANO_OK (0)
 *    or one of the CORVANO_E... codes below. corvano_errmsg() gives the text
 *    of the last failure on a handle, corvano_errstr() a fixed text per code.
 *  - Handles are opaque. A handle is used by one thread at a time; separate
 *    handles are independent of each other.
 *  - Strings in and out are UTF-8 and NUL-terminated. A string returned by a
 *    function on a client handle belongs to it and stays valid until the
 *    next call on that handle (or until the handle is freed); copy it to keep
 *    it. A string returned by a corvano_result_... function stays valid
 *    until that result is freed, and reading a result changes nothing in
 *    it (two threads may read one result). Returned strings are never NULL.
 *    A reply holding a NUL byte, or a character XML forbids where XML is
 *    expected, is CORVANO_EMALFORMED: no text is ever cut short.
 *  - After any failure corvano_errmsg() is a non-empty text.
 *  - No function throws, aborts or prints.
 *  - Versions: CORVANO_CLIENT_VERSION_NUMBER is the header's,
 *    corvano_version_number() the library's; a program may refuse a library
 *    of another major version (number / 1000000). New functions come with a
 *    new minor version; no signature changes within a major version.
 *
 * Built on Linux as libcorvano_client.so and on Windows as corvano_client.dll
 * (cdecl calling convention on both).
 */
#ifndef CORVANO_CLIENT_H
#define CORVANO_CLIENT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  if defined(CORVANO_CLIENT_BUILD)
#    define CORVANO_API __declspec(dllexport)
#  else
#    define CORVANO_API __declspec(dllimport)
#  endif
#  define CORVANO_CALL __cdecl
#else
#  define CORVANO_API __attribute__((visibility("default")))
#  define CORVANO_CALL
#endif

#define CORVANO_CLIENT_VERSION "1.1.0"
#define CORVANO_CLIENT_VERSION_NUMBER 1001000 /* major*1000000 + minor*1000 + patch */

#define CORVANO_GATEWAY_PORT 1518 /* VrexWsService */
#define CORVANO_VPN_PORT 1525     /* Lunvek */

/* ---- Status codes ---------------------------------------------------------- */
#define CORVANO_OK 0
#define CORVANO_EMISUSE 1          /* bad argument: NULL handle, unknown field, missing value, not UTF-8 */
#define CORVANO_ENOMEM 2           /* out of memory */
#define CORVANO_EINTERNAL 3        /* an unexpected failure inside the library */
#define CORVANO_ERESOLVE 10        /* the host name could not be resolved */
#define CORVANO_EREFUSED 11        /* nothing listens on the port */
#define CORVANO_ECONNECT_TIMEOUT 12 /* no connection within the connect time-out */
#define CORVANO_EIO 13             /* the connection failed while sending or receiving */
#define CORVANO_ETIMEOUT 20        /* no whole reply within the read time-out */
#define CORVANO_ECLOSED 21         /* the gateway closed the connection before a whole reply */
#define CORVANO_EMALFORMED 22      /* the reply is not a frame, or not the reply the command has */
#define CORVANO_ENOREPLY 23        /* SEND: the gateway refused the document without a reply */
#define CORVANO_EREJECTED 24       /* SEND: the gateway answered that it stored none of the searches */
#define CORVANO_ESTORED 25         /* SEND: stored, *id is set; the check that followed failed (connection closed) */
#define CORVANO_EDEADLINE 30       /* corvano_wait_next: the deadline passed with searches pending */

/* ---- What CHECK and GET say about an identifier ---------------------------- */
#define CORVANO_READY 1     /* a result is waiting (GET: it has been collected) */
#define CORVANO_RUNNING 2   /* searches of it are still queued or running */
/* "Nothing there": the gateway answers the same for the four cases below; the
 * library tells them apart from what this handle itself did with the id. */
#define CORVANO_COLLECTED 3 /* this handle collected results of it: all are collected */
#define CORVANO_WITHDRAWN 4 /* this handle withdrew it with DELETE and collected nothing */
#define CORVANO_DROPPED 5   /* this handle sent it and collected nothing: dropped (aged, refused VPN) */
#define CORVANO_UNKNOWN 6   /* not sent by this handle: never existed, or gone for a reason unknown here */

/* ---- What Lunvek answered a CONNECT ----------------------------------------- */
#define CORVANO_VPN_UP 2     /* the VPN is up */
#define CORVANO_VPN_FAILED 1 /* it is not: the text says why ("Autenthication Failed", ...) */

/* ---- Kinds of search for the builder ---------------------------------------- */
#define CORVANO_FAST 0
#define CORVANO_SLOW 1

#define CORVANO_CAR 1                /* Targa.numero */
#define CORVANO_MOTORCYCLE 2         /* Targa.numero */
#define CORVANO_MOPED 3              /* Targa.numero */
#define CORVANO_TRAILER 4            /* Targa.numero */
#define CORVANO_TEST_PLATE 5         /* Targa.numero */
#define CORVANO_FOREIGN_VEHICLE 6    /* Targa.stato, Targa.numero, DataRiferimento, TipoInfrazioneEstero */
#define CORVANO_DRIVING_LICENCE 7    /* Targa.numero (the licence number) */
#define CORVANO_CHASSIS 8            /* Telaio.tipo (A, M or R), Telaio.numero */
#define CORVANO_PERSON 9             /* AnagraficaFisica.Cognome, AnagraficaFisica.Nome */
#define CORVANO_COMPANY 10           /* AnagraficaGiuridica.Denominazione */
#define CORVANO_INSURANCE 11         /* Targa.tipo, Targa.numero, DataRiferimento */
#define CORVANO_INSURANCE_INSPECTION 12 /* same */
#define CORVANO_INSURANCE_OWNER 13   /* same */
#define CORVANO_PASSWORD_CHANGE 14   /* CambioPassword.nuovaPassword, CambioPassword.confermaPassword */
#define CORVANO_VPN_PASSWORD_CHANGE 15 /* CambioPasswordVpn.nuovaPasswordVpn, CambioPasswordVpn.confermaPasswordVpn */

typedef struct corvano_client corvano_client;   /* a connection to the gateway */
typedef struct corvano_request corvano_request; /* searches being built for one SEND */
typedef struct corvano_result corvano_result;   /* one collected search */

/* ---- Library ---------------------------------------------------------------- */
CORVANO_API const char* CORVANO_CALL corvano_version(void);     /* "1.0.0" */
CORVANO_API int CORVANO_CALL corvano_version_number(void);      /* CORVANO_CLIENT_VERSION_NUMBER */
CORVANO_API const char* CORVANO_CALL corvano_errstr(int code);  /* fixed English text of a status code */
CORVANO_API const char* CORVANO_CALL corvano_outcome_name(int outcome); /* "ready", "running", ... */

/* ---- Connection --------------------------------------------------------------
 * corvano_open connects to host:port (port 0: 1518; CORVANO_VPN_PORT for
 * Lunvek). connect_timeout_ms bounds the connect, read_timeout_ms each whole
 * reply, from its command's sending to its last byte (0: 10 s and 40 s).
 * *out is set whenever memory allowed, even on failure, so that corvano_errmsg
 * can tell why; free it with corvano_close. After a failure of the connection
 * (time-out, close, malformed reply, a frame that answers no command) the
 * handle closes it and the next command connects again. */
CORVANO_API int CORVANO_CALL corvano_open(const char* host, int port, int connect_timeout_ms, int read_timeout_ms,
                                          corvano_client** out);
CORVANO_API void CORVANO_CALL corvano_close(corvano_client* client);
CORVANO_API int CORVANO_CALL corvano_errcode(corvano_client* client);
CORVANO_API const char* CORVANO_CALL corvano_errmsg(corvano_client* client);

/* The accounts every built search carries unless it sets its own: name is a
 * member of Credenziali (Utente, PasswordUtente, UtenteCisco, PasswordCisco,
 * NomeConnessione, UrlWebService, UrlWebServiceCambioPassword). */
CORVANO_API int CORVANO_CALL corvano_set_credential(corvano_client* client, const char* name, const char* value);

/* TEST: CORVANO_OK when the gateway answered as it should. */
CORVANO_API int CORVANO_CALL corvano_test(corvano_client* client);

/* ---- SEND ----------------------------------------------------------------------
 * *id receives the request identifier ("" when the document held no search).
 * corvano_send_document takes the Ricerche document as UTF-8 text (characters
 * the gateway's single-byte code page lacks travel as character references);
 * corvano_send_bytes sends bytes as they are (Windows-1252 text).
 * CORVANO_EREJECTED: nothing stored, corvano_errmsg has the gateway's reason.
 * CORVANO_ENOREPLY: the document was refused (not well-formed XML, another root).
 * CORVANO_ESTORED: the gateway stored the searches and sent their identifier,
 * which *id holds, but the TEST sent behind the SEND failed: collect them
 * with that identifier. Every other failure: *id is "". */
CORVANO_API int CORVANO_CALL corvano_send_document(corvano_client* client, const char* xml, const char** id);
CORVANO_API int CORVANO_CALL corvano_send_bytes(corvano_client* client, const char* bytes, size_t length,
                                                const char** id);

/* The builder: searches are added one by one, each with its kind and its
 * fields as a NULL-terminated list of name, value pairs. A name is a member of
 * the search ("DataRichiesta", "Pdf", ...) or Element.member ("Targa.numero",
 * "AnagraficaFisica.Cognome", "Credenziali.Utente", ...). DataRichiesta
 * defaults to today's date; members the kind fixes (TipoRicerca, Targa.tipo
 * of a car, ...) are filled in. */
CORVANO_API int CORVANO_CALL corvano_request_new(corvano_request** out);
CORVANO_API void CORVANO_CALL corvano_request_free(corvano_request* request);
CORVANO_API int CORVANO_CALL corvano_request_add(corvano_request* request, int list, int kind,
                                                 const char* const* fields);
CORVANO_API const char* CORVANO_CALL corvano_request_errmsg(corvano_request* request);
CORVANO_API int CORVANO_CALL corvano_send_request(corvano_client* client, const corvano_request* request,
                                                  const char** id);

/* ---- CHECK, GET, DELETE ----------------------------------------------------------
 * *outcome receives one of CORVANO_READY ... CORVANO_UNKNOWN. GET sets *result
 * (free it with corvano_result_free) exactly when the outcome is CORVANO_READY;
 * the gateway then forgets that search. */
CORVANO_API int CORVANO_CALL corvano_check(corvano_client* client, const char* id, int* outcome);
CORVANO_API int CORVANO_CALL corvano_get(corvano_client* client, const char* id, int* outcome,
                                         corvano_result** result);
/* Withdraws the searches of id not yet started; running and finished ones stay. */
CORVANO_API int CORVANO_CALL corvano_delete(corvano_client* client, const char* id);

/* Waits for the next result of id, CHECKing every poll_ms, and collects it:
 * CORVANO_OK with *outcome CORVANO_READY and *result set; or CORVANO_OK with
 * the outcome that says nothing more will come (COLLECTED, WITHDRAWN, DROPPED,
 * UNKNOWN); or CORVANO_EDEADLINE when deadline_ms passed first (no command is
 * sent once it has passed). The deadline bounds the whole call, replies
 * included: a reply still coming then is cut and its connection closed (a
 * GET reply cut so may lose its result). Call it again until the outcome is
 * not READY. */
CORVANO_API int CORVANO_CALL corvano_wait_next(corvano_client* client, const char* id, int poll_ms, int deadline_ms,
                                               int* outcome, corvano_result** result);

/* ---- Lunvek, the VPN service ----------------------------------------------------
 * On a handle opened on Lunvek's port (CORVANO_VPN_PORT). Every CONNECT counts,
 * failed or unanswered ones too: send one STOP for each.
 * corvano_vpn_connect sends the VPN user and password; CORVANO_OK when Lunvek
 * answered, with *status CORVANO_VPN_UP, or CORVANO_VPN_FAILED and *text
 * saying why (valid until the next call on the handle; "" when up). Its reply
 * comes after the VPN's connect: timeout_ms bounds it (0: 90 s). */
CORVANO_API int CORVANO_CALL corvano_vpn_test(corvano_client* client);
CORVANO_API int CORVANO_CALL corvano_vpn_connect(corvano_client* client, const char* user, const char* password,
                                                 int timeout_ms, int* status, const char** text);
CORVANO_API int CORVANO_CALL corvano_vpn_stop(corvano_client* client);

/* ---- A collected search --------------------------------------------------------
 * Every text stays valid until corvano_result_free; each has its length in
 * bytes from the function of the same name ending in _len. */
CORVANO_API void CORVANO_CALL corvano_result_free(corvano_result* result);
CORVANO_API const char* CORVANO_CALL corvano_result_list(const corvano_result* result);  /* "Fast" or "Slow" */
CORVANO_API const char* CORVANO_CALL corvano_result_id(const corvano_result* result);
CORVANO_API const char* CORVANO_CALL corvano_result_state(const corvano_result* result); /* Ricerca stato */
CORVANO_API const char* CORVANO_CALL corvano_result_kind(const corvano_result* result);  /* TipoRicerca tipo */
/* A field of the search as the builder names it ("Targa.numero", "DataRichiesta"); "" when absent. */
CORVANO_API const char* CORVANO_CALL corvano_result_field(const corvano_result* result, const char* name);
/* Esito stato: 1 success, 2 failure, 0 absent or anything else. */
CORVANO_API int CORVANO_CALL corvano_result_esito_state(const corvano_result* result);
CORVANO_API const char* CORVANO_CALL corvano_result_esito_text(const corvano_result* result); /* as written */
/* A failure's code and message ("<![CDATA[CODE - MESSAGE]]>"); for a failure
 * in another form the code is 0 and the message the whole text. */
CORVANO_API int CORVANO_CALL corvano_result_error_code(const corvano_result* result);
CORVANO_API const char* CORVANO_CALL corvano_result_error_message(const corvano_result* result);
/* A success's result document as UTF-8, whichever byte form the gateway used;
 * its XML declaration, if any, names UTF-8. "" for a failure. */
CORVANO_API const char* CORVANO_CALL corvano_result_document(const corvano_result* result);
/* The whole Ricerca element as UTF-8 XML. */
CORVANO_API const char* CORVANO_CALL corvano_result_xml(const corvano_result* result);

CORVANO_API size_t CORVANO_CALL corvano_result_list_len(const corvano_result* result);
CORVANO_API size_t CORVANO_CALL corvano_result_id_len(const corvano_result* result);
CORVANO_API size_t CORVANO_CALL corvano_result_state_len(const corvano_result* result);
CORVANO_API size_t CORVANO_CALL corvano_result_kind_len(const corvano_result* result);
CORVANO_API size_t CORVANO_CALL corvano_result_field_len(const corvano_result* result, const char* name);
CORVANO_API size_t CORVANO_CALL corvano_result_esito_text_len(const corvano_result* result);
CORVANO_API size_t CORVANO_CALL corvano_result_error_message_len(const corvano_result* result);
CORVANO_API size_t CORVANO_CALL corvano_result_document_len(const corvano_result* result);
CORVANO_API size_t CORVANO_CALL corvano_result_xml_len(const corvano_result* result);

#ifdef __cplusplus
}
#endif

#endif /* CORVANO_CLIENT_H */
