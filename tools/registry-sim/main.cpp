// registry-sim: a stand-in for the registry's SOAP services (see registry_sim.h).
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "registry_sim.h"

namespace {

// Printed as is by --help; it describes the options parsed in main and the rule syntax read by
// ParseFaultRule.
constexpr const char* kHelp = R"(Uso: registry-sim [opzioni]

Simula i servizi SOAP del registro su 127.0.0.1 (HTTP e HTTPS), sotto
qualsiasi percorso base: una POST il cui percorso termina con il nome di un
servizio (es. .../dettaglioTargaProva/) riceve la risposta di quel servizio.

Opzioni:
  --port N            porta HTTP (0: una libera, predefinito; -1: niente HTTP)
  --https-port N      porta HTTPS con certificato autofirmato creato all'avvio
                      (0: una libera; predefinito: niente HTTPS)
  --cert-dir DIR      dove scrivere registry-sim.crt e registry-sim.key
                      (predefinito: una cartella temporanea)
  --responses DIR     cartella delle risposte: SERVIZIO.xml, SERVIZIO.TARGA.xml,
                      SERVIZIO.errore.xml, SERVIZIO.fault.xml; FILE.content-type,
                      se c'è, è l'intestazione Content-Type della risposta FILE
                      (TARGA: targa, telaio, patente, cognome, denominazione o
                      nuova password della richiesta)
  --account U:P       utenza accettata (ripetibile); senza utenze ogni utente
                      è accettato
  --accounts FILE     file di utenze, una "utente:password" per riga
  --faults FILE       regole di guasto, rilette a ogni richiesta
  --record DIR        scrive ogni richiesta ricevuta in DIR, un file ciascuna
                      numerato in ordine di arrivo (000001.req, ...): il
                      percorso, la SOAPAction, una riga vuota, il corpo
  --fault REGOLA      una regola di guasto (ripetibile), es.
                      --fault "plate=XX000XX errorlist 123 Targa non presente"
  --help              questo testo

Regole di guasto: SELETTORE AZIONE [ARGOMENTI]
  SELETTORE  *  |  plate=TARGA  |  account=UTENTE  |  service=SERVIZIO
  AZIONE     errorlist [CODICE [DESCRIZIONE]]   lista errori del registro
             fault [CODICE [FAULTSTRING]]       fault SOAP (HTTP 500)
             http500                            HTTP 500 senza fault
             http STATO                         quello stato HTTP (502, 503, 504...)
             delay MILLISECONDI                 ritardo, poi le regole seguenti
             malformed                          XML non valido
             reset                              connessione interrotta
             endless [BYTE]                     risposta ben formata di circa BYTE
                                                byte (suffissi K, M, G) inviata a
                                                pezzi; senza BYTE non finisce mai

All'avvio stampa le porte in ascolto; termina con SIGTERM o SIGINT.
)";

// Splits at the first colon, so the password may contain colons; no colon or an empty user is
// refused, an empty password is allowed, and a repeated user keeps the last password given.
bool AddAccount(corvano::sim::RegistrySimOptions& options, const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    options.accounts[text.substr(0, colon)] = text.substr(colon + 1);
    return true;
}

// Every usage or start-up error goes through here and gives exit status 2.
int Fail(const std::string& message) {
    std::cerr << "registry-sim: " << message << "\n(registry-sim --help per l'uso)" << std::endl;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    corvano::sim::RegistrySimOptions options;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Every option but --help takes the next argument as its value, so an option at the end is an
    // error and ++i skips the value.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help is recognised only in an option position, not when it is the value of another
        // option.
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (i + 1 >= args.size()) return Fail("manca il valore di " + arg);
        const std::string value = args[++i];
        // std::stoi and ParseFaultRule throw on bad values; the catch below reports the option,
        // its value and the reason.
        try {
            // Port values are stored as given; Start gives them meaning (0 a free port, negative
            // no server).
            if (arg == "--port") options.httpPort = std::stoi(value);
            else if (arg == "--https-port") options.httpsPort = std::stoi(value);
            else if (arg == "--cert-dir") options.certDir = value;
            else if (arg == "--responses") options.responsesDir = value;
            else if (arg == "--faults") options.faultsFile = value;
            else if (arg == "--record") options.recordDir = value;
            else if (arg == "--account") {
                if (!AddAccount(options, value)) return Fail("utenza non valida \"" + value + "\" (utente:password)");
            } else if (arg == "--accounts") {
                std::ifstream in(value);
                if (!in) return Fail("file di utenze non leggibile: " + value);
                std::string line;
                for (int n = 1; std::getline(in, line); ++n) {
                    // Dropping a trailing CR lets files with CRLF line endings work; blank and "#"
                    // lines are skipped.
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (line.empty() || line[0] == '#') continue;
                    if (!AddAccount(options, line)) return Fail(value + ", riga " + std::to_string(n) + ": utenza non valida");
                }
            } else if (arg == "--fault") {
                // A blank or comment-only rule parses to nothing and is refused here instead of
                // being silently dropped.
                auto rule = corvano::sim::ParseFaultRule(value);
                if (!rule) return Fail("regola di guasto vuota");
                options.faultRules.push_back(*rule);
            } else {
                return Fail("opzione sconosciuta " + arg);
            }
        } catch (const std::exception& e) {
            return Fail(arg + " " + value + ": " + e.what());
        }
    }
    // The responses folder is the only required option.
    if (options.responsesDir.empty()) return Fail("manca --responses DIR");

    // Signals are taken by sigwait below, never by the server threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocking before Start creates the server threads means they inherit the mask, so SIGTERM and
    // SIGINT stay pending for sigwait instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a socket the client has closed would otherwise raise SIGPIPE and end the process.
    signal(SIGPIPE, SIG_IGN);

    corvano::sim::RegistrySim sim(options);
    try {
        sim.Start();
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    // Ports are printed after Start, when port 0 has become the real bound port; "pronto", flushed
    // by std::endl, tells a caller the servers accept connections.
    if (sim.HttpPort() >= 0) std::cout << "http http://127.0.0.1:" << sim.HttpPort() << "/\n";
    if (sim.HttpsPort() >= 0)
        std::cout << "https https://127.0.0.1:" << sim.HttpsPort() << "/ " << sim.CertificateFile().string() << "\n";
    std::cout << "pronto" << std::endl;

    int signalNumber = 0;
    // Blocks until one of the two signals arrives, then stops the servers and joins their threads
    // before exiting with 0.
    sigwait(&stopSignals, &signalNumber);
    sim.Stop();
    std::cout << "registry-sim: fermato" << std::endl;
    return 0;
}
