/*
 * Runs one SOAP call to the registry per object and turns its outcome into a TRisultatoVrexWs.
 * OperationCall packs an operation's request builder and result reader into a CallState;
 * ExecuteCall then marks the search in progress, checks the address against the allowed list, and
 * posts through the SoapTransport whose hooks, PreparaInvio and RegistraRisposta, rewrite the
 * envelope and keep disk copies of both sides. The answer is decoded, parsed and checked for a
 * fault before the HTTP status and the registry's error list are read. The transport is released
 * when the call ends, so a second ExecuteCall on the same object fails.
 */
#include "gateway/registry/vrex_ws_request.h"

#include <strings.h>

#include <system_error>

#include <pugixml.hpp>

#include "common/daily_log.h"
#include "common/value_helpers.h"
#include "gateway/contracts/type_registry.h"
#include "gateway/contracts/xml_reader.h"
#include "gateway/contracts/xml_writer.h"
#include "gateway/registry/proxy_settings.h"
#include "gateway/registry/registry_address.h"
#include "gateway/registry/registry_answer.h"
#include "gateway/registry/registry_call_timer.h"
#include "gateway/registry/registry_settings.h"
#include "gateway/registry/result_documents.h"
#include "gateway/registry/search_in_progress.h"
#include "gateway/registry/search_interrupted.h"
#include "gateway/registry/soap_envelope.h"
#include "gateway/registry/soap_fault.h"
#include "gateway/registry/ws_security_header.h"
#include "platform/executable_dir.h"
#include "platform/file_writing.h"

namespace corvano {

namespace {

// Both exchange files are written beside the executable and overwritten on every call.
constexpr const char* kRequestFile = "request.xml";
constexpr const char* kResponseFile = "soap_response.xml";

// The bytes as text lines, each ended by CR LF (a line ends at CR LF, LF or CR).
std::string CrLfLines(std::string_view bytes) {
    // Each line break may become CR LF, so the buffer gets room for one extra byte per 32 input
    // bytes plus two; append still grows it if that is not enough.
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 32 + 2);
    size_t start = 0;
    // Example: "a\rb\r\nc" gives "a\r\nb\r\nc\r\n". A final line break adds no empty line ("a\n"
    // gives "a\r\n"), "\n\n" keeps one empty line, and empty input gives empty output.
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        out.append(bytes.substr(start, end - start));
        out += "\r\n";
        // A CR directly followed by LF is one line end, so the LF is skipped rather than read as a
        // second, empty line.
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return out;
}

// The failed step in the words of the log line ("Apertura di request.xml: ...").
const char* FailedStepWords(FileWriteFailure::Step step) {
    switch (step) {
        case FileWriteFailure::Step::Open: return "Apertura di ";
        case FileWriteFailure::Step::Narrow: return "Permessi di ";
        case FileWriteFailure::Step::Write: return "Scrittura di ";
        case FileWriteFailure::Step::Close: return "Chiusura di ";
    }
    // Reached only for a step value outside the four named ones.
    return "Scrittura di ";
}

// A reserved file holds credentials or personal data: the service's user only.
void WriteExchangeFile(std::string_view bytes, const std::filesystem::path& file, bool riservato) {
    // WriteWholeFile reports a failure instead of throwing; it is turned into a system_error
    // naming the step and the path, which the hooks catch and log.
    if (const auto failure = WriteWholeFile(file, bytes, riservato ? 0600 : 0644))
        throw std::system_error(failure->error, FailedStepWords(failure->step) + file.string());
}

// Releases the transport and clears the search flag when a call ends, however it ends.
class CallEnd {
public:
    // The function runs from the destructor, so it also runs while an exception, including a
    // rethrown SearchInterrupted, leaves ExecuteCall.
    CallEnd(std::function<void()> fine) : fine_(std::move(fine)) {}
    ~CallEnd() { fine_(); }
    CallEnd(const CallEnd&) = delete;
    CallEnd& operator=(const CallEnd&) = delete;

private:
    std::function<void()> fine_;
};

}  // namespace

// The allowed addresses and Form are copied out before the settings are moved into the transport.
// The hooks capture this, and the transport they sit in is owned by this object.
TVrexWsRequest::TVrexWsRequest(bool logAbilitato) : LogAbilitato(logAbilitato) {
    ProxySettings proxy = ReadProxySettings(ExecutableDir());
    RegistrySettings impostazioni = ReadRegistrySettings();
    indirizziAmmessi_ = impostazioni.IndirizziAmmessi;
    Form = impostazioni.Form;
    transport_ = std::make_unique<SoapTransport>(std::move(proxy), std::move(impostazioni));
    transport_->PrimaDellInvio = [this](std::string& envelope) { PreparaInvio(envelope); };
    transport_->DopoLaRicezione = [this](const std::string& risposta) { RegistraRisposta(risposta); };
}

TVrexWsRequest::~TVrexWsRequest() = default;

void TVrexWsRequest::Log(std::string_view messaggio) const { LogLine(LogAbilitato, messaggio); }

void TVrexWsRequest::SetSearchInProgress(bool inCorso) {
    // Only the write of the flag is under the lock; logStato in ExecuteCall reads it without the
    // lock.
    MutexLock guard(lock_);
    g_SearchInProgress = inCorso;
}

std::string TVrexWsRequest::BaseOf(const RegistryOperation& operazione) const {
    return operazione.base == AddressBase::UrlWebServiceCambioPassword ? UrlWebServiceCambioPassword
                                                                          : UrlWebService;
}

// Failures inside the try end up in the result and the log. Only SearchInterrupted, and
// request-building errors when richiestaNellaGestioneErrori is false, leave this method.
void TVrexWsRequest::ExecuteCall(const CallState& chiamata, TRisultatoVrexWs& risultato) {
    const RegistryOperation& operazione = *chiamata.operazione;
    const auto logStato = [&] {
        if (operazione.logStatoRicerca)
            Log(std::string("g_SearchInProgress vale ") + (g_SearchInProgress ? "-1" : "0"));
    };

    // Built first, so it spans the whole call; each failure branch below closes it with its own
    // outcome.
    RegistryCallTimer timer(operazione.segmento, risultato);
    SetSearchInProgress(true);
    logStato();
    // Declared right after the flag is set, so the flag is cleared and the transport freed on
    // every exit. Freeing the transport is what makes the check on transport_ throw for a later
    // call.
    CallEnd fine([&] {
        transport_.reset();
        SetSearchInProgress(false);
        logStato();
    });

    const std::string indirizzo = ServiceUrl(BaseOf(operazione), operazione);
    // Set before anything can fail; SetError or ReadRegistryErrors changes them afterwards.
    risultato.Successo = true;
    risultato.RegistroIrraggiungibile = false;
    const contracts::ServiceContract& contratto =
        contracts::ContractTables().Contract(operazione.segmento);

    std::unique_ptr<contracts::Message> richiesta;
    const auto costruisci = [&] {
        richiesta = std::make_unique<contracts::Message>(chiamata.richiesta(contratto));
    };
    // Built here, outside the try, its exceptions escape ExecuteCall instead of becoming code -3.
    if (!chiamata.richiestaNellaGestioneErrori) costruisci();

    try {
        if (chiamata.richiestaNellaGestioneErrori) costruisci();
        if (!transport_) throw std::logic_error("Trasporto HTTP già usato da una chiamata precedente");
        // The addresses come with the client's search: only the registry's own
        // are called, and only as libcurl reads them (registry_address.h).
        const RegistryAddress ammesso = AllowedRegistryAddress(indirizziAmmessi_, indirizzo);
        // The lambda holds its own copy of the pointer, so it does not read this object's members
        // while the transport polls it.
        if (arresto_ && chiamata.abbandonabile)
            transport_->Abbandona = [arresto = arresto_] { return arresto->load(); };
        HttpResponse http = transport_->Send(ammesso, WriteSoapEnvelope(contratto, *richiesta));
        // Reading the answer is bounded by its size; the stop is seen between its steps.
        const auto stopBetweenSteps = [&] {
            if (arresto_ && chiamata.abbandonabile && arresto_->load())
                throw SearchInterrupted("lettura della risposta interrotta per l'arresto del servizio");
        };

        // Every answer is decoded and checked here, before anything reads it.
        // An answer that is not XML counts as what its HTTP status says.
        std::string testo;
        std::string nonValida;
        try {
            // A decoding error is kept, not thrown, so the HTTP status check below can still
            // decide how the failure is classified.
            testo = DecodeAnswer(std::move(http.body), http.contentType).testo;
        } catch (const InvalidAnswerError& errore) {
            nonValida = errore.what();
        }
        stopBetweenSteps();
        pugi::xml_document documento;
        if (nonValida.empty()) {
            // Copied before parsing, because load_buffer_inplace parses inside the buffer of testo
            // and changes its bytes. It is set here, after Send, since RegistraRisposta cleared it
            // during the transfer.
            RispostaGrezza = CrLfLines(testo);
            stopBetweenSteps();
            const pugi::xml_parse_result letto =
                documento.load_buffer_inplace(testo.data(), testo.size(), pugi::parse_default, pugi::encoding_utf8);
            if (!letto) {
                nonValida = std::string("Risposta del servizio non valida: ") + letto.description() +
                            " (posizione " + std::to_string(letto.offset) + ")";
            } else {
                // A fault is checked before the status, so a SOAP fault carried by a non-200
                // answer is reported as an ESoapFault, not as an HTTP error.
                ThrowIfFault(documento);
            }
        }
        // Any status other than 200 fails the call even when the body parsed;
        // UnreachableHttpStatus decides whether the registry counts as unreachable.
        if (http.status != 200) {
            throw HttpTransportError(
                "Errore HTTP: il servizio ha risposto con lo stato " + std::to_string(http.status),
                UnreachableHttpStatus(http.status) ? HttpTransportError::Reach::Unreachable
                                                   : HttpTransportError::Reach::Answered);
        }
        // Thrown only once the status is 200: a body that is not XML is then the error reported.
        if (!nonValida.empty()) throw InvalidAnswerError(nonValida);
        stopBetweenSteps();
        contracts::Message risposta = contracts::ReadResponse(documento, contratto);
        stopBetweenSteps();
        if (chiamata.risultato) chiamata.risultato(risposta, risultato);
        stopBetweenSteps();
        if (chiamata.leggiErrori) ReadRegistryErrors(risposta, risultato);
    } catch (const SearchInterrupted& interrotta) {
        Log(std::string(operazione.etichetta) + " : " + interrotta.what());
        throw;
    } catch (const ESoapFault& fault) {
        // A refusal of this client's password or input says nothing of the registry's health.
        timer.Ended(IsClientFault(fault.FaultCode()) ? RegistryOutcome::ClientError : RegistryOutcome::Fault);
        // The faultcode becomes the error code and the faultstring, taken from the fault XML, the
        // error text.
        risultato.SetError(FaultCodeOf(fault.FaultCode()), EstraiFaultString(fault.FaultXml()));
        Log(std::string(operazione.etichetta) + " : Eccezione occorsa durante la ricerca : " + fault.what());
    } catch (const HttpTransportError& errore) {
        timer.Ended(RegistryOutcome::Transport);
        // The transport's reachability verdict is passed on to RegistroIrraggiungibile through
        // SetError.
        risultato.SetError(kTransportFailureCode, errore.what(), errore.Unreachable());
        Log(std::string(operazione.etichetta) + " : Eccezione occorsa durante la ricerca : " + errore.what());
    } catch (const std::exception& errore) {
        timer.Ended(RegistryOutcome::Other);
        risultato.SetError(kGenericFailureCode, errore.what());
        Log(std::string(operazione.etichetta) + " : Eccezione occorsa durante la ricerca : " + errore.what());
    }
}

// The request lambda captures this, so Pdf is read when ExecuteCall builds the request, not when
// the CallState is made. The result lambda keeps a reference to the operation row returned by
// OperationNamed.
TVrexWsRequest::CallState TVrexWsRequest::OperationCall(std::string_view nome, RequestInput input,
                                                        RequestFrame cornice) {
    const RegistryOperation& operazione = OperationNamed(nome);
    CallState chiamata;
    chiamata.operazione = &operazione;
    chiamata.richiesta = [this, input = std::move(input), cornice](const contracts::ServiceContract& contratto) {
        contracts::Message richiesta = contratto.NewRequest();
        // login is added empty, before the operation's own input, for every frame except Bare.
        if (cornice != RequestFrame::Bare) richiesta.Child("login");
        input(richiesta);
        if (cornice == RequestFrame::LoginAndPdf) richiesta.SetBool("pdf", Pdf);
        return richiesta;
    };
    chiamata.risultato = [this, &operazione](contracts::Message& risposta, TRisultatoVrexWs& r) {
        r.Risultato = ReserializedResult(risposta, operazione.elementoRisposta());
    };
    return chiamata;
}

// The file receives testo plus CR LF through SalvaTesto, and the envelope becomes the same text
// plus CR LF, so the sent bytes and request.xml match.
void TVrexWsRequest::PreparaInvio(std::string& envelope) {
    const std::string testo = ReplaceWsSecurityHeader(envelope, Utente, PasswordUtente);
    // The copies on disk are for diagnosis: a full disk loses them, not the call.
    try {
        SalvaTesto(testo, ExecutableDir() / kRequestFile, true);
    } catch (const std::exception& e) {
        Log(std::string("Impossibile salvare la richiesta : ") + e.what());
    }
    envelope = testo + "\r\n";
}

void TVrexWsRequest::RegistraRisposta(const std::string& risposta) {
    // Owners' names, tax codes and birth data: readable by the owner only.
    try {
        // The raw bytes are written as received, without the CR LF that SalvaTesto appends to the
        // request copy.
        WriteExchangeFile(risposta, ExecutableDir() / kResponseFile, true);
    } catch (const std::exception& e) {
        Log(std::string("Impossibile salvare la risposta : ") + e.what());
    }
    // Cleared so that an answer that fails to decode leaves RispostaGrezza empty; ExecuteCall sets
    // it again only after decoding succeeds.
    RispostaGrezza.clear();
}

std::string TVrexWsRequest::RispostaInXml(const contracts::Message& risposta, std::string_view elemento) {
    return contracts::ResultElementText(risposta, elemento);
}

std::string TVrexWsRequest::ReserializedResult(const contracts::Message& risposta,
                                                    std::string_view elemento) const {
    return ReserializedDocument(RispostaInXml(risposta, elemento), Form);
}

void TVrexWsRequest::SalvaTesto(std::string_view testo, const std::filesystem::path& file, bool riservato) {
    // The text is copied so that CR LF can be appended before the whole file is written at once.
    std::string contenuto(testo);
    contenuto += "\r\n";
    WriteExchangeFile(contenuto, file, riservato);
}

std::unique_ptr<TVrexWsRequest> CreaRichiestaWs(bool logAbilitato, const TXMLRicercaType& ricerca) {
    auto richiesta = std::make_unique<TVrexWsRequest>(logAbilitato);
    const TXMLCredenzialiType credenziali = ricerca.Credenziali();
    richiesta->Utente = credenziali.Utente();
    richiesta->PasswordUtente = credenziali.PasswordUtente();
    richiesta->UtenteCisco = credenziali.UtenteCisco();
    richiesta->PasswordCisco = credenziali.PasswordCisco();
    richiesta->NomeConnessione = credenziali.NomeConnessione();
    richiesta->UrlWebService = credenziali.UrlWebService();
    richiesta->UrlWebServiceCambioPassword = credenziali.UrlWebServiceCambioPassword();
    // The comparison ignores case: "TRUE", "true" and "True" all turn Pdf on, and any other text,
    // the empty one included, turns it off.
    richiesta->Pdf = strcasecmp(ricerca.Pdf().c_str(), "TRUE") == 0;
    return richiesta;
}

// Returns the same object through the SearchOperations base; ownership passes to the caller.
std::unique_ptr<SearchOperations> CreateSearchOperations(const TXMLRicercaType& ricerca, bool log) {
    return CreaRichiestaWs(log, ricerca);
}

void ReadRegistryErrors(const contracts::Message& risposta, TRisultatoVrexWs& risultato) {
    const std::vector<const contracts::Message*> errori = risposta.Items("errore");
    // An empty list counts as success even if an earlier step had set an error.
    if (errori.empty()) {
        risultato.Successo = true;
        return;
    }
    const contracts::Message& primo = *errori.front();
    // A field absent from the entry's type gives empty text; a repeated field gives its first
    // text, or empty text when it has none.
    const auto primoTesto = [&](std::string_view campo) -> std::string {
        const contracts::FieldInfo* info = primo.Type().FindField(campo);
        if (info == nullptr) return {};
        if (!info->Repeated()) return primo.Get(campo);
        const std::vector<std::string> testi = primo.Texts(campo);
        return testi.empty() ? std::string() : testi.front();
    };
    // Only the first entry is reported; its code text is turned into an integer by StrToIntSicuro.
    risultato.SetError(StrToIntSicuro(primoTesto("codiceErrore")), primoTesto("descrizioneErrore"));
}

}  // namespace corvano
