#include "gateway/registry/soap_transport.h"

#include <curl/curl.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

#include "gateway/registry/search_interrupted.h"
#include "gateway/registry/soap_fault.h"
#include "platform/liveness.h"

namespace corvano {

namespace {

void InitCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The answer being read, never past its limit.
struct BoundedBody {
    std::string* body;
    size_t limite;
    bool superato = false;
};

size_t AppendResponse(char* data, size_t size, size_t count, void* user) {
    BoundedBody& corpo = *static_cast<BoundedBody*>(user);
    const size_t n = size * count;
    if (n > corpo.limite - corpo.body->size()) {
        corpo.body->append(data, corpo.limite - corpo.body->size());
        corpo.superato = true;
        return 0;  // aborts the transfer
    }
    corpo.body->append(data, n);
    return n;
}

// libcurl's progress callback: non-zero abandons the transfer.
int AskAbandon(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& abbandona = *static_cast<const std::function<bool()>*>(user);
    return abbandona() ? 1 : 0;
}

std::string LimitText(size_t limite) {
    std::string testo = std::to_string(limite) + " byte";
    if (limite % (size_t{1} << 20) == 0) testo += " (" + std::to_string(limite >> 20) + " MiB)";
    else if (limite % (size_t{1} << 10) == 0) testo += " (" + std::to_string(limite >> 10) + " KiB)";
    return testo;
}

// The libcurl results that say the registry (or the proxy before it) could
// not be reached: no name, no connection, a connection reset or closed
// without an answer or in the middle of one, a time-out. A TLS handshake counts only when the
// connection was reset under it; a certificate that fails verification is
// an answer.
bool UnreachableResult(CURLcode code, long osErrno) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return true;
        case CURLE_SSL_CONNECT_ERROR:
            return osErrno == ECONNRESET || osErrno == EPIPE;
        default:
            return false;
    }
}

template <typename T>
void SetCurlOption(CURL* curl, CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(curl, option, value);
    if (code != CURLE_OK)
        throw HttpTransportError(std::string("Impostazione del trasporto HTTP fallita: ") +
                             curl_easy_strerror(code));
}

}  // namespace

SoapTransport::SoapTransport(ProxySettings proxy, RegistrySettings impostazioni)
    : proxy_(std::move(proxy)), impostazioni_(std::move(impostazioni)) {
    InitCurl();
}

HttpResponse SoapTransport::Send(const RegistryAddress& indirizzo, std::string envelope) {
    if (Abbandona && Abbandona()) throw SearchInterrupted("chiamata al registro non iniziata per l'arresto del servizio");
    if (PrimaDellInvio) PrimaDellInvio(envelope);

    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl) throw HttpTransportError("Trasporto HTTP non disponibile");
    CURL* c = curl.get();

    char errore[CURL_ERROR_SIZE] = {};
    HttpResponse risposta;

    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    for (const char* header : {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"\"", "Expect:"}) {
        curl_slist* extended = curl_slist_append(headers.get(), header);
        if (!extended) throw HttpTransportError("Memoria insufficiente per le intestazioni HTTP");
        headers.release();
        headers.reset(extended);
    }

    SetCurlOption(c, CURLOPT_ERRORBUFFER, errore);
    SetCurlOption(c, CURLOPT_NOSIGNAL, 1L);
    SetCurlOption(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // The parsed address that was checked is the one libcurl connects to (and
    // asks a proxy for): libcurl never reads the client's text again.
    SetCurlOption(c, CURLOPT_CURLU, indirizzo.Handle());
    SetCurlOption(c, CURLOPT_POST, 1L);
    SetCurlOption(c, CURLOPT_POSTFIELDS, envelope.data());
    SetCurlOption(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
    SetCurlOption(c, CURLOPT_HTTPHEADER, headers.get());
    // The whole limit is reserved at once: its pages are only used as the
    // answer arrives, and the buffer never moves (no second copy while growing).
    const size_t limite = impostazioni_.DimensioneMassimaRisposta;
    risposta.body.reserve(limite);
    BoundedBody corpo{&risposta.body, limite};
    SetCurlOption(c, CURLOPT_WRITEFUNCTION, &AppendResponse);
    SetCurlOption(c, CURLOPT_WRITEDATA, &corpo);
    SetCurlOption(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limite));
    SetCurlOption(c, CURLOPT_CONNECTTIMEOUT, impostazioni_.TimeoutConnessione);
    SetCurlOption(c, CURLOPT_TIMEOUT, impostazioni_.TimeoutChiamata);
    SetCurlOption(c, CURLOPT_SSL_VERIFYPEER, 1L);
    SetCurlOption(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!impostazioni_.CAFile.empty()) {
        // Only the named file is trusted: libcurl's built-in certificate
        // directory (Debian's is /etc/ssl/certs) is cleared with it, or every
        // authority of the system store would still be trusted beside the file.
        SetCurlOption(c, CURLOPT_CAINFO, impostazioni_.CAFile.c_str());
        SetCurlOption(c, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }

    const std::string proxy = ProxyPerSchema(proxy_.proxyServer, indirizzo.Scheme());
    const std::string noProxy = NoProxyPerHost(proxy_.proxyByPass, indirizzo.Host());
    if (!proxy.empty()) {
        SetCurlOption(c, CURLOPT_PROXY, proxy.c_str());
        SetCurlOption(c, CURLOPT_NOPROXY, noProxy.c_str());
    }

    if (Abbandona) {
        SetCurlOption(c, CURLOPT_XFERINFOFUNCTION, &AskAbandon);
        SetCurlOption(c, CURLOPT_XFERINFODATA, static_cast<void*>(&Abbandona));
        SetCurlOption(c, CURLOPT_NOPROGRESS, 0L);
    }

    CURLcode esito;
    {
        // The call is bounded by its time-out: the watchdog lets it be.
        const BoundedStep step(std::chrono::seconds(impostazioni_.TimeoutChiamata + 10));
        esito = curl_easy_perform(c);
    }
    if (esito == CURLE_ABORTED_BY_CALLBACK && Abbandona)
        throw SearchInterrupted("chiamata al registro abbandonata per l'arresto del servizio");
    if (corpo.superato || esito == CURLE_FILESIZE_EXCEEDED) {
        if (DopoLaRicezione) DopoLaRicezione(risposta.body);
        risposta.body = std::string();
        throw HttpTransportError("Risposta del servizio troppo lunga: interrotta al limite di " + LimitText(limite) +
                             " (DimensioneMassimaRisposta)");
    }
    if (esito != CURLE_OK) {
        std::string messaggio = std::string("Errore HTTP (") + std::to_string(static_cast<int>(esito)) +
                                "): " + curl_easy_strerror(esito);
        if (errore[0] != '\0') messaggio += std::string(" - ") + errore;
        long osErrno = 0;
        curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
        throw HttpTransportError(messaggio, UnreachableResult(esito, osErrno) ? HttpTransportError::Reach::Unreachable
                                                                              : HttpTransportError::Reach::Answered);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &risposta.status);
    char* contentType = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType != nullptr)
        risposta.contentType = contentType;
    if (DopoLaRicezione) DopoLaRicezione(risposta.body);
    return risposta;
}

}  // namespace corvano
