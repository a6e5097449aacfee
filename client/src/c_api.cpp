// The C interface: every entry point catches everything and answers with a
// status code; strings handed out live in the handle they came from.
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <memory>
#include <new>

#include "client/include/corvano_client.h"
#include "client/src/search_builder.h"
#include "client/src/session.h"
#include "common/text_encoding.h"

// The session is created by corvano_open and stays null only when that call failed before creating
// it. The credentials are merged into every document built by corvano_send_request. The code and
// message hold the last call's status. The id and vpnText members keep the strings handed out
// through *id and *text alive after the call returns.
struct corvano_client {
    std::unique_ptr<corvano::client::Session> session;
    std::map<std::string, std::string> credentials;
    int code = CORVANO_OK;
    std::string message;
    std::string id;       // the last SEND's identifier
    std::string vpnText;  // the last CONNECT reply's text
};

// Each successful corvano_request_add appends one search, and corvano_send_request sends them all
// together. The code and message describe only the latest add: a later success clears an earlier
// failure.
struct corvano_request {
    std::vector<corvano::client::BuiltSearch> searches;
    int code = CORVANO_OK;  // of the last corvano_request_add
    std::string message;
};

// Read only once built: every text it hands out lives as long as it does.
struct corvano_result {
    // Filled by Session::Get or Session::WaitNext, then only read by the corvano_result_ getters,
    // so two threads may read it at once.
    corvano::client::SearchResult search;
};

namespace {

using corvano::client::ClientError;

// A caller's 0 selects these values. For example, corvano_open(host, 0, 0, 0, &c) connects to 1518
// with 10000 ms to connect and 40000 ms per reply.
constexpr int kDefaultPort = CORVANO_GATEWAY_PORT;
constexpr int kDefaultConnectTimeoutMs = 10000;
constexpr int kDefaultReadTimeoutMs = 40000;
constexpr int kDefaultVpnConnectTimeoutMs = 90000;

// A string literal has static storage, so pointers to it stay valid whatever happens to the handle
// or the result.
const char* const kEmpty = "";

// Records a status without throwing. A success clears the message. A failure with an empty message
// stores the code's fixed text instead.
int Remember(corvano_client* c, int code, std::string message) noexcept {
    c->code = code;
    if (code == CORVANO_OK) {
        c->message.clear();
        return code;
    }
    try {
        c->message = message.empty() ? std::string(corvano_errstr(code)) : std::move(message);
    } catch (...) {
        // No memory for the text: the code's fixed text is shown instead (corvano_errmsg).
        c->message.clear();
    }
    // The code is returned unchanged, so callers can write return Remember(...) and the handle and
    // the caller always agree.
    return code;
}

// Reaches the caller only through Guard, which turns it into CORVANO_EMISUSE and stores the text
// on the handle.
[[noreturn]] void Misuse(std::string what) { throw ClientError{CORVANO_EMISUSE, std::move(what)}; }

// Runs body, turning every exception into the handle's code and message.
// The body returns CORVANO_OK or throws.
template <typename Body>
int Guard(corvano_client* c, Body&& body) noexcept {
    // A NULL handle has nowhere to store a message, so only the code is returned.
    if (c == nullptr) return CORVANO_EMISUSE;
    try {
        body();
        // A success also overwrites the previous failure, so corvano_errmsg always describes the
        // latest call.
        return Remember(c, CORVANO_OK, {});
    } catch (const ClientError& e) {
        return Remember(c, e.code, e.message);
    } catch (const corvano::client::BuildError& e) {
        return Remember(c, CORVANO_EMISUSE, e.message);
    } catch (const std::bad_alloc&) {
        // This catch must stay before std::exception: bad_alloc derives from it and would
        // otherwise be reported as CORVANO_EINTERNAL.
        return Remember(c, CORVANO_ENOMEM, "out of memory");
    } catch (const std::exception& e) {
        return Remember(c, CORVANO_EINTERNAL, e.what());
    } catch (...) {
        return Remember(c, CORVANO_EINTERNAL, "unexpected failure");
    }
}

// The session exists once corvano_open got as far as creating it, even if the Connect after that
// failed.
corvano::client::Session& Opened(corvano_client* c) {
    if (!c->session) Misuse("the handle was not opened");
    return *c->session;
}

// Rejects NULL and "" before checking the text, then converts the UTF-8 identifier to the
// gateway's single-byte form.
std::string CheckedId(const char* id) {
    if (id == nullptr || *id == '\0') Misuse("no request identifier");
    corvano::client::CheckXmlText("the identifier", id);
    return corvano::Utf8ToWin1252(id);
}

// SEND of bytes as they are; the identifier is kept in the handle even when
// a step after the gateway's answer failed (CORVANO_ESTORED).
void SendBytes(corvano_client* c, std::string_view bytes, const char** id) {
    // Only ClientError is caught here, just long enough to keep the identifier of a
    // CORVANO_ESTORED failure. It is rethrown so that Guard still records the code and the
    // message.
    try {
        c->id = Opened(c).Send(bytes);
    } catch (const ClientError& e) {
        if (e.code == CORVANO_ESTORED) {
            c->id = e.id;
            if (id != nullptr) *id = c->id.c_str();
        }
        throw;
    }
    // *id points into the handle's own copy, which is replaced only by the next SEND. On any
    // failure other than ESTORED it keeps the kEmpty set by the caller.
    if (id != nullptr) *id = c->id.c_str();
}

}  // namespace

extern "C" {

const char* corvano_version(void) { return CORVANO_CLIENT_VERSION; }
int corvano_version_number(void) { return CORVANO_CLIENT_VERSION_NUMBER; }

const char* corvano_errstr(int code) {
    switch (code) {
        case CORVANO_OK: return "no error";
        case CORVANO_EMISUSE: return "bad argument";
        case CORVANO_ENOMEM: return "out of memory";
        case CORVANO_EINTERNAL: return "internal error";
        case CORVANO_ERESOLVE: return "host name not resolved";
        case CORVANO_EREFUSED: return "connection refused";
        case CORVANO_ECONNECT_TIMEOUT: return "no connection within the time-out";
        case CORVANO_EIO: return "connection failed";
        case CORVANO_ETIMEOUT: return "no reply within the time-out";
        case CORVANO_ECLOSED: return "connection closed before a whole reply";
        case CORVANO_EMALFORMED: return "malformed reply";
        case CORVANO_ENOREPLY: return "document refused without a reply";
        case CORVANO_EREJECTED: return "request not stored";
        case CORVANO_ESTORED: return "request stored, the check that followed failed";
        case CORVANO_EDEADLINE: return "deadline passed with searches pending";
        default: return "unknown status code";
    }
}

const char* corvano_outcome_name(int outcome) {
    switch (outcome) {
        case CORVANO_READY: return "ready";
        case CORVANO_RUNNING: return "running";
        case CORVANO_COLLECTED: return "collected";
        case CORVANO_WITHDRAWN: return "withdrawn";
        case CORVANO_DROPPED: return "dropped";
        case CORVANO_UNKNOWN: return "unknown";
        default: return "";
    }
}

// If the handle cannot be allocated, the call returns CORVANO_ENOMEM and *out stays NULL.
int corvano_open(const char* host, int port, int connect_timeout_ms, int read_timeout_ms, corvano_client** out) {
    if (out == nullptr) return CORVANO_EMISUSE;
    *out = nullptr;
    corvano_client* c = new (std::nothrow) corvano_client;
    if (c == nullptr) return CORVANO_ENOMEM;
    *out = c;
    return Guard(c, [&] {
        if (host == nullptr || *host == '\0') Misuse("no host");
        if (port < 0 || port > 65535) Misuse("the port is not 0..65535");
        if (connect_timeout_ms < 0 || read_timeout_ms < 0) Misuse("a negative time-out");
        // The cast to uint16_t is exact because the port was checked to be in 0..65535 just
        // before.
        c->session = std::make_unique<corvano::client::Session>(
            host, static_cast<uint16_t>(port == 0 ? kDefaultPort : port),
            std::chrono::milliseconds(connect_timeout_ms == 0 ? kDefaultConnectTimeoutMs : connect_timeout_ms),
            std::chrono::milliseconds(read_timeout_ms == 0 ? kDefaultReadTimeoutMs : read_timeout_ms));
        c->session->Connect();
    });
}

// Deleting NULL does nothing, so corvano_close(NULL) is harmless.
void corvano_close(corvano_client* client) { delete client; }

int corvano_errcode(corvano_client* client) { return client == nullptr ? CORVANO_EMISUSE : client->code; }

// When the message is empty, for example because Remember could not allocate it, the code's fixed
// text is shown.
const char* corvano_errmsg(corvano_client* client) {
    if (client == nullptr) return "no handle";
    if (client->code == CORVANO_OK) return "no error";
    return client->message.empty() ? corvano_errstr(client->code) : client->message.c_str();
}

// Does not need an opened session. A NULL value is stored as "". Setting the same name again
// replaces the earlier value. A value is stored only after it passes the text check.
int corvano_set_credential(corvano_client* client, const char* name, const char* value) {
    return Guard(client, [&] {
        if (name == nullptr || !corvano::client::IsCredentialName(name))
            Misuse(std::string("not a member of Credenziali: ") + (name ? name : "NULL"));
        const std::string v = value != nullptr ? value : "";
        corvano::client::CheckXmlText(name, v);
        client->credentials[name] = v;
    });
}

int corvano_test(corvano_client* client) {
    return Guard(client, [&] { Opened(client).Test(); });
}

int corvano_send_bytes(corvano_client* client, const char* bytes, size_t length, const char** id) {
    // *id is set before Guard runs, so even a NULL handle leaves *id as "" rather than unset.
    if (id != nullptr) *id = kEmpty;
    return Guard(client, [&] {
        // Called first so that an unopened handle is reported before a missing document. A length
        // of 0 counts as no document.
        Opened(client);
        if (bytes == nullptr || length == 0) Misuse("no document");
        SendBytes(client, std::string_view(bytes, length), id);
    });
}

int corvano_send_document(corvano_client* client, const char* xml, const char** id) {
    if (id != nullptr) *id = kEmpty;
    return Guard(client, [&] {
        Opened(client);
        if (xml == nullptr || *xml == '\0') Misuse("no document");
        // The whole document is checked as UTF-8 XML text before conversion. Characters missing
        // from the single-byte code page become character references rather than failures.
        corvano::client::CheckXmlText("the document", xml);
        SendBytes(client, corvano::Utf8ToWin1252(xml, corvano::Unmappable::CharRef), id);
    });
}

// Needs no client handle. Failures are reported only by the returned code.
int corvano_request_new(corvano_request** out) {
    if (out == nullptr) return CORVANO_EMISUSE;
    *out = new (std::nothrow) corvano_request;
    return *out == nullptr ? CORVANO_ENOMEM : CORVANO_OK;
}

void corvano_request_free(corvano_request* request) { delete request; }

// fields is read as name, value pairs up to a NULL name. For example, {"Targa.numero", "AB1",
// NULL} yields one pair. {"Targa.numero", NULL} fails with "field Targa.numero has no value". A
// NULL list adds a search with no fields of its own.
int corvano_request_add(corvano_request* request, int list, int kind, const char* const* fields) {
    if (request == nullptr) return CORVANO_EMISUSE;
    // noexcept. If the message itself cannot be stored, it is left empty and
    // corvano_request_errmsg falls back to the code's fixed text.
    auto fail = [request](int code, const std::string& message) noexcept {
        request->code = code;
        try {
            request->message = message;
        } catch (...) {
            request->message.clear();
        }
        return code;
    };
    try {
        std::vector<std::pair<std::string, std::string>> named;
        for (std::size_t i = 0; fields != nullptr && fields[i] != nullptr; i += 2) {
            if (fields[i + 1] == nullptr) return fail(CORVANO_EMISUSE, std::string("field ") + fields[i] + " has no value");
            named.emplace_back(fields[i], fields[i + 1]);
        }
        // The search is appended only after MakeSearch succeeds, so a failed add leaves the
        // request as it was.
        request->searches.push_back(corvano::client::MakeSearch(list, kind, named));
        request->code = CORVANO_OK;
        request->message.clear();
        return CORVANO_OK;
    } catch (const corvano::client::BuildError& e) {
        return fail(CORVANO_EMISUSE, e.message);
    } catch (const std::bad_alloc&) {
        return fail(CORVANO_ENOMEM, {});
    } catch (...) {
        return fail(CORVANO_EINTERNAL, {});
    }
}

const char* corvano_request_errmsg(corvano_request* request) {
    if (request == nullptr) return "no handle";
    if (request->code == CORVANO_OK) return "no error";
    return request->message.empty() ? corvano_errstr(request->code) : request->message.c_str();
}

// The request is only read, so the same request can be sent again or on another handle. Each send
// builds with the handle's current credentials and today's date.
int corvano_send_request(corvano_client* client, const corvano_request* request, const char** id) {
    if (id != nullptr) *id = kEmpty;
    return Guard(client, [&] {
        Opened(client);
        if (request == nullptr || request->searches.empty()) Misuse("no search to send");
        SendBytes(client,
                  corvano::Utf8ToWin1252(corvano::client::BuildDocument(request->searches, client->credentials,
                                                                         corvano::client::TodayText()),
                                         corvano::Unmappable::CharRef),
                  id);
    });
}

int corvano_check(corvano_client* client, const char* id, int* outcome) {
    // On any failure *outcome stays 0, which is none of the CORVANO_READY to CORVANO_UNKNOWN
    // codes.
    if (outcome != nullptr) *outcome = 0;
    return Guard(client, [&] {
        auto& session = Opened(client);
        const int o = session.Check(CheckedId(id));
        if (outcome != nullptr) *outcome = o;
    });
}

int corvano_get(corvano_client* client, const char* id, int* outcome, corvano_result** result) {
    if (outcome != nullptr) *outcome = 0;
    if (result != nullptr) *result = nullptr;
    return Guard(client, [&] {
        auto& session = Opened(client);
        if (result == nullptr) Misuse("no place for the result");
        // The result is allocated before the GET so the session can fill it in. It is released to
        // the caller only on READY; otherwise the unique_ptr frees it.
        auto r = std::make_unique<corvano_result>();
        const int o = session.Get(CheckedId(id), r->search);
        if (outcome != nullptr) *outcome = o;
        if (o == CORVANO_READY) *result = r.release();
    });
}

int corvano_delete(corvano_client* client, const char* id) {
    return Guard(client, [&] {
        auto& session = Opened(client);
        session.Delete(CheckedId(id));
    });
}

int corvano_wait_next(corvano_client* client, const char* id, int poll_ms, int deadline_ms, int* outcome,
                      corvano_result** result) {
    if (outcome != nullptr) *outcome = 0;
    if (result != nullptr) *result = nullptr;
    return Guard(client, [&] {
        auto& session = Opened(client);
        if (result == nullptr) Misuse("no place for the result");
        // A 0 poll or deadline is passed through as it is; only negative values are refused.
        if (poll_ms < 0 || deadline_ms < 0) Misuse("a negative poll interval or deadline");
        const std::string checked = CheckedId(id);
        auto r = std::make_unique<corvano_result>();
        int o = 0;
        // The outcome is written through *outcome before the deadline is turned into an exception,
        // so the caller still sees the last outcome with CORVANO_EDEADLINE.
        const int rc = session.WaitNext(checked, std::chrono::milliseconds(poll_ms),
                                        std::chrono::milliseconds(deadline_ms), o, r->search);
        if (outcome != nullptr) *outcome = o;
        if (rc == CORVANO_EDEADLINE)
            throw ClientError{rc, "the deadline passed with searches of " + std::string(id) + " pending"};
        if (o == CORVANO_READY) *result = r.release();
    });
}

int corvano_vpn_test(corvano_client* client) {
    return Guard(client, [&] { Opened(client).VpnTest(); });
}

int corvano_vpn_connect(corvano_client* client, const char* user, const char* password, int timeout_ms,
                        int* status, const char** text) {
    // On failure *status stays 0, which is neither CORVANO_VPN_UP nor CORVANO_VPN_FAILED, and
    // *text stays "".
    if (status != nullptr) *status = 0;
    if (text != nullptr) *text = kEmpty;
    return Guard(client, [&] {
        auto& session = Opened(client);
        if (user == nullptr || password == nullptr) Misuse("no VPN user or password");
        if (timeout_ms < 0) Misuse("a negative time-out");
        corvano::client::CheckXmlText("the VPN user", user);
        corvano::client::CheckXmlText("the VPN password", password);
        const corvano::client::VpnReply reply = session.VpnConnect(
            user, password, std::chrono::milliseconds(timeout_ms == 0 ? kDefaultVpnConnectTimeoutMs : timeout_ms));
        // Lunvek's text is copied into the handle so that *text outlives the reply object. It is
        // replaced by the next CONNECT.
        client->vpnText = reply.text;
        if (status != nullptr) *status = reply.status;
        if (text != nullptr) *text = client->vpnText.c_str();
    });
}

int corvano_vpn_stop(corvano_client* client) {
    return Guard(client, [&] { Opened(client).VpnStop(); });
}

void corvano_result_free(corvano_result* result) { delete result; }

// A NULL result gives "" rather than NULL, so callers never receive a NULL string.
const char* corvano_result_list(const corvano_result* r) { return r ? r->search.list.c_str() : kEmpty; }
const char* corvano_result_id(const corvano_result* r) { return r ? r->search.id.c_str() : kEmpty; }
const char* corvano_result_state(const corvano_result* r) { return r ? r->search.state.c_str() : kEmpty; }
const char* corvano_result_kind(const corvano_result* r) { return r ? r->search.kind.c_str() : kEmpty; }

const char* corvano_result_field(const corvano_result* r, const char* name) {
    if (r == nullptr || name == nullptr) return kEmpty;
    return r->search.Field(name).c_str();
}

// Only the exact texts "1" and "2" count. " 1", "3" or an empty state all give 0.
int corvano_result_esito_state(const corvano_result* r) {
    if (r == nullptr) return 0;
    if (r->search.esitoState == "1") return 1;
    if (r->search.esitoState == "2") return 2;
    return 0;
}

const char* corvano_result_esito_text(const corvano_result* r) { return r ? r->search.esito.c_str() : kEmpty; }
// Any state other than "1", including an absent one, exposes the error fields. A success always
// reports code 0 and message "".
int corvano_result_error_code(const corvano_result* r) {
    return r && r->search.esitoState != "1" ? static_cast<int>(r->search.errorCode) : 0;
}
const char* corvano_result_error_message(const corvano_result* r) {
    return r && r->search.esitoState != "1" ? r->search.errorMessage.c_str() : kEmpty;
}
// The document is handed out only for a success; every other state gives "".
const char* corvano_result_document(const corvano_result* r) {
    return r && r->search.esitoState == "1" ? r->search.document.c_str() : kEmpty;
}
const char* corvano_result_xml(const corvano_result* r) { return r ? r->search.ricercaXml.c_str() : kEmpty; }

// Each length uses the same condition as its text getter, so a pointer and its length always
// describe the same string.
size_t corvano_result_list_len(const corvano_result* r) { return r ? r->search.list.size() : 0; }
size_t corvano_result_id_len(const corvano_result* r) { return r ? r->search.id.size() : 0; }
size_t corvano_result_state_len(const corvano_result* r) { return r ? r->search.state.size() : 0; }
size_t corvano_result_kind_len(const corvano_result* r) { return r ? r->search.kind.size() : 0; }
size_t corvano_result_field_len(const corvano_result* r, const char* name) {
    return r && name ? r->search.Field(name).size() : 0;
}
size_t corvano_result_esito_text_len(const corvano_result* r) { return r ? r->search.esito.size() : 0; }
size_t corvano_result_error_message_len(const corvano_result* r) {
    return r && r->search.esitoState != "1" ? r->search.errorMessage.size() : 0;
}
size_t corvano_result_document_len(const corvano_result* r) {
    return r && r->search.esitoState == "1" ? r->search.document.size() : 0;
}
size_t corvano_result_xml_len(const corvano_result* r) { return r ? r->search.ricercaXml.size() : 0; }

}  // extern "C"
