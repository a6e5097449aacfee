// The search step: run one queued search to its end, with its attempts, and
// record the outcome in its `Esito`.
#include <algorithm>
#include <exception>

#include "common/daily_log.h"
#include "common/text_encoding.h"
#include "gateway/core/attempts.h"
#include "gateway/core/my_service_thread.h"
#include "gateway/registry/result_documents.h"

namespace corvano {
namespace {

// The per-kind texts of the daily log around the attempts.
struct KindTexts {
    std::string before;
    std::string summary;
    std::string after;
};

}  // namespace

void TMyServiceThread2::Elaborazione(TXMLRicercaType entry) {
    Log("Inizio di Elaborazione");
    {
        QueueLock lock(*m_currentQueue);
        MutexLock doc(m_documentLock);
        entry.set_stato("2");
    }
    Log("Dopo UnlockList");

    TRisultatoVrexWs risultato;
    std::string summary;
    TXMLEsitoType esito = entry.Esito();
    try {
        const std::string tipo = entry.TipoRicerca().tipo();
        const TXMLTargaType targa = entry.Targa();
        const std::string numero = targa.numero();

        // Runs the attempts of a search: attempt n + 1 only while the last one failed.
        auto attempts = [&](int n, const auto& operation, bool szErroreOnFailure) {
            for (int attempt = 1; attempt <= std::max(1, n); ++attempt) {
                if (attempt > 1 && risultato.Successo) break;
                Log("Tentativo " + std::to_string(attempt));
                {
                    const std::unique_ptr<TSearchOperations> request = m_creaRichiestaWs(entry, m_log);
                    operation(*request);
                }
                std::string line = "Tentativo " + std::to_string(attempt) + " risultato : ";
                if (szErroreOnFailure)
                    line += risultato.Successo ? Win1252ToUtf8(risultato.Risultato) : risultato.szErrore;
                else
                    line += Win1252ToUtf8(risultato.Risultato);
                Log(line);
            }
        };

        if (tipo == "T") {
            if (!numero.empty()) {
                Log("Inizio ricerca di " + numero + " numero tentativi " + std::to_string(g_NumeroTentativi.load()));
                if (g_NumeroTentativi > 10) g_NumeroTentativi = 10;
                const int n = g_NumeroTentativi;
                Log("Inizio ricerca di " + numero + " numero tentativi " + std::to_string(n));
                for (int attempt = 1; attempt <= std::max(1, n); ++attempt) {
                    if (attempt > 1 && risultato.Successo) break;
                    Log("Tentativo " + std::to_string(attempt));
                    {
                        const std::unique_ptr<TSearchOperations> request = m_creaRichiestaWs(entry, m_log);
                        const std::string tipoTarga = targa.tipo(), statoTarga = targa.stato();
                        if (targa.isTargaProva() == "TRUE") {
                            summary = "Ricerca in banca dati di Targa di prova di " + tipoTarga + " " + numero + ": ";
                            request->RicercaTargaProva(numero, tipoTarga, risultato);
                        } else if (!statoTarga.empty() && statoTarga != "I") {
                            summary = "Ricerca in banca dati di Targa estera stato " + statoTarga + " " + numero + ": ";
                            request->RicercaVeicoloEstero(statoTarga, numero, risultato, entry.GoogleTranslateApiKey(),
                                                          entry.DataRiferimento(), entry.TipoInfrazioneEstero());
                        } else {
                            summary = "Ricerca in banca dati di " + tipoTarga + " " + numero + ": ";
                            if (tipoTarga == "A")
                                request->RicercaAutoveicolo("A", numero, risultato, "");
                            else if (tipoTarga == "M")
                                request->RicercaMotoveicolo(numero, "", risultato);
                            else if (tipoTarga == "C")
                                request->RicercaCiclomotore(numero, risultato);
                            else if (tipoTarga == "R")
                                request->RicercaRimorchio(numero, "", risultato);
                            else if (tipoTarga == "T")
                                request->RicercaPatente(numero, entry.AnteprimaPatente() == "TRUE", risultato);
                        }
                    }
                    Log("Tentativo " + std::to_string(attempt) + " risultato : " +
                        (risultato.Successo ? std::string("VISURA OK") : Win1252ToUtf8(risultato.Risultato)));
                }
                Log("Fine ricerca anagrafica fisica");
            }
        } else if (tipo == "L") {
            const TXMLTelaioType telaio = entry.Telaio();
            const std::string tipoTelaio = telaio.tipo(), numeroTelaio = telaio.numero();
            if (!numeroTelaio.empty()) {
                Log("Inizio ricerca di " + tipoTelaio + " " + numeroTelaio);
                summary = "Ricerca di " + tipoTelaio + " " + numeroTelaio + ": ";
                attempts(g_NumeroTentativi, [&](TSearchOperations& request) {
                    if (tipoTelaio == "A")
                        request.RicercaAutoveicolo("A", "", risultato, numeroTelaio);
                    else if (tipoTelaio == "M")
                        request.RicercaMotoveicolo("", numeroTelaio, risultato);
                    else if (tipoTelaio == "R")
                        request.RicercaRimorchio("", numeroTelaio, risultato);
                }, false);
                Log("Fine ricerca anagrafica fisica");
            }
        } else if (tipo == "F") {
            const TXMLAnagraficaFisicaType pf = entry.AnagraficaFisica();
            if (!pf.Cognome().empty() && !pf.Nome().empty()) {
                Log("Inizio ricerca anagrafica fisica di " + pf.Cognome() + " " + pf.Nome());
                summary = "Ricerca anagrafica fisica di " + pf.Cognome() + " " + pf.Nome();
                attempts(g_NumeroTentativi, [&](TSearchOperations& request) {
                    request.RicercaPersonaFisica(pf.Cognome(), pf.Nome(), risultato, pf.DataNascita(),
                                                 pf.SiglaStatoEsteroNascita(), pf.SiglaProvinciaNascita(),
                                                 pf.ComuneNascita());
                }, false);
                Log("Fine ricerca anagrafica fisica");
            }
        } else if (tipo == "G") {
            const TXMLAnagraficaGiuridicaType pg = entry.AnagraficaGiuridica();
            if (!pg.Denominazione().empty()) {
                Log("Inizio ricerca anagrafica giuridica di " + pg.Denominazione());
                summary = "Ricerca anagrafica giuridica di " + pg.Denominazione();
                attempts(g_NumeroTentativi, [&](TSearchOperations& request) {
                    request.RicercaPersonaGiuridica(pg.Denominazione(), pg.OrigineSede(), risultato,
                                                    pg.ProgressivoSinonimia(), pg.CodiceSinonimia(),
                                                    pg.SiglaProvinciaSede(), pg.ComuneSede());
                }, false);
                Log("Fine ricerca verifica anagrafica giuridica");
            }
        } else if (tipo == "A" || tipo == "R" || tipo == "D") {
            const std::string tipoTarga = targa.tipo(), dataRiferimento = entry.DataRiferimento();
            KindTexts texts;
            if (tipo == "A")
                texts = {"Inizio ricerca verifica copertura assicurativa di " + numero,
                         "Ricerca verifica assicurativa di " + numero, "Fine ricerca verifica copertura assicurativa"};
            else if (tipo == "R")
                texts = {"Inizio ricerca verifica copertura assicurativa con revisione di " + numero,
                         "Ricerca verifica assicurativa di " + numero,
                         "Fine ricerca verifica copertura assicurativa con revisione"};
            else
                texts = {"Inizio ricerca verifica copertura assicurativa con dati anagraficidi " + numero,
                         "Ricerca verifica assicurativa dati anagrafici di " + numero,
                         "Fine ricerca verifica copertura assicurativa con dati anagrafici"};
            Log(texts.before);
            summary = texts.summary;
            attempts(g_NumeroTentativi, [&](TSearchOperations& request) {
                if (tipo == "A")
                    request.VerificaAssicurazione(tipoTarga, numero, risultato, dataRiferimento);
                else if (tipo == "R")
                    request.VerificaAssicurazioneRevisione(tipoTarga, numero, risultato, dataRiferimento);
                else
                    request.VerificaAssicurazioneDatiAnagrafici(tipoTarga, numero, risultato, dataRiferimento);
            }, tipo == "D");
            Log(texts.after);
        } else {
            TXMLCambioPasswordType cambio = entry.CambioPassword();
            TXMLCambioPasswordVpnType cambioVpn = entry.CambioPasswordVpn();
            TXMLCredenzialiType credenziali = entry.Credenziali();
            if (!cambio.nuovaPassword().empty()) {
                summary = "Cambio password ";
                const std::unique_ptr<TSearchOperations> request = m_creaRichiestaWs(entry, m_log);
                request->CambiaPassword(cambio.nuovaPassword(), cambio.confermaPassword(), risultato);
                if (risultato.Successo) AggiornaPasswordCoda(credenziali.Utente(), cambio.nuovaPassword());
            } else if (!cambioVpn.nuovaPasswordVpn().empty()) {
                summary = "Cambio password Vpn";
                const std::unique_ptr<TSearchOperations> request = m_creaRichiestaWs(entry, m_log);
                request->CambiaPasswordVpn(credenziali.NomeConnessione(), credenziali.UtenteCisco(), risultato,
                                           cambioVpn.confermaPasswordVpn(), cambioVpn.nuovaPasswordVpn());
                if (risultato.Successo)
                    AggiornaPasswordVpnCoda(credenziali.UtenteCisco(), cambioVpn.nuovaPasswordVpn());
            }
        }

        Log("Prima della gestione del risultato");
        if (risultato.Successo && !risultato.Risultato.empty()) {
            summary += " : Ok";
            MutexLock doc(m_documentLock);
            entry.set_stato("1");
            esito.set_stato("1");
            esito.set_Text(TestoEsitoRisultato(risultato.Risultato));
        } else {
            Log("Risultato false");
            EsitoFallito(entry, risultato, "");
            summary += " : Errore " + esito.Text();
        }

        // The new passwords leave the search when it is completed (CompletaRichiesta).
    } catch (const std::exception& e) {
        Log("Eccezione");
        summary += std::string(" : Eccezione : ") + e.what();
        {
            MutexLock doc(m_documentLock);
            esito.set_stato("2");
            esito.set_Text(e.what());
        }
        Log(std::string("Eccezione occorsa in Elaborazione - fase di esecuzione richiesta web service : ") + e.what());
    }

    try {
        Log(summary);
        if (entry.stato() != "0") {
            CompletaRichiesta(entry, "NEW : Elaborazione - ");
            Log("Fine fase di elaborazione" + entry.id() + " targa " + entry.Targa().numero());
        }
    } catch (const std::exception& e) {
        {
            MutexLock doc(m_documentLock);
            esito.set_Text(e.what());
            esito.set_stato("2");
        }
        Log(std::string("Eccezione occorsa in Elaborazione : ") + e.what());
    }
}

}  // namespace corvano
