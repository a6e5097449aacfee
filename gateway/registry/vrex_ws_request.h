#pragma once
// TVrexWsRequest: the gateway's client of the registry's SOAP services. The
// search step creates one object per attempt (CreaRichiestaWs), calls one
// search operation on it, reads the TRisultatoVrexWs and frees it.
//
// Every search operation runs the call skeleton ExecuteCall: it marks the
// search in progress, builds the service address, builds the request, posts
// it with the WS-Security head (PreparaInvio), keeps the answer
// (RegistraRisposta), turns a response into the result document and the
// registry's error list into the error fields, and classifies failures:
// a SOAP fault (its faultcode as a number, 0 when not numeric, and its
// faultstring), -2 for the HTTP transport, -3 for anything else. An
// operation says only what is its own (which operation, how its input is
// filled, how its result is made); OperationCall sets up the rest.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mutex.h"
#include "gateway/contracts/message.h"
#include "gateway/contracts/service_contract.h"
#include "gateway/documents/ricerche_binding.h"
#include "gateway/registry/risultato_vrex_ws.h"
#include "gateway/registry/registry_settings.h"
#include "gateway/registry/search_operations.h"
#include "gateway/registry/service_addresses.h"
#include "gateway/registry/soap_transport.h"

namespace corvano {

class TVrexWsRequest : public SearchOperations {
public:
    // Reads "ProxySettings.xml" and the transport settings of
    // "VrexWsService.ini" beside the executable; throws when either is there
    // but cannot be read.
    explicit TVrexWsRequest(bool logAbilitato);
    ~TVrexWsRequest();
    TVrexWsRequest(const TVrexWsRequest&) = delete;
    TVrexWsRequest& operator=(const TVrexWsRequest&) = delete;

    bool LogAbilitato;
    std::string Utente;
    std::string PasswordUtente;
    std::string UrlWebService;
    std::string UrlWebServiceCambioPassword;
    std::string UtenteCisco;
    std::string PasswordCisco;
    std::string NomeConnessione;
    bool Pdf = false;
    // The last answer received, decoded (UTF-8, see registry_answer.h), as
    // lines each ended by CR LF; empty when the answer could not be decoded.
    std::string RispostaGrezza;
    // The form of the re-serialized result documents ("FormaRisultato" of the ini).
    FormaRisultato Form = FormaRisultato::Utf8;

    // ---- Search operations (one file each group: search_*.cpp) ----
    // Vehicle details by plate or chassis, test plates.
    void RicercaAutoveicolo(const std::string& tipo, const std::string& targa, TRisultatoVrexWs& risultato,
                            const std::string& telaio) override;
    void RicercaMotoveicolo(const std::string& targa, const std::string& telaio,
                            TRisultatoVrexWs& risultato) override;
    void RicercaCiclomotore(const std::string& targa, TRisultatoVrexWs& risultato) override;
    void RicercaRimorchio(const std::string& targa, const std::string& telaio, TRisultatoVrexWs& risultato) override;
    void RicercaTargaProva(const std::string& targa, const std::string& tipo, TRisultatoVrexWs& risultato) override;
    // Driving licence.
    void RicercaPatente(const std::string& numero, bool anteprima, TRisultatoVrexWs& risultato) override;
    // Persons and companies.
    void RicercaPersonaFisica(const std::string& cognome, const std::string& nome, TRisultatoVrexWs& risultato,
                              const std::string& dataNascita, const std::string& statoEsteroNascita,
                              const std::string& provinciaNascita, const std::string& comuneNascita) override;
    void RicercaPersonaGiuridica(const std::string& denominazione, const std::string& origineSede,
                                 TRisultatoVrexWs& risultato, const std::string& progressivoSinonimia,
                                 const std::string& codiceSinonimia, const std::string& provinciaSede,
                                 const std::string& comuneSede) override;
    // Insurance coverage.
    void VerificaAssicurazione(const std::string& tipo, const std::string& targa, TRisultatoVrexWs& risultato,
                               const std::string& dataRiferimento) override;
    void VerificaAssicurazioneRevisione(const std::string& tipo, const std::string& targa,
                                        TRisultatoVrexWs& risultato, const std::string& dataRiferimento) override;
    void VerificaAssicurazioneDatiAnagrafici(const std::string& tipo, const std::string& targa,
                                             TRisultatoVrexWs& risultato,
                                             const std::string& dataRiferimento) override;
    // Foreign vehicles.
    void RicercaVeicoloEstero(const std::string& stato, const std::string& targa, TRisultatoVrexWs& risultato,
                              const std::string& chiaveTraduzione, const std::string& dataRiferimento,
                              const std::string& tipoInfrazione) override;
    // Password changes.
    void CambiaPassword(const std::string& nuovaPassword, const std::string& confermaPassword,
                        TRisultatoVrexWs& risultato) override;
    void CambiaPasswordVpn(const std::string& nomeConnessione, const std::string& utenteCisco,
                           TRisultatoVrexWs& risultato, const std::string& confermaPasswordVpn,
                           const std::string& nuovaPasswordVpn) override;

    // ---- The call skeleton ----
    struct CallState {
        const RegistryOperation* operazione = nullptr;
        // Builds the request object (step 5). Its errors leave the operation,
        // unless richiestaNellaGestioneErrori is set (then they give -3).
        std::function<contracts::Message(const contracts::ServiceContract&)> richiesta;
        // Sets Risultato from the response (step 7), before the error list is read.
        std::function<void(contracts::Message& risposta, TRisultatoVrexWs& risultato)> risultato;
        bool leggiErrori = true;
        bool richiestaNellaGestioneErrori = false;
        // Whether the service's stop abandons the call in progress: false
        // for a call that changes something at the registry.
        bool abbandonabile = true;
    };
    void WatchStop(const std::atomic<bool>& stop) override { arresto_ = &stop; }

    // Runs one call. Each object can make one call: its transport is used up.
    // An abandonable call cut short by the stop throws SearchInterrupted.
    void ExecuteCall(const CallState& chiamata, TRisultatoVrexWs& risultato);

    // Fills an operation's own part of its request object.
    using RequestInput = std::function<void(contracts::Message& richiesta)>;
    // What a request holds besides the operation's own input. `login` is sent
    // empty (the credentials travel in the WS-Security head); `pdf` is the
    // search's Pdf switch, read when the request is built.
    enum class RequestFrame {
        LoginAndPdf,  // the searches and the insurance checks
        LoginOnly,    // the cross-border service has no pdf switch
        Bare,         // the security service's password change: neither
    };
    // The call of the operation named `nome` (a row of kOperations): a new
    // request object in `cornice`, filled by `input`; the result is the
    // response re-serialized under the operation's response element, and the
    // registry's error list is read. An operation whose result is made
    // otherwise replaces `risultato` before ExecuteCall.
    CallState OperationCall(std::string_view nome, RequestInput input,
                            RequestFrame cornice = RequestFrame::LoginAndPdf);

    // Sets g_SearchInProgress under the object's lock.
    void SetSearchInProgress(bool inCorso);

    // ---- Transport hooks ----
    // Replaces the envelope's head with the WS-Security head, writes the text
    // to "request.xml" beside the executable (readable by its owner only) and
    // makes it the text sent: file and request hold the same bytes.
    void PreparaInvio(std::string& envelope);
    // Writes the answer's bytes to "soap_response.xml" (readable by its owner
    // only). RispostaGrezza is set once the answer is decoded.
    void RegistraRisposta(const std::string& risposta);

    // The result XML of a response object under `elemento` (UTF-8, no line breaks).
    static std::string RispostaInXml(const contracts::Message& risposta, std::string_view elemento);
    // The re-serialized result document of a response, in the object's Forma.
    std::string ReserializedResult(const contracts::Message& risposta, std::string_view elemento) const;
    // Writes `testo` followed by CR LF as the whole file. `riservato` makes
    // the file readable and writable by its owner only.
    static void SalvaTesto(std::string_view testo, const std::filesystem::path& file,
                           bool riservato = false);

private:
    void Log(std::string_view messaggio) const;
    std::string BaseOf(const RegistryOperation& operazione) const;

    Mutex lock_;  // around the change of g_SearchInProgress
    std::unique_ptr<SoapTransport> transport_;
    std::vector<std::string> indirizziAmmessi_;  // IndirizziRegistroAmmessi; empty: every address
    const std::atomic<bool>* arresto_ = nullptr;  // the service's stop request (WatchStop)
};

// A request object for one attempt at `ricerca`: the log switch, the seven
// `Credenziali` texts, and Pdf when the `Pdf` element is "TRUE" in any case.
std::unique_ptr<TVrexWsRequest> CreaRichiestaWs(bool logAbilitato, const TXMLRicercaType& ricerca);

// Reads the registry's error list `errore` of a response: none gives
// Successo true; otherwise Successo false, CodiceErrore the first entry's
// first `codiceErrore` as a decimal integer (0 when empty or not a number)
// and szErrore its first `descrizioneErrore`.
void ReadRegistryErrors(const contracts::Message& risposta, TRisultatoVrexWs& risultato);

}  // namespace corvano
