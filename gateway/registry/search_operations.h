#pragma once
// The registry operations the search step calls: one object per attempt of
// one search, made from the search's credentials and addresses. The registry
// client implements it; tests substitute their own.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "gateway/documents/ricerche_binding.h"
#include "gateway/registry/risultato_vrex_ws.h"

namespace corvano {

class SearchOperations {
public:
    virtual ~SearchOperations() = default;

    // The service's stop request, set while this object's call may run: a
    // read-only call in progress is then abandoned (SearchInterrupted); a
    // password change is let finish, since the registry may have applied it.
    virtual void WatchStop(const std::atomic<bool>& stop) { (void)stop; }

    virtual void RicercaAutoveicolo(const std::string& tipo, const std::string& targa, TRisultatoVrexWs& risultato,
                                    const std::string& telaio) = 0;
    virtual void RicercaMotoveicolo(const std::string& targa, const std::string& telaio,
                                    TRisultatoVrexWs& risultato) = 0;
    virtual void RicercaCiclomotore(const std::string& targa, TRisultatoVrexWs& risultato) = 0;
    virtual void RicercaRimorchio(const std::string& targa, const std::string& telaio,
                                  TRisultatoVrexWs& risultato) = 0;
    virtual void RicercaTargaProva(const std::string& targa, const std::string& tipo, TRisultatoVrexWs& risultato) = 0;
    virtual void RicercaPatente(const std::string& numero, bool anteprima, TRisultatoVrexWs& risultato) = 0;
    virtual void RicercaPersonaFisica(const std::string& cognome, const std::string& nome, TRisultatoVrexWs& risultato,
                                      const std::string& dataNascita, const std::string& statoEsteroNascita,
                                      const std::string& provinciaNascita, const std::string& comuneNascita) = 0;
    virtual void RicercaPersonaGiuridica(const std::string& denominazione, const std::string& origineSede,
                                         TRisultatoVrexWs& risultato, const std::string& progressivoSinonimia,
                                         const std::string& codiceSinonimia, const std::string& provinciaSede,
                                         const std::string& comuneSede) = 0;
    virtual void VerificaAssicurazione(const std::string& tipo, const std::string& targa, TRisultatoVrexWs& risultato,
                                       const std::string& dataRiferimento) = 0;
    virtual void VerificaAssicurazioneRevisione(const std::string& tipo, const std::string& targa,
                                                TRisultatoVrexWs& risultato, const std::string& dataRiferimento) = 0;
    virtual void VerificaAssicurazioneDatiAnagrafici(const std::string& tipo, const std::string& targa,
                                                     TRisultatoVrexWs& risultato,
                                                     const std::string& dataRiferimento) = 0;
    virtual void RicercaVeicoloEstero(const std::string& stato, const std::string& targa, TRisultatoVrexWs& risultato,
                                      const std::string& chiaveTraduzione, const std::string& dataRiferimento,
                                      const std::string& tipoInfrazione) = 0;
    virtual void CambiaPassword(const std::string& nuovaPassword, const std::string& confermaPassword,
                                TRisultatoVrexWs& risultato) = 0;
    virtual void CambiaPasswordVpn(const std::string& nomeConnessione, const std::string& utenteCisco,
                                   TRisultatoVrexWs& risultato, const std::string& confermaPasswordVpn,
                                   const std::string& nuovaPasswordVpn) = 0;
};

// Makes the request object of one attempt from the search's `Credenziali`
// and `Pdf`, carrying the worker's log switch.
using MakeRequestFn = std::function<std::unique_ptr<SearchOperations>(const TXMLRicercaType& ricerca, bool log)>;

// The registry client's request object (TVrexWsRequest) for one attempt.
std::unique_ptr<SearchOperations> CreateSearchOperations(const TXMLRicercaType& ricerca, bool log);

}  // namespace corvano
