/*
 * This is a test double for the registry search calls. Factory hands out FakeOperations objects,
 * and each one forwards every SearchOperations call to Record on the shared FakeRegistry. Record
 * checks the name against the search kinds, logs "Name(arg|arg)", counts calls per operation, and
 * runs the responder with that 1-based count to fill the result. One mutex guards the log, counts,
 * object total and responder; the responder is copied under the lock and run after it is released.
 * By default every call succeeds with "<ok/>".
 */
#include "tests/core/fake_registry.h"

#include <gtest/gtest.h>

#include "gateway/core/search_kinds.h"

namespace corvano::test {
namespace {

class FakeOperations : public SearchOperations {
public:
    // Holds a reference, so the FakeRegistry must outlive every object Factory returned.
    explicit FakeOperations(FakeRegistry& registry) : r_(registry) {}
    using S = const std::string&;
    void RicercaAutoveicolo(S tipo, S targa, TRisultatoVrexWs& res, S telaio) override {
        // Arguments are logged in parameter order, with the result parameter left out.
        r_.Record("RicercaAutoveicolo", {tipo, targa, telaio}, res);
    }
    void RicercaMotoveicolo(S targa, S telaio, TRisultatoVrexWs& res) override {
        r_.Record("RicercaMotoveicolo", {targa, telaio}, res);
    }
    void RicercaCiclomotore(S targa, TRisultatoVrexWs& res) override { r_.Record("RicercaCiclomotore", {targa}, res); }
    void RicercaRimorchio(S targa, S telaio, TRisultatoVrexWs& res) override {
        r_.Record("RicercaRimorchio", {targa, telaio}, res);
    }
    void RicercaTargaProva(S targa, S tipo, TRisultatoVrexWs& res) override {
        r_.Record("RicercaTargaProva", {targa, tipo}, res);
    }
    void RicercaPatente(S numero, bool anteprima, TRisultatoVrexWs& res) override {
        // The flag is logged as "true" or "false".
        r_.Record("RicercaPatente", {numero, anteprima ? "true" : "false"}, res);
    }
    void RicercaPersonaFisica(S cognome, S nome, TRisultatoVrexWs& res, S data, S estero, S provincia,
                              S comune) override {
        r_.Record("RicercaPersonaFisica", {cognome, nome, data, estero, provincia, comune}, res);
    }
    void RicercaPersonaGiuridica(S denominazione, S origine, TRisultatoVrexWs& res, S progressivo, S codice,
                                 S provincia, S comune) override {
        r_.Record("RicercaPersonaGiuridica", {denominazione, origine, progressivo, codice, provincia, comune}, res);
    }
    void VerificaAssicurazione(S tipo, S targa, TRisultatoVrexWs& res, S data) override {
        r_.Record("VerificaAssicurazione", {tipo, targa, data}, res);
    }
    void VerificaAssicurazioneRevisione(S tipo, S targa, TRisultatoVrexWs& res, S data) override {
        r_.Record("VerificaAssicurazioneRevisione", {tipo, targa, data}, res);
    }
    void VerificaAssicurazioneDatiAnagrafici(S tipo, S targa, TRisultatoVrexWs& res, S data) override {
        r_.Record("VerificaAssicurazioneDatiAnagrafici", {tipo, targa, data}, res);
    }
    void RicercaVeicoloEstero(S stato, S targa, TRisultatoVrexWs& res, S chiave, S data, S infrazione) override {
        r_.Record("RicercaVeicoloEstero", {stato, targa, chiave, data, infrazione}, res);
    }
    void CambiaPassword(S nuova, S conferma, TRisultatoVrexWs& res) override {
        r_.Record("CambiaPassword", {nuova, conferma}, res);
    }
    void CambiaPasswordVpn(S connessione, S utente, TRisultatoVrexWs& res, S conferma, S nuova) override {
        r_.Record("CambiaPasswordVpn", {connessione, utente, conferma, nuova}, res);
    }

private:
    FakeRegistry& r_;
};

}  // namespace

FakeRegistry::FakeRegistry() {
    responder_ = [](const std::string&, int, TRisultatoVrexWs& result) {
        result.Successo = true;
        result.Risultato = "<ok/>";
    };
}

void FakeRegistry::SetResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

MakeRequestFn FakeRegistry::Factory() {
    // The request and flag are ignored; each call counts one more object and returns a fresh
    // FakeOperations.
    return [this](const TXMLRicercaType&, bool) -> std::unique_ptr<SearchOperations> {
        std::lock_guard lock(mutex_);
        ++objects_;
        return std::make_unique<FakeOperations>(*this);
    };
}

std::vector<std::string> FakeRegistry::Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

int FakeRegistry::Objects() {
    std::lock_guard lock(mutex_);
    return objects_;
}

// Calls from any thread are logged in the order they take the lock.
void FakeRegistry::Record(const std::string& operation, const std::vector<std::string>& args,
                          TRisultatoVrexWs& result) {
    // An operation the search step calls must be one its kind lists.
    EXPECT_TRUE(IsSearchOperation(operation)) << operation << " is called by no row of the search kinds";
    Responder responder;
    int call = 0;
    {
        std::lock_guard lock(mutex_);
        std::string text = operation + "(";
        // Arguments are joined with "|", so RicercaMotoveicolo("AB", "") logs
        // "RicercaMotoveicolo(AB|)".
        for (std::size_t i = 0; i < args.size(); ++i) text += (i ? "|" : "") + args[i];
        calls_.push_back(text + ")");
        // A linear search bumps this operation's count; a second RicercaPatente call gets call =
        // 2.
        for (auto& [name, n] : counts_)
            if (name == operation) call = ++n;
        // The first call of an operation adds its entry with count 1.
        if (call == 0) counts_.emplace_back(operation, call = 1);
        // The responder is copied so that it runs without the lock held, and a concurrent
        // SetResponder cannot replace it mid-call.
        responder = responder_;
    }
    responder(operation, call, result);
}

}  // namespace corvano::test
