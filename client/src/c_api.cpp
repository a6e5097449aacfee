// The C interface: every entry point catches everything and answers with a
// status code; strings handed out live in the handle they came from.
#include <cstring>
#include <memory>
#include <new>

#include "client/include/corvano_client.h"
#include "client/src/search_builder.h"
#include "client/src/session.h"
#include "common/text_encoding.h"

struct corvano_client {
    std::unique_ptr<corvano::client::Session> session;
    std::map<std::string, std::string> credentials;
    int code = CORVANO_OK;
    std::string message;
    std::string id;  // the last SEND's identifier
};

struct corvano_request {
    std::vector<corvano::client::BuiltSearch> searches;
    std::string message;
};

struct corvano_result {
    corvano::client::SearchResult search;
    mutable std::string field;  // the last field asked for
};

namespace {

using corvano::client::ClientError;

constexpr int kDefaultPort = 1518;
constexpr int kDefaultConnectTimeoutMs = 10000;
constexpr int kDefaultReadTimeoutMs = 40000;

const char* const kEmpty = "";

int Remember(corvano_client* c, int code, std::string message) {
    c->code = code;
    c->message = code == CORVANO_OK ? std::string() : std::move(message);
    return code;
}

// Runs body, turning every exception into the handle's code and message.
template <typename Body>
int Guard(corvano_client* c, Body&& body) {
    if (c == nullptr) return CORVANO_EMISUSE;
    try {
        return Remember(c, body(), "");
    } catch (const ClientError& e) {
        return Remember(c, e.code, e.message);
    } catch (const corvano::client::BuildError& e) {
        return Remember(c, CORVANO_EMISUSE, e.message);
    } catch (const std::bad_alloc&) {
        return Remember(c, CORVANO_ENOMEM, "out of memory");
    } catch (const std::exception& e) {
        return Remember(c, CORVANO_EINTERNAL, e.what());
    } catch (...) {
        return Remember(c, CORVANO_EINTERNAL, "unexpected failure");
    }
}

int Misuse(corvano_client* c, const char* what) { return Remember(c, CORVANO_EMISUSE, what); }

std::string CheckedId(const char* id) {
    if (id == nullptr || *id == '\0') throw corvano::client::BuildError{"no request identifier"};
    corvano::client::CheckXmlText("the identifier", id);
    return corvano::Utf8ToWin1252(id);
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

int corvano_open(const char* host, int port, int connect_timeout_ms, int read_timeout_ms, corvano_client** out) {
    if (out == nullptr) return CORVANO_EMISUSE;
    *out = nullptr;
    corvano_client* c = new (std::nothrow) corvano_client;
    if (c == nullptr) return CORVANO_ENOMEM;
    *out = c;
    if (host == nullptr || *host == '\0') return Misuse(c, "no host");
    if (port < 0 || port > 65535) return Misuse(c, "the port is not 0..65535");
    if (connect_timeout_ms < 0 || read_timeout_ms < 0) return Misuse(c, "a negative time-out");
    return Guard(c, [&] {
        c->session = std::make_unique<corvano::client::Session>(
            host, static_cast<uint16_t>(port == 0 ? kDefaultPort : port),
            std::chrono::milliseconds(connect_timeout_ms == 0 ? kDefaultConnectTimeoutMs : connect_timeout_ms),
            std::chrono::milliseconds(read_timeout_ms == 0 ? kDefaultReadTimeoutMs : read_timeout_ms));
        c->session->Connect();
        return CORVANO_OK;
    });
}

void corvano_close(corvano_client* client) { delete client; }

int corvano_errcode(corvano_client* client) { return client == nullptr ? CORVANO_EMISUSE : client->code; }

const char* corvano_errmsg(corvano_client* client) {
    if (client == nullptr) return "no handle";
    return client->code == CORVANO_OK ? "no error" : client->message.c_str();
}

int corvano_set_credential(corvano_client* client, const char* name, const char* value) {
    return Guard(client, [&] {
        if (name == nullptr || !corvano::client::IsCredentialName(name))
            throw corvano::client::BuildError{std::string("not a member of Credenziali: ") + (name ? name : "NULL")};
        const std::string v = value != nullptr ? value : "";
        corvano::client::CheckXmlText(name, v);
        client->credentials[name] = v;
        return CORVANO_OK;
    });
}

int corvano_test(corvano_client* client) {
    return Guard(client, [&] {
        if (!client->session) return Misuse(client, "the handle was not opened");
        client->session->Test();
        return CORVANO_OK;
    });
}

int corvano_send_bytes(corvano_client* client, const char* bytes, size_t length, const char** id) {
    if (id != nullptr) *id = kEmpty;
    return Guard(client, [&] {
        if (!client->session) return Misuse(client, "the handle was not opened");
        if (bytes == nullptr || length == 0) return Misuse(client, "no document");
        client->id = client->session->Send(std::string_view(bytes, length));
        if (id != nullptr) *id = client->id.c_str();
        return CORVANO_OK;
    });
}

int corvano_send_document(corvano_client* client, const char* xml, const char** id) {
    if (id != nullptr) *id = kEmpty;
    if (client == nullptr) return CORVANO_EMISUSE;
    if (xml == nullptr || *xml == '\0') return Misuse(client, "no document");
    int rc = Guard(client, [&] {
        corvano::client::CheckXmlText("the document", xml);
        return CORVANO_OK;
    });
    if (rc != CORVANO_OK) return rc;
    const std::string bytes = corvano::Utf8ToWin1252(xml, corvano::Unmappable::CharRef);
    return corvano_send_bytes(client, bytes.data(), bytes.size(), id);
}

int corvano_request_new(corvano_request** out) {
    if (out == nullptr) return CORVANO_EMISUSE;
    *out = new (std::nothrow) corvano_request;
    return *out == nullptr ? CORVANO_ENOMEM : CORVANO_OK;
}

void corvano_request_free(corvano_request* request) { delete request; }

int corvano_request_add(corvano_request* request, int list, int kind, const char* const* fields) {
    if (request == nullptr) return CORVANO_EMISUSE;
    try {
        std::vector<std::pair<std::string, std::string>> named;
        for (std::size_t i = 0; fields != nullptr && fields[i] != nullptr; i += 2) {
            if (fields[i + 1] == nullptr) {
                request->message = std::string("field ") + fields[i] + " has no value";
                return CORVANO_EMISUSE;
            }
            named.emplace_back(fields[i], fields[i + 1]);
        }
        request->searches.push_back(corvano::client::MakeSearch(list, kind, named));
        request->message.clear();
        return CORVANO_OK;
    } catch (const corvano::client::BuildError& e) {
        request->message = e.message;
        return CORVANO_EMISUSE;
    } catch (const std::bad_alloc&) {
        request->message = "out of memory";
        return CORVANO_ENOMEM;
    } catch (...) {
        request->message = "unexpected failure";
        return CORVANO_EINTERNAL;
    }
}

const char* corvano_request_errmsg(corvano_request* request) {
    if (request == nullptr) return "no handle";
    return request->message.empty() ? "no error" : request->message.c_str();
}

int corvano_send_request(corvano_client* client, const corvano_request* request, const char** id) {
    if (id != nullptr) *id = kEmpty;
    if (client == nullptr) return CORVANO_EMISUSE;
    if (request == nullptr || request->searches.empty()) return Misuse(client, "no search to send");
    std::string bytes;
    const int rc = Guard(client, [&] {
        bytes = corvano::Utf8ToWin1252(
            corvano::client::BuildDocument(request->searches, client->credentials, corvano::client::TodayText()),
            corvano::Unmappable::CharRef);
        return CORVANO_OK;
    });
    if (rc != CORVANO_OK) return rc;
    return corvano_send_bytes(client, bytes.data(), bytes.size(), id);
}

int corvano_check(corvano_client* client, const char* id, int* outcome) {
    if (outcome != nullptr) *outcome = 0;
    return Guard(client, [&] {
        if (!client->session) return Misuse(client, "the handle was not opened");
        const int o = client->session->Check(CheckedId(id));
        if (outcome != nullptr) *outcome = o;
        return CORVANO_OK;
    });
}

int corvano_get(corvano_client* client, const char* id, int* outcome, corvano_result** result) {
    if (outcome != nullptr) *outcome = 0;
    if (result != nullptr) *result = nullptr;
    return Guard(client, [&] {
        if (!client->session) return Misuse(client, "the handle was not opened");
        if (result == nullptr) return Misuse(client, "no place for the result");
        auto r = std::make_unique<corvano_result>();
        const int o = client->session->Get(CheckedId(id), r->search);
        if (outcome != nullptr) *outcome = o;
        if (o == CORVANO_READY) *result = r.release();
        return CORVANO_OK;
    });
}

int corvano_delete(corvano_client* client, const char* id) {
    return Guard(client, [&] {
        if (!client->session) return Misuse(client, "the handle was not opened");
        client->session->Delete(CheckedId(id));
        return CORVANO_OK;
    });
}

int corvano_wait_next(corvano_client* client, const char* id, int poll_ms, int deadline_ms, int* outcome,
                      corvano_result** result) {
    if (outcome != nullptr) *outcome = 0;
    if (result != nullptr) *result = nullptr;
    return Guard(client, [&] {
        if (!client->session) return Misuse(client, "the handle was not opened");
        if (result == nullptr) return Misuse(client, "no place for the result");
        if (poll_ms < 0 || deadline_ms < 0) return Misuse(client, "a negative poll interval or deadline");
        auto r = std::make_unique<corvano_result>();
        int o = 0;
        const int rc = client->session->WaitNext(CheckedId(id), std::chrono::milliseconds(poll_ms),
                                                 std::chrono::milliseconds(deadline_ms), o, r->search);
        if (outcome != nullptr) *outcome = o;
        if (rc == CORVANO_EDEADLINE)
            return Remember(client, rc, "the deadline passed with searches of " + std::string(id) + " pending");
        if (o == CORVANO_READY) *result = r.release();
        return CORVANO_OK;
    });
}

void corvano_result_free(corvano_result* result) { delete result; }

const char* corvano_result_list(const corvano_result* r) { return r ? r->search.list.c_str() : kEmpty; }
const char* corvano_result_id(const corvano_result* r) { return r ? r->search.id.c_str() : kEmpty; }
const char* corvano_result_state(const corvano_result* r) { return r ? r->search.state.c_str() : kEmpty; }
const char* corvano_result_kind(const corvano_result* r) { return r ? r->search.kind.c_str() : kEmpty; }

const char* corvano_result_field(const corvano_result* r, const char* name) {
    if (r == nullptr || name == nullptr) return kEmpty;
    try {
        r->field = r->search.Field(name);
        return r->field.c_str();
    } catch (...) {
        return kEmpty;
    }
}

int corvano_result_esito_state(const corvano_result* r) {
    if (r == nullptr) return 0;
    if (r->search.esitoState == "1") return 1;
    if (r->search.esitoState == "2") return 2;
    return 0;
}

const char* corvano_result_esito_text(const corvano_result* r) { return r ? r->search.esito.c_str() : kEmpty; }
int corvano_result_error_code(const corvano_result* r) {
    return r && r->search.esitoState != "1" ? static_cast<int>(r->search.errorCode) : 0;
}
const char* corvano_result_error_message(const corvano_result* r) {
    return r && r->search.esitoState != "1" ? r->search.errorMessage.c_str() : kEmpty;
}
const char* corvano_result_document(const corvano_result* r) {
    return r && r->search.esitoState == "1" ? r->search.document.c_str() : kEmpty;
}
const char* corvano_result_xml(const corvano_result* r) { return r ? r->search.ricercaXml.c_str() : kEmpty; }

}  // extern "C"
