// Reload at start: stored rows come back as `Ricerca` nodes in their lists.
#include "tests/store/store_fixture.h"

#include "common/reference_date.h"
#include "common/value_helpers.h"

#include <strings.h>

#include <map>
#include <sstream>
#include <tuple>

namespace corvano::test {
namespace {

// What the LoadRequests callback reported for one search, plus whether its node was already in the
// fast list when the callback ran.
struct Loaded {
    std::string id;
    char list;
    bool pending;
    bool inFastList;
};

class ReloadTest : public StoreTest {
protected:
    // Unindented serialization, so that two searches compare as plain strings.
    static std::string Xml(pugi::xml_node node) {
        std::ostringstream out;
        node.print(out, "", pugi::format_raw);
        return out.str();
    }
    // Runs LoadRequests into the given document and records every callback in order; inFastList
    // comes from a linear scan of Fast, comparing nodes by identity.
    std::vector<Loaded> Reload(RicercheDocument& into) {
        std::vector<Loaded> loaded;
        Store().LoadRequests(into.GetRicerche(), [&](TXMLRicercaType r, char list, bool pending) {
            bool inFast = false;
            auto fast = into.GetRicerche().Fast();
            for (size_t i = 0; i < fast.Count(); ++i) inFast = inFast || fast[i].node() == r.node();
            loaded.push_back({r.id(), list, pending, inFast});
        });
        return loaded;
    }
};

TEST_F(ReloadTest, PendingAndFinishedRowsComeBackInTheirQueuesInOrder) {
    ASSERT_TRUE(Connect());
    // Each row holds an id, a list letter and whether Finish gives it a result; fast and slow rows
    // are inserted interleaved.
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"fast-1", "F", false}, {"slow-1", "S", true}, {"fast-2", "F", true},
        {"slow-2", "S", false}, {"fast-3", "F", false},
    };
    for (const auto& [id, list, finished] : rows) {
        const int64_t progressivo = Store().InserisciRichiesta(NewRicerca(), list, id);
        // The checks below read stato 1 and Esito stato 2 back from these arguments.
        if (finished) Finish(id, progressivo, std::string("<![CDATA[7 - ") + id + "]]>", "2", "1");
    }
    // A restart: a new store on the same file.
    store.reset();
    ASSERT_TRUE(Connect());
    RicercheDocument server;
    server.NewRicerche();
    const auto loaded = Reload(server);

    ASSERT_EQ(loaded.size(), 5u);
    // Fast rows come first, then slow ones, each in insertion order; a row is pending only if it
    // was not finished, so fast-2 and slow-1 are not.
    const std::tuple<std::string, char, bool, bool> expected[] = {
        {"fast-1", 'F', true, true}, {"fast-2", 'F', false, true}, {"fast-3", 'F', true, true},
        {"slow-1", 'S', false, false}, {"slow-2", 'S', true, false},
    };
    for (size_t i = 0; i < loaded.size(); ++i) {
        const auto& [id, list, pending, inFast] = expected[i];
        EXPECT_EQ(loaded[i].id, id) << i;
        EXPECT_EQ(loaded[i].list, list) << id;
        EXPECT_EQ(loaded[i].pending, pending) << id;
        EXPECT_EQ(loaded[i].inFastList, inFast) << id;
    }
    EXPECT_EQ(server.GetRicerche().Fast().Count(), 3u);
    EXPECT_EQ(server.GetRicerche().Slow().Count(), 2u);

    // Fast()[1] is fast-2, the finished row; Slow()[1] is slow-2, still pending.
    auto finished = server.GetRicerche().Fast()[1];
    EXPECT_EQ(finished.stato(), "1");
    EXPECT_EQ(finished.Esito().stato(), "2");
    EXPECT_EQ(finished.Esito().Text(), "<![CDATA[7 - fast-2]]>");
    auto pending = server.GetRicerche().Slow()[1];
    EXPECT_EQ(pending.stato(), "0");
    EXPECT_EQ(pending.Esito().stato(), "0");
    // md5 comes back empty even though searches carry one.
    EXPECT_EQ(pending.md5(), "");  // never stored
    EXPECT_EQ(ErrorLog(), "");
}

// Rows are fetched on one thread and built into searches on another, in
// batches: far more rows than one batch still come back whole and in order.
TEST_F(ReloadTest, ManyRowsComeBackWholeAndInOrderAcrossBatches) {
    ASSERT_TRUE(Connect());
    constexpr int kRows = 1300;
    {
        // The rows go in through a DBA attachment, not through the store: every third row is slow
        // and every seventh has stato 1, so it is not pending.
        FbAttachment att = FbAttachment::Attach(Dba());
        FbTransaction tra(att);
        FbStatement insert(att, tra,
                           "INSERT INTO richieste (TipoRichiesta, IdRichiesta, Targa, Stato, Esito) "
                           "VALUES (?, ?, ?, ?, '0')");
        for (int i = 0; i < kRows; ++i) {
            const std::string id = "id-" + std::to_string(i);
            insert.Execute(tra, {std::string_view(i % 3 == 0 ? "S" : "F"), std::string_view(id),
                                 std::string_view("T" + std::to_string(i)), std::string_view(i % 7 == 0 ? "1" : "0")});
        }
        // Committed before the store is rebuilt, so that its new attachment sees the rows.
        tra.Commit();
        att.Detach();
    }
    store.reset();
    ASSERT_TRUE(Connect());
    RicercheDocument server;
    server.NewRicerche();
    std::vector<std::string> ids;
    Store().LoadRequests(server.GetRicerche(), [&](TXMLRicercaType r, char list, bool pending) {
        ids.push_back(r.id());
        // The number after "id-" recomputes what the row was given: for id-21, 21 % 3 == 0 gives
        // S, and 21 % 7 == 0 gives stato 1, so it is not pending.
        const int i = std::stoi(r.id().substr(3));
        EXPECT_EQ(list, i % 3 == 0 ? 'S' : 'F') << r.id();
        EXPECT_EQ(pending, i % 7 != 0) << r.id();
        EXPECT_EQ(r.Targa().numero(), "T" + std::to_string(i)) << r.id();
    });
    // The expected order is the fast ids ascending (id-1, id-2, id-4, ...), then the slow ones
    // (id-0, id-3, ...).
    std::vector<std::string> expected;
    for (const bool slow : {false, true})
        for (int i = 0; i < kRows; ++i)
            if ((i % 3 == 0) == slow) expected.push_back("id-" + std::to_string(i));
    EXPECT_EQ(ids, expected);
    // The two list sizes add up to kRows, so no row was dropped or added across batches.
    EXPECT_EQ(server.GetRicerche().Fast().Count() + server.GetRicerche().Slow().Count(), size_t{kRows});
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(ReloadTest, AReloadedSearchCarriesWhatWasStored) {
    ASSERT_TRUE(Connect());
    auto original = NewRicerca();
    FillRicerca(original);
    // md5 is set on the original but expected empty after the reload, as it is never stored.
    original.set_md5("ABCDEF");
    Store().InserisciRichiesta(original, "F", "{ID}");

    RicercheDocument server;
    server.NewRicerche();
    ASSERT_EQ(Reload(server).size(), 1u);
    auto r = server.GetRicerche().Fast()[0];

    // Each pair is a value read back and the value FillRicerca and the insert gave it, with
    // apostrophes, accents and an ampersand among them.
    const std::pair<std::string, std::string> fields[] = {
        {r.id(), "{ID}"},
        {r.stato(), "0"},
        {r.md5(), ""},
        {r.DataRichiesta(), "05/03/2026"},
        {r.Credenziali().Utente(), "utente.vrex"},
        {r.Credenziali().PasswordUtente(), "pw'vrex"},
        {r.Credenziali().UtenteCisco(), "utente.cisco"},
        {r.Credenziali().PasswordCisco(), "pw-cisco"},
        {r.Credenziali().NomeConnessione(), "vpn.example"},
        {r.Credenziali().UrlWebService(), "https://ws.example/svc/"},
        {r.Credenziali().UrlWebServiceCambioPassword(), "https://ws.example/pwd/"},
        {r.TipoRicerca().tipo(), "F"},
        {r.Targa().tipo(), "A"},
        {r.Targa().numero(), "AB123CD"},
        {r.Targa().stato(), "D"},
        {r.Targa().isTargaProva(), "TRUE"},
        {r.AnagraficaFisica().Cognome(), "D'Angelo"},
        {r.AnagraficaFisica().Nome(), "Nicolò"},
        {r.AnagraficaFisica().ComuneNascita(), "Forlì"},
        {r.AnagraficaFisica().SiglaProvinciaNascita(), "FC"},
        {r.AnagraficaFisica().SiglaStatoEsteroNascita(), "Z112"},
        {r.AnagraficaFisica().DataNascita(), "17/08/1971"},
        {r.AnagraficaGiuridica().Denominazione(), "L'Officina & Figli S.r.l."},
        {r.AnagraficaGiuridica().OrigineSede(), "I"},
        {r.AnagraficaGiuridica().SiglaProvinciaSede(), "BO"},
        {r.AnagraficaGiuridica().ComuneSede(), "Bologna"},
        {r.AnagraficaGiuridica().CodiceSinonimia(), "SIN1"},
        {r.AnagraficaGiuridica().ProgressivoSinonimia(), "7"},
        {r.DataRiferimento(), "31/12/2026"},
        {r.Pdf(), "true"},
        {r.TipoInfrazioneEstero(), "3"},
        {r.AnteprimaPatente(), "TRUE"},
        {r.Telaio().tipo(), "M"},
        {r.Telaio().numero(), "ZFA12345678901234"},
        {r.CambioPassword().nuovaPassword(), "nuova'vrex"},
        {r.CambioPassword().confermaPassword(), "conferma-vrex"},
        {r.CambioPasswordVpn().nuovaPasswordVpn(), "nuova-cisco"},
        {r.CambioPasswordVpn().confermaPasswordVpn(), "conferma-cisco"},
        {r.GoogleTranslateApiKey(), "gtk-key-1"},
        {r.Esito().stato(), "0"},
        {r.Esito().Text(), ""},
    };
    // The index in the message tells which pair differs.
    for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i].first, fields[i].second) << "field " << i;
}

// The reloaded searches start as copies of one template element made from the
// first row; each must still come out exactly as CaricaRichiesta builds it
// from its own row, whether the first row was fuller or sparser than it.
TEST_F(ReloadTest, EveryReloadedSearchIsTheXmlItsRowBuilds) {
    ASSERT_TRUE(Connect());
    auto full = NewRicerca();
    FillRicerca(full);  // a test plate, every field set
    auto sparse = NewRicerca();
    sparse.Targa().set_numero("ZZ999ZZ");
    // The sparse row is inserted first, so the template comes from a row lacking most fields, and
    // the full row after it must still gain them all.
    Store().InserisciRichiesta(sparse, "F", "sparse-first");
    Store().InserisciRichiesta(full, "F", "full");
    // The finished slow row carries a result with escaped markup, which must come back unchanged.
    Finish("sparse-finished", Store().InserisciRichiesta(sparse, "S", "sparse-finished"),
           "<risultato>uno &amp; due</risultato>", "1", "1");
    Store().InserisciRichiesta(full, "S", "full-slow");

    RicercheDocument server;
    server.NewRicerche();
    ASSERT_EQ(Reload(server).size(), 4u);
    std::vector<std::string> reloaded;
    // The reloaded XML is taken in list order: fast, then slow.
    for (RicercaListBinding list : {RicercaListBinding(server.GetRicerche().Fast()), RicercaListBinding(server.GetRicerche().Slow())})
        for (size_t i = 0; i < list.Count(); ++i) reloaded.push_back(Xml(list[i].node()));
    // Only the searches are left in the document: no template element.
    int topElements = 0;
    // Only element children of the document root are counted; the one expected is the Ricerche
    // element.
    for (pugi::xml_node n : server.GetRicerche().node().root().children())
        topElements += n.type() == pugi::node_element;
    EXPECT_EQ(topElements, 1);

    std::vector<std::string> built;
    {
        FbAttachment att = FbAttachment::Attach(Dba());
        FbTransaction tra(att);
        // Ordering by TipoRichiesta, then Progressivo, gives F before S in insertion order, the
        // same order as the Fast list followed by the Slow list.
        FbStatement query(att, tra, "select * from richieste order by TipoRichiesta, Progressivo");
        FbCursor rows = query.Open(tra);
        while (rows.Fetch()) {
            pugi::xml_document fresh;
            // Each row is built on its own, in a fresh document, as the reference the reloaded
            // copies must equal.
            RequestStore::CaricaRichiesta(rows, TXMLRicercaType(fresh.append_child("Ricerca")));
            built.push_back(Xml(fresh.first_child()));
        }
    }
    ASSERT_EQ(built.size(), 4u);
    EXPECT_EQ(reloaded, built);
    // built[1] is "full", whose test plate sets isTargaProva; built[0] is "sparse-first", which
    // must not have the attribute at all.
    EXPECT_NE(built[1].find("isTargaProva=\"TRUE\""), std::string::npos) << built[1];
    EXPECT_EQ(built[0].find("isTargaProva"), std::string::npos) << built[0];
}

// A client's text comes back as it was sent, blanks included: the registry
// gets the same values whether or not the gateway restarted in between.
TEST_F(ReloadTest, StoredTextComesBackAsSentNullDatesAreEmptyAndFlagsOff) {
    ASSERT_TRUE(Connect());
    auto r = NewRicerca();
    // Leading and trailing blanks, a tab and a newline must all survive the round trip.
    r.AnagraficaFisica().set_Cognome("  Rossi  ");
    r.Targa().set_numero(" AB123CD");
    r.TipoRicerca().set_tipo("T ");
    r.set_GoogleTranslateApiKey("\tchiave\n");
    r.set_DataRichiesta("");
    // "no" is not TRUE in any case, so Pdf reloads as "false".
    r.set_Pdf("no");
    Store().InserisciRichiesta(r, "S", "x");

    RicercheDocument server;
    server.NewRicerche();
    ASSERT_EQ(Reload(server).size(), 1u);
    auto back = server.GetRicerche().Slow()[0];
    EXPECT_EQ(back.AnagraficaFisica().Cognome(), "  Rossi  ");
    EXPECT_EQ(back.Targa().numero(), " AB123CD");
    EXPECT_EQ(back.TipoRicerca().tipo(), "T ");
    EXPECT_EQ(back.GoogleTranslateApiKey(), "\tchiave\n");
    EXPECT_EQ(back.DataRichiesta(), "");
    EXPECT_EQ(back.DataRiferimento(), "");
    EXPECT_EQ(back.AnagraficaFisica().DataNascita(), "");
    EXPECT_EQ(back.Pdf(), "false");
    EXPECT_EQ(back.AnteprimaPatente(), "false");
    // A flag left unset comes back as follows: AnteprimaPatente as "false", isTargaProva as no
    // value at all.
    EXPECT_EQ(back.Targa().isTargaProva(), "");
    EXPECT_EQ(ErrorLog(), "");
}

// What each reader of a search makes of a date or flag, as text to compare.
std::string ReferenceDateRead(const std::string& text) {
    try {
        return FormatDdMmYyyy(CalendarDate(ReadReferenceDate(text)));
    } catch (const std::exception&) {
        return "(error)";
    }
}
// "(none)" when TryParseDdMmYyyy rejects the text.
std::string RequestDateRead(const std::string& text) {
    CalendarDate date;
    return TryParseDdMmYyyy(text, date) ? FormatDdMmYyyy(date) : "(none)";
}

// Every form a reader accepts, and some it does not: the reloaded search
// reads each date and flag as the queued one did.
TEST_F(ReloadTest, EveryDateAndFlagFormReadsTheSameAfterTheReload) {
    ASSERT_TRUE(Connect());
    // Valid, ambiguous and invalid dates mixed with flag words; each text goes into every date
    // field and every flag of one search.
    const std::vector<std::string> texts = {
        "31/12/2026", "1/2/2026",   " 29/02/2024 ", "01/12/26",   "2026-12-31", "1970x02y01", "12/31/2026",
        "02/13/1970", "01-02-1970", "+1/02/1970",   "1/+2/1970",  "0001-01-01", "31/12/9999", "30/12/1899",
        "31/02/2026", "",           "/  /",         "NULL",       "oggi",       "TRUE",       "true",
        "True",       " TRUE",      "TRUE ",        "FALSE",      "S",
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto r = NewRicerca();
        r.set_DataRichiesta(texts[i]);
        r.AnagraficaFisica().set_DataNascita(texts[i]);
        r.set_DataRiferimento(texts[i]);
        r.Targa().set_isTargaProva(texts[i]);
        r.set_Pdf(texts[i]);
        r.set_AnteprimaPatente(texts[i]);
        // The id "form-i" ties each reloaded search back to texts[i].
        Store().InserisciRichiesta(r, "F", "form-" + std::to_string(i));
    }
    EXPECT_EQ(ErrorLog(), "");
    RicercheDocument server;
    server.NewRicerche();
    ASSERT_EQ(Reload(server).size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        SCOPED_TRACE("'" + t + "'");
        // Fast()[i] matches texts[i] because every row is fast and the reload keeps insertion
        // order.
        const auto back = server.GetRicerche().Fast()[i];
        ASSERT_EQ(back.id(), "form-" + std::to_string(i));
        // Each date comes back as it was sent; flags as their searches read them.
        EXPECT_EQ(back.DataRichiesta(), t);
        EXPECT_EQ(back.AnagraficaFisica().DataNascita(), t);
        EXPECT_EQ(back.DataRiferimento(), t);
        EXPECT_EQ(RequestDateRead(back.DataRichiesta()), RequestDateRead(t));
        // LeggiData's result is compared after formatting, on the reloaded text and on the
        // original.
        EXPECT_EQ(FormatDdMmYyyy(LeggiData(back.AnagraficaFisica().DataNascita())), FormatDdMmYyyy(LeggiData(t)));
        EXPECT_EQ(ReferenceDateRead(back.DataRiferimento()), ReferenceDateRead(t));
        // isTargaProva and AnteprimaPatente count only the exact "TRUE"; Pdf is compared
        // case-insensitively, so "true" and "True" count too, while " TRUE" does not.
        EXPECT_EQ(back.Targa().isTargaProva() == "TRUE", t == "TRUE");
        EXPECT_EQ(back.AnteprimaPatente() == "TRUE", t == "TRUE");
        EXPECT_EQ(strcasecmp(back.Pdf().c_str(), "TRUE") == 0, strcasecmp(t.c_str(), "TRUE") == 0);
    }
}

// A result an older installation stored in single-byte text, in a table
// without a character set, comes back with its letters.
TEST_F(ReloadTest, AResultOfAnOlderInstallationKeepsItsAccentedLetters) {
    // The older database is the one the store connects to further down, built with a table that
    // has no character set.
    const FbConnectParams single = CreateOlderDatabase(Dba().database);
    {
        FbAttachment att = FbAttachment::Attach(single);
        FbTransaction tra(att);
        FbStatement ins(att, tra,
                        "INSERT INTO richieste (TipoRichiesta, IdRichiesta, DataRichiesta, Targa, Stato, Esito, "
                        "Risultato) VALUES ('F', 'older', CURRENT_DATE, 'AB123CD', '1', '1', ?)");
        // The result is stored as single-byte text; \xcc and \xd2 must reload as the characters
        // U+00CC and U+00D2.
        ins.Execute(tra, {FbBlobText{"<comune>FORL\xcc</comune><nome>NICOL\xd2</nome>"}});
        tra.Commit();
    }
    ASSERT_TRUE(Connect());
    RicercheDocument server;
    server.NewRicerche();
    ASSERT_EQ(Reload(server).size(), 1u);
    EXPECT_EQ(server.GetRicerche().Fast()[0].Esito().Text(), "<comune>FORL\u00cc</comune><nome>NICOL\u00d2</nome>");
    // Its date, stored before dates were kept as sent, reloads from the DATE column.
    EXPECT_EQ(server.GetRicerche().Fast()[0].DataRichiesta(), FormatDdMmYyyy(Today()));
    EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace corvano::test
