#pragma once
// An isolated installation for the request store: a temporary directory as
// the executable's directory, the daily log switched on in it, and a second
// connection to look at the table the way a DBA would.
#include "common/daily_log.h"
#include "common/text_encoding.h"
#include "gateway/documents/ricerche_document.h"
#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"
#include "gateway/store/request_store.h"
#include "gateway/store/richieste_columns.h"
#include "platform/executable_dir.h"
#include "tests/support/older_richieste_table.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvano::test {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        OverrideExecutableDir(dir.path());
        SetDailyLogPrefix("vrex");
        ASSERT_TRUE(StartDailyLog(true, false));
        doc.NewRicerche(true);
    }
    void TearDown() override {
        store.reset();
        CloseDailyLog(true);
        OverrideExecutableDir({});
    }

    RequestStore& Store() {
        if (!store) store = std::make_unique<RequestStore>(mutex, true);
        return *store;
    }
    bool Connect() { return Store().CreaConnessioneDatabase("SYSDBA", "quillfern"); }

    std::string DailyLog() const { return Win1252ToUtf8(ReadFile(DailyLogPath())); }
    std::string ErrorLog() const { return Win1252ToUtf8(ReadFile(dir / "errori.log")); }

    FbConnectParams Dba() const { return {(dir / "richieste.fdb").string(), "SYSDBA", "quillfern", "UTF8"}; }

    // The first column of the first row of a query on a separate connection,
    // as text; "<none>" without rows, "<null>" for NULL.
    std::string Scalar(const std::string& sql, const std::vector<FbValue>& params = {}) const {
        FbAttachment att = FbAttachment::Attach(Dba());
        FbTransaction tra(att);
        FbStatement query(att, tra, sql);
        FbCursor rows = query.Open(tra, params);
        if (!rows.Fetch()) return "<none>";
        std::string column = "V";
        return rows.IsNull(column) ? "<null>" : rows.Text(column);
    }
    int Count(const std::string& where = "", const std::vector<FbValue>& params = {}) const {
        return std::stoi(Scalar("SELECT COUNT(*) AS V FROM richieste " + where, params));
    }
    void Sql(const std::string& sql) const {
        FbAttachment att = FbAttachment::Attach(Dba());
        FbTransaction tra(att);
        att.ExecuteImmediate(tra, sql);
        tra.Commit();
    }

    TXMLRicercaType NewRicerca() { return doc.GetRicerche().Fast().Add(); }
    // Records the outcome of the row `progressivo` of `id`, as the worker does.
    void Finish(std::string_view id, int64_t progressivo, std::string_view result, std::string_view esito,
                std::string_view stato) {
        RicercheDocument outcome;
        outcome.NewRicerche();
        auto r = outcome.GetRicerche().Fast().Add();
        r.set_id(id);
        r.set_stato(stato);
        r.Esito().set_stato(esito);
        r.Esito().set_Text(result);
        Store().UpdateRichiesta(r, progressivo);
    }

    TempDir dir;
    corvano::RecursiveMutex mutex;
    std::unique_ptr<RequestStore> store;
    RicercheDocument doc;
};

// A search with every stored member set to a distinct value.
inline void FillRicerca(TXMLRicercaType r) {
    r.set_DataRichiesta("05/03/2026");
    auto c = r.Credenziali();
    c.set_Utente("utente.vrex");
    c.set_PasswordUtente("pw'vrex");
    c.set_UtenteCisco("utente.cisco");
    c.set_PasswordCisco("pw-cisco");
    c.set_NomeConnessione("vpn.example");
    c.set_UrlWebService("https://ws.example/svc/");
    c.set_UrlWebServiceCambioPassword("https://ws.example/pwd/");
    r.TipoRicerca().set_tipo("F");
    auto t = r.Targa();
    t.set_tipo("A");
    t.set_numero("AB123CD");
    t.set_stato("D");
    t.set_isTargaProva("TRUE");
    auto pf = r.AnagraficaFisica();
    pf.set_Cognome("D'Angelo");
    pf.set_Nome("Nicolò");
    pf.set_ComuneNascita("Forlì");
    pf.set_SiglaProvinciaNascita("FC");
    pf.set_SiglaStatoEsteroNascita("Z112");
    pf.set_DataNascita("17/08/1971");
    auto pg = r.AnagraficaGiuridica();
    pg.set_Denominazione("L'Officina & Figli S.r.l.");
    pg.set_OrigineSede("I");
    pg.set_SiglaProvinciaSede("BO");
    pg.set_ComuneSede("Bologna");
    pg.set_CodiceSinonimia("SIN1");
    pg.set_ProgressivoSinonimia("7");
    r.set_DataRiferimento("31/12/2026");
    r.set_Pdf("True");
    r.set_TipoInfrazioneEstero("3");
    r.set_AnteprimaPatente("TRUE");
    auto tel = r.Telaio();
    tel.set_tipo("M");
    tel.set_numero("ZFA12345678901234");
    auto vrex = r.CambioPassword();
    vrex.set_nuovaPassword("nuova'vrex");
    vrex.set_confermaPassword("conferma-vrex");
    auto vpn = r.CambioPasswordVpn();
    vpn.set_nuovaPasswordVpn("nuova-cisco");
    vpn.set_confermaPasswordVpn("conferma-cisco");
    r.set_GoogleTranslateApiKey("gtk-key-1");
}

// A text of `n` characters of four UTF-8 bytes each (U+1D11E), the widest a
// client can send (as a character reference in its Windows-1252 document).
inline std::string WidestText(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "\xF0\x9D\x84\x9E";
    return text;
}

// Sets every client text column (the dates' texts included) of the search to
// the longest value its column accepts.
inline void FillLongest(TXMLRicercaType r) {
    for (const RichiesteColumn& column : RichiesteColumns())
        if (column.kind == RichiesteColumnKind::Text || column.kind == RichiesteColumnKind::DateText)
            column.write(r, WidestText(column.width));
}

}  // namespace corvano::test
