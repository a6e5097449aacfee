// Storing, ageing, updating and deleting searches in the table `richieste`.
#include "tests/store/store_fixture.h"

#include "common/value_helpers.h"
#include "gateway/store/richieste_columns.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace corvano::test {
namespace {

using namespace std::chrono;

// The columns of the table's indexes, in alphabetical order.
constexpr const char* kIndexedColumns =
    "SELECT LIST(C, ',') AS V FROM (SELECT TRIM(S.RDB$FIELD_NAME) AS C FROM RDB$INDEX_SEGMENTS S "
    "JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = S.RDB$INDEX_NAME WHERE I.RDB$RELATION_NAME = 'RICHIESTE' "
    "ORDER BY 1)";

TEST_F(StoreTest, AMissingFileIsCreatedWithTheWholeTableOnce) {
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "richieste.fdb"));
    EXPECT_TRUE(Store().IsConnected());
    std::string log = DailyLog();
    EXPECT_NE(log.find("Prima della creazione della connessione al database."), std::string::npos);
    EXPECT_NE(log.find("non trovato: viene creato un nuovo database."), std::string::npos);
    EXPECT_NE(log.find("Tabella richieste creata nel database."), std::string::npos);
    EXPECT_NE(log.find("Connessione al database ok."), std::string::npos);

    // The 41 columns the statements name, the three dates as sent, the client's
    // address and the arrival order.
    EXPECT_EQ(Scalar("SELECT COUNT(*) AS V FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'RICHIESTE'"), "46");
    EXPECT_EQ(Scalar("SELECT F.RDB$FIELD_TYPE AS V FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F "
                     "ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = 'RICHIESTE' "
                     "AND RF.RDB$FIELD_NAME = 'RISULTATO'"),
              "261");  // blob
    // Every text column as wide as the column table says (GTK too: an API
    // key longer than 255 characters is stored whole).
    for (const RichiesteColumn& column : RichiesteColumns()) {
        if (column.kind != RichiesteColumnKind::Text && column.kind != RichiesteColumnKind::DateText) continue;
        EXPECT_EQ(Scalar("SELECT F.RDB$CHARACTER_LENGTH AS V FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F "
                         "ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = 'RICHIESTE' "
                         "AND RF.RDB$FIELD_NAME = UPPER(?)",
                         {std::string_view(column.name)}),
                  std::to_string(column.width))
            << column.name;
    }
    EXPECT_EQ(Scalar(kIndexedColumns), "DATARICHIESTA,IDRICHIESTA,PROGRESSIVO,TIPORICHIESTA");

    // A second start finds the file and creates nothing.
    store.reset();
    ASSERT_TRUE(StartDailyLog(true, false));
    ASSERT_TRUE(Connect());
    log = DailyLog();
    EXPECT_EQ(log.find("non trovato"), std::string::npos);
    EXPECT_EQ(log.find("Tabella richieste creata"), std::string::npos);
}

TEST_F(StoreTest, EveryMemberIsStoredIntactInItsColumn) {
    ASSERT_TRUE(Connect());
    auto r = NewRicerca();
    FillRicerca(r);
    const std::string id = "{0A1B2C3D-0000-4000-8000-00000000D0A1}";
    Store().InserisciRichiesta(r, "F", id);
    EXPECT_EQ(ErrorLog(), "");
    EXPECT_NE(DailyLog().find("Fine InserisciRichiesta di Id " + id), std::string::npos);

    const struct {
        const char* column;
        const char* value;
    } expected[] = {
        {"TipoRichiesta", "F"}, {"IdRichiesta", "{0A1B2C3D-0000-4000-8000-00000000D0A1}"},
        {"UtenteCisco", "utente.cisco"}, {"PasswordCisco", "pw-cisco"},
        {"NuovaPasswordCisco", "nuova-cisco"}, {"ConfermaPassordCisco", "conferma-cisco"},
        {"UtenteVrex", "utente.vrex"}, {"PasswordVrex", "pw'vrex"}, {"NuovaPasswordVrex", "nuova'vrex"},
        {"ConfermaPasswordVrex", "conferma-vrex"}, {"NomeConnessioneVpn", "vpn.example"},
        {"UrlWebService", "https://ws.example/svc/"}, {"UrlWebServiceCambioPassword", "https://ws.example/pwd/"},
        {"TipoRicerca", "F"}, {"TipoTarga", "A"}, {"Targa", "AB123CD"}, {"NazioneTarga", "D"},
        {"TargaProva", "S"}, {"PFCognome", "D'Angelo"}, {"PFNome", "Nicolò"}, {"PFComNas", "Forlì"},
        {"PFProvNas", "FC"}, {"PFNasNas", "Z112"}, {"PGDenominazione", "L'Officina & Figli S.r.l."},
        {"PGOrigineSede", "I"}, {"PGComuneSede", "Bologna"}, {"PGProvinciaSede", "BO"},
        {"PGCodiceSinominia", "SIN1"}, {"PGProgressivoSinominia", "7"}, {"Pdf", "S"},
        {"TipoInfrazioneEstero", "3"}, {"AnteprimaPatente", "S"}, {"NumeroTelaio", "ZFA12345678901234"},
        {"TipoTelaio", "M"}, {"Stato", "0"}, {"Esito", "0"}, {"Risultato", ""}, {"GTK", "gtk-key-1"},
        {"CAST(DataRichiesta AS VARCHAR(10))", "2026-03-05"}, {"CAST(PFDatNas AS VARCHAR(10))", "1971-08-17"},
        {"CAST(DataRiferimento AS VARCHAR(10))", "2026-12-31"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(Scalar(std::string("SELECT ") + e.column + " AS V FROM richieste"), e.value) << e.column;
    }
    EXPECT_EQ(Count("WHERE Risultato IS NOT NULL"), 1);
}

TEST_F(StoreTest, HostileTextIsStoredAsDataNotRunAsSql) {
    ASSERT_TRUE(Connect());
    const std::string names[] = {"x'); DELETE FROM richieste; --", "O''Brien", "'", "\\'; DROP TABLE richieste"};
    for (const auto& name : names) {
        auto r = NewRicerca();
        r.AnagraficaFisica().set_Cognome(name);
        Store().InserisciRichiesta(r, "S", name);
    }
    EXPECT_EQ(ErrorLog(), "");
    ASSERT_EQ(Count(), 4);
    for (const auto& name : names) EXPECT_EQ(Count("WHERE PFCognome = ? AND IdRichiesta = ?", {name, name}), 1) << name;
}

// Each date column keeps the date its search reads from the text: the queue's
// age reads DD/MM/YYYY (blanks, one-digit day and month, two-digit year), the
// birth date of a person search exactly ten characters (DD/MM/YYYY, else
// MM/DD/YYYY, or YYYY-MM-DD), the reference date its pieces at fixed places.
TEST_F(StoreTest, EachDateIsStoredAsItsSearchReadsIt) {
    ASSERT_TRUE(Connect());
    const struct {
        const char* text;
        const char* dataRichiesta;
        const char* dataNascita;
        const char* dataRiferimento;
    } cases[] = {
        {"31/12/2026", "2026-12-31", "2026-12-31", "2026-12-31"},
        {"01/02/2026", "2026-02-01", "2026-02-01", "2026-02-01"},
        {"1/2/2026", "2026-02-01", "<null>", "<null>"},
        {" 29/02/2024 ", "2024-02-29", "<null>", "<null>"},
        {"2026-12-31", "<null>", "2026-12-31", "<null>"},
        {"12/31/2026", "<null>", "2026-12-31", "<null>"},
        {"01-02-1970", "<null>", "<null>", "1970-02-01"},
        {"+1/02/1970", "<null>", "1970-02-01", "1970-02-01"},
        {"31/02/2026", "<null>", "<null>", "<null>"},
        {"30/12/1899", "1899-12-30", "<null>", "1899-12-30"},  // the person search's "no date"
        {"", "<null>", "<null>", "<null>"},
        {"/  /", "<null>", "<null>", "<null>"},
        {"NULL", "<null>", "<null>", "<null>"},
        {"oggi", "<null>", "<null>", "<null>"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto r = NewRicerca();
        r.set_DataRichiesta(c.text);
        r.AnagraficaFisica().set_DataNascita(c.text);
        r.set_DataRiferimento(c.text);
        const std::string id = "date-" + std::to_string(n++);
        Store().InserisciRichiesta(r, "F", id);
        const std::pair<const char*, const char*> columns[] = {
            {"DataRichiesta", c.dataRichiesta}, {"PFDatNas", c.dataNascita}, {"DataRiferimento", c.dataRiferimento}};
        // A request date later than tomorrow ages from today, the day it is stored.
        const auto iso = [](CalendarDate d) {
            const std::string ddmmyyyy = FormatDdMmYyyy(d);
            return ddmmyyyy.substr(6, 4) + "-" + ddmmyyyy.substr(3, 2) + "-" + ddmmyyyy.substr(0, 2);
        };
        for (auto [column, stored] : columns) {
            const std::string tomorrow = iso(Today() + std::chrono::days(1)), today = iso(Today());
            if (std::string_view(column) == "DataRichiesta" && std::string_view(stored) != "<null>" &&
                std::string(stored) > tomorrow)
                stored = today.c_str();
            EXPECT_EQ(Scalar(std::string("SELECT CAST(") + column + " AS VARCHAR(10)) AS V FROM richieste "
                             "WHERE IdRichiesta = ?", {std::string_view(id)}),
                      stored)
                << column << " from '" << c.text << "'";
        }
    }
    EXPECT_EQ(ErrorLog(), "");
}

// A flag is 'S' exactly when its search takes it as true: the test plate and
// the licence preview only for "TRUE", the PDF in any letter case.
TEST_F(StoreTest, EachFlagIsStoredAsItsSearchReadsIt) {
    ASSERT_TRUE(Connect());
    const struct {
        const char* text;
        const char* targaProva;
        const char* pdf;
        const char* anteprima;
    } cases[] = {
        {"TRUE", "S", "S", "S"},  {"true", "N", "S", "N"}, {"True", "N", "S", "N"}, {"tRuE", "N", "S", "N"},
        {"", "N", "N", "N"},      {"FALSE", "N", "N", "N"}, {"S", "N", "N", "N"},   {"1", "N", "N", "N"},
        {" TRUE", "N", "N", "N"}, {"TRUE ", "N", "N", "N"}, {"TRUEX", "N", "N", "N"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto r = NewRicerca();
        r.Targa().set_isTargaProva(c.text);
        r.set_Pdf(c.text);
        r.set_AnteprimaPatente(c.text);
        const std::string id = "flag-" + std::to_string(n++);
        Store().InserisciRichiesta(r, "F", id);
        const std::pair<const char*, const char*> columns[] = {
            {"TargaProva", c.targaProva}, {"Pdf", c.pdf}, {"AnteprimaPatente", c.anteprima}};
        for (const auto& [column, stored] : columns) {
            EXPECT_EQ(Scalar(std::string("SELECT ") + column + " AS V FROM richieste WHERE IdRichiesta = ?",
                             {std::string_view(id)}),
                      stored)
                << column << " from '" << c.text << "'";
        }
    }
}

TEST_F(StoreTest, RequestsThreeOrMoreDaysOldAreDeleted) {
    ASSERT_TRUE(Connect());
    const CalendarDate today = Today();
    const struct {
        const char* id;
        std::string date;
        bool kept;
    } rows[] = {
        {"tomorrow", FormatDdMmYyyy(today + days{1}), true},
        {"today", FormatDdMmYyyy(today), true},
        {"two-days", FormatDdMmYyyy(today - days{2}), true},
        {"three-days", FormatDdMmYyyy(today - days{3}), false},
        {"ten-days", FormatDdMmYyyy(today - days{10}), false},
        // Stored by an earlier version (SEND now refuses it): it could never
        // age, and its search had left the queue already.
        {"no-date", "", false},
    };
    for (const auto& row : rows) {
        auto r = NewRicerca();
        r.set_DataRichiesta(row.date);
        Store().InserisciRichiesta(r, "F", row.id);
    }
    Store().CancellazioneVecchieRichieste();
    for (const auto& row : rows) {
        EXPECT_EQ(Count("WHERE IdRichiesta = ?", {std::string_view(row.id)}), row.kept ? 1 : 0) << row.id;
    }
    const std::string log = DailyLog();
    const char* lines[] = {
        "CancellazioneVecchieRichieste - Prima di m_criticalSection.Acquire",
        "CancellazioneVecchieRichieste - Dopo di m_criticalSection.Acquire",
        "CancellazioneVecchieRichieste - Prima di zq.ExecSQL",
        "CancellazioneVecchieRichieste - Dopo di zq.ExecSQL",
        "Fine CancellazioneVecchieRichieste",
    };
    size_t at = 0;
    for (const char* line : lines) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    EXPECT_EQ(ErrorLog(), "");
}

// Every statement that changes a search's row names it by identifier and
// Progressivo: the other search of the same SEND is never touched.
TEST_F(StoreTest, DeletesAndUpdatesTouchOnlyTheRowTheyName) {
    ASSERT_TRUE(Connect());
    std::map<std::string, std::vector<int64_t>> rows;
    for (const char* id : {"pending", "finished", "other"}) {
        for (int i = 0; i < 2; ++i) rows[id].push_back(Store().InserisciRichiesta(NewRicerca(), "F", id));
    }
    for (const auto& [id, progressivi] : rows) {
        ASSERT_GT(progressivi[0], 0);
        ASSERT_GT(progressivi[1], progressivi[0]) << "arrival order";
    }
    auto done = NewRicerca();
    done.set_id("finished");
    done.set_stato("1");
    done.Esito().set_stato("1");
    done.Esito().set_Text("<![CDATA[0 - ok]]>");
    Store().UpdateRichiesta(done, rows["finished"][0]);
    EXPECT_EQ(Count("WHERE IdRichiesta = 'finished' AND Stato = '1'"), 1);

    Store().CancellaRichiesta("finished", "0", rows["finished"][0]);  // a DELETE after the result was ready
    EXPECT_EQ(Count("WHERE IdRichiesta = 'finished'"), 2);
    Store().CancellaRichiesta("pending", "0", rows["pending"][1]);  // a DELETE while pending
    EXPECT_EQ(Count("WHERE IdRichiesta = 'pending'"), 1);
    Store().CancellaRichiesta("finished", "", rows["finished"][0]);  // a GET
    EXPECT_EQ(Count("WHERE IdRichiesta = 'finished'"), 1);
    EXPECT_EQ(Count("WHERE IdRichiesta = 'finished' AND Stato = '0'"), 1);
    EXPECT_EQ(ErrorLog(), "");
    // A row named without its Progressivo (0) is never guessed at.
    Store().CancellaRichiesta("other", "", 0);
    Store().UpdateRichiesta(done, 0);
    EXPECT_EQ(Count("WHERE IdRichiesta = 'other'"), 2);
    EXPECT_EQ(Count("WHERE IdRichiesta = 'finished' AND Stato = '0'"), 1);
    EXPECT_NE(ErrorLog().find("riga senza Progressivo"), std::string::npos);
    EXPECT_NE(DailyLog().find("Fine CancellaRichiesta"), std::string::npos);
}

TEST_F(StoreTest, UpdateRichiestaStoresStatesTheWholeResultAndEmptiesNewPasswords) {
    ASSERT_TRUE(Connect());
    auto a = NewRicerca();
    FillRicerca(a);
    const int64_t pa = Store().InserisciRichiesta(a, "F", "a");
    Store().InserisciRichiesta(NewRicerca(), "F", "b");
    std::string result = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>";
    while (result.size() < 300000) result += "<v a='1'>Città d'Italia</v>";
    result += "</r>";
    a.set_id("a");
    a.set_stato("1");
    a.Esito().set_stato("2");
    a.Esito().set_Text(result);
    a.CambioPassword().set_nuovaPassword("");
    a.CambioPassword().set_confermaPassword("");
    a.CambioPasswordVpn().set_nuovaPasswordVpn("");
    a.CambioPasswordVpn().set_confermaPasswordVpn("");
    Store().UpdateRichiesta(a, pa);
    EXPECT_EQ(Scalar("SELECT Risultato AS V FROM richieste WHERE IdRichiesta = 'a'"), result);
    EXPECT_EQ(Scalar("SELECT Stato || '/' || Esito AS V FROM richieste WHERE IdRichiesta = 'a'"), "1/2");
    EXPECT_EQ(Scalar("SELECT NuovaPasswordVrex || ConfermaPasswordVrex || NuovaPasswordCisco || ConfermaPassordCisco "
                     "AS V FROM richieste WHERE IdRichiesta = 'a'"),
              "");
    EXPECT_EQ(Scalar("SELECT PasswordVrex AS V FROM richieste WHERE IdRichiesta = 'a'"), "pw'vrex");
    EXPECT_EQ(Scalar("SELECT Stato || '/' || Esito AS V FROM richieste WHERE IdRichiesta = 'b'"), "0/0");
    EXPECT_NE(DailyLog().find("Fine UpdateRichiesta"), std::string::npos);
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(StoreTest, PasswordChangesReachEveryRowOfTheUserOnly) {
    ASSERT_TRUE(Connect());
    auto add = [&](const char* id, const char* vrex, const char* cisco) {
        auto r = NewRicerca();
        r.Credenziali().set_Utente(vrex);
        r.Credenziali().set_PasswordUtente("old");
        r.Credenziali().set_UtenteCisco(cisco);
        r.Credenziali().set_PasswordCisco("old");
        return Store().InserisciRichiesta(r, "F", id);
    };
    const int64_t p1 = add("1", "mario", "vpn.mario");
    const int64_t p2 = add("2", "mario", "vpn.mario");
    add("3", "luigi", "vpn.luigi");
    auto done = NewRicerca();
    done.set_id("2");
    done.set_stato("1");
    Store().UpdateRichiesta(done, p2);  // finished rows change too

    Store().UpdateRichiestePasswordVrex("mario", "n'ew");
    Store().UpdateRichiestePasswordCisco("vpn.mario", "n'ew-vpn");
    EXPECT_EQ(Count("WHERE PasswordVrex = 'n''ew' AND PasswordCisco = 'n''ew-vpn'"), 2);
    EXPECT_EQ(Count("WHERE UtenteVrex = 'luigi' AND PasswordVrex = 'old' AND PasswordCisco = 'old'"), 1);
    EXPECT_NE(DailyLog().find("Fine UpdateRichieste"), std::string::npos);

    const int64_t p4 = add("4", "mario", "vpn.mario");
    // The rows named go, and only while they belong to the user.
    Store().CancellaRichiesteUtenteCisco("vpn.mario", {{"1", p1}, {"4", p4}, {"3", p4}});
    EXPECT_EQ(Count("WHERE UtenteCisco = 'vpn.mario'"), 1);
    EXPECT_EQ(Count("WHERE IdRichiesta = '2'"), 1);
    EXPECT_EQ(Count("WHERE IdRichiesta = '3'"), 1);
    EXPECT_EQ(ErrorLog(), "");
}

// Every text column holds the longest value it accepts, in the widest
// characters, and gives it back whole at reload; one character more is
// refused, naming the member, before anything is stored.
TEST_F(StoreTest, EveryTextColumnHoldsTheLongestValueItAccepts) {
    ASSERT_TRUE(Connect());
    auto r = NewRicerca();
    FillLongest(r);
    EXPECT_EQ(ValueTooLongForColumn(r), std::nullopt);
    ASSERT_GT(Store().InserisciRichiesta(r, "F", "longest"), 0) << ErrorLog();
    RicercheDocument server;
    server.NewRicerche();
    std::vector<TXMLRicercaType> loaded;
    Store().LoadRequests(server.GetRicerche(), [&](TXMLRicercaType l, char, bool) { loaded.push_back(l); });
    ASSERT_EQ(loaded.size(), 1u);
    for (const RichiesteColumn& column : RichiesteColumns()) {
        if (column.kind != RichiesteColumnKind::Text && column.kind != RichiesteColumnKind::DateText) continue;
        EXPECT_EQ(column.read(loaded[0]), WidestText(column.width)) << column.name;

        auto over = NewRicerca();
        column.write(over, WidestText(column.width) + "x");
        const auto refused = ValueTooLongForColumn(over);
        ASSERT_TRUE(refused.has_value()) << column.name;
        EXPECT_EQ(*refused, std::string(column.member) + ": " + std::to_string(column.width + 1) +
                                " caratteri, al massimo " + std::to_string(column.width));
    }
    EXPECT_EQ(ErrorLog(), "");
}

// The searches of one SEND go into the table together or not at all.
TEST_F(StoreTest, TheSearchesOfOneRequestAreStoredTogetherOrNotAtAll) {
    ASSERT_TRUE(Connect());
    auto a = NewRicerca(), b = NewRicerca(), c = NewRicerca();
    FillRicerca(a);
    FillRicerca(c);
    b.Targa().set_numero(std::string(5000, 'X'));  // wider than its column: the database refuses it
    const RequestStore::RequestToInsert three[] = {{a, 'F', {}}, {b, 'F', {}}, {c, 'S', {}}};
    std::vector<int64_t> progressivi;
    std::string errore;
    EXPECT_FALSE(Store().InsertRequests("all-or-none", three, progressivi, errore));
    EXPECT_FALSE(errore.empty());
    EXPECT_TRUE(progressivi.empty());
    EXPECT_EQ(Count(), 0) << "the first search stayed without the others";
    EXPECT_NE(ErrorLog().find("Errore occorso in inserimento richiesta : "), std::string::npos);

    b.Targa().set_numero("OK123");
    EXPECT_TRUE(Store().InsertRequests("all-or-none", three, progressivi, errore)) << errore;
    ASSERT_EQ(progressivi.size(), 3u);
    EXPECT_LT(progressivi[0], progressivi[1]);
    EXPECT_LT(progressivi[1], progressivi[2]);
    EXPECT_EQ(Count("WHERE IdRichiesta = 'all-or-none'"), 3);
    EXPECT_EQ(Count("WHERE TipoRichiesta = 'S' AND Progressivo = ?", {std::string_view(std::to_string(progressivi[2]))}),
              1);
}

TEST_F(StoreTest, AnInsertThatFailsIsLoggedAndTheNextOneWorks) {
    ASSERT_TRUE(Connect());
    auto r = NewRicerca();
    r.Targa().set_numero(std::string(500, 'X'));  // wider than the column
    Store().InserisciRichiesta(r, "F", "too-long");
    EXPECT_EQ(Count(), 0);
    const std::string errors = ErrorLog();
    // After the daily log's time stamp, "DD/MM/YYYY HH:NN:SS:ZZZ - ".
    EXPECT_EQ(errors.find(" - Errore occorso in inserimento richiesta : "), 23u) << errors;
    EXPECT_NE(errors.find("truncation"), std::string::npos) << errors;
    // The error line reaches the daily log too, before the operation's end line.
    const std::string daily = DailyLog();
    const auto errorAt = daily.find("Errore occorso in inserimento richiesta : ");
    const auto endAt = daily.find("Fine InserisciRichiesta di Id too-long");
    ASSERT_NE(errorAt, std::string::npos) << daily;
    ASSERT_NE(endAt, std::string::npos) << daily;
    EXPECT_LT(errorAt, endAt) << daily;

    Store().InserisciRichiesta(NewRicerca(), "F", "fine");
    EXPECT_EQ(Count("WHERE IdRichiesta = 'fine'"), 1);
}

TEST_F(StoreTest, OperationsWaitForTheWorkersLock) {
    ASSERT_TRUE(Connect());
    auto r = NewRicerca();
    std::unique_lock held(mutex);
    std::thread sender([&] { Store().InserisciRichiesta(r, "F", "waiting"); });
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(Count(), 0);
    held.unlock();
    sender.join();
    EXPECT_EQ(Count(), 1);

    // Re-entry by the thread that holds it (SEND holds it around its inserts).
    std::lock_guard again(mutex);
    Store().InserisciRichiesta(r, "F", "reentrant");
    EXPECT_EQ(Count(), 2);
}

TEST_F(StoreTest, GtkIsAddedOnceToAnOlderTable) {
    // The installation's own file: no character set, timestamps, no GTK.
    const FbConnectParams single = CreateOlderDatabase(Dba().database);
    {
        // A search the older program stored: it survives the upgrade.
        FbAttachment att = FbAttachment::Attach(single);
        FbTransaction tra(att);
        att.ExecuteImmediate(tra, "INSERT INTO richieste (TipoRichiesta, IdRichiesta, Targa, TipoInfrazioneEstero, Stato) "
                                  "VALUES ('F', 'before-upgrade', 'AB123CD', '3', '0')");
        tra.Commit();
    }
    ASSERT_TRUE(Connect());
    EXPECT_EQ(DailyLog().find("Tabella richieste creata"), std::string::npos);
    // Each narrower text column widened, and said so; a column without a
    // character set gets four bytes for each character.
    for (const RichiesteColumn& column : RichiesteColumns()) {
        if (column.kind != RichiesteColumnKind::Text || std::string_view(column.name) == "GTK") continue;
        EXPECT_NE(DailyLog().find(std::string("Colonna ") + column.name + " da "), std::string::npos) << column.name;
    }
    EXPECT_NE(DailyLog().find("Colonna TipoInfrazioneEstero da 5 a 800 caratteri allargata nella tabella richieste."),
              std::string::npos);
    EXPECT_EQ(Count("WHERE IdRichiesta = 'before-upgrade' AND Targa = 'AB123CD' AND TipoInfrazioneEstero = '3' "
                    "AND Progressivo IS NOT NULL"),
              1);
    // The table of the older installation gets the indexes the statements rely on.
    EXPECT_EQ(Scalar(kIndexedColumns), "DATARICHIESTA,IDRICHIESTA,PROGRESSIVO,TIPORICHIESTA");
    EXPECT_NE(DailyLog().find("Indice IDX_RICHIESTE_DATARICHIESTA creato sulla tabella richieste."),
              std::string::npos);
    // The arrival-order index needs the column added to the older table first.
    EXPECT_NE(DailyLog().find("Indice IDX_RICHIESTE_TIPO_PROGRESSIVO creato sulla tabella richieste."),
              std::string::npos);
    const std::string gtk = "SELECT COUNT(*) AS V FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'RICHIESTE' "
                            "AND RDB$FIELD_NAME = 'GTK'";
    EXPECT_EQ(Scalar(gtk), "0");
    Store().AggiornamentoDatabase();
    EXPECT_EQ(Scalar(gtk), "1");
    Store().AggiornamentoDatabase();  // a second start finds it and changes nothing
    EXPECT_EQ(Scalar(gtk), "1");
    // The widened table takes the longest values, GTK included.
    {
        auto longest = NewRicerca();
        FillLongest(longest);
        EXPECT_GT(Store().InserisciRichiesta(longest, "F", "longest"), 0) << ErrorLog();
        EXPECT_EQ(Count("WHERE IdRichiesta = 'longest'"), 1);
        Sql("DELETE FROM richieste WHERE IdRichiesta = 'longest'");
    }
    // GTK, the arrival order, the dates as sent and the client's address were
    // added to the older table's 40 columns.
    EXPECT_EQ(Scalar("SELECT COUNT(*) AS V FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'RICHIESTE'"), "46");
    EXPECT_NE(DailyLog().find("Colonna Progressivo aggiunta alla tabella richieste."), std::string::npos);
    for (const char* colonna : {"DataRichiestaTesto", "PFDatNasTesto", "DataRiferimentoTesto", "ClientAddress"})
        EXPECT_NE(DailyLog().find(std::string("Colonna ") + colonna + " aggiunta alla tabella richieste."),
                  std::string::npos);
    EXPECT_NE(DailyLog().find("Fine AggiornamentoDatabase"), std::string::npos);
    EXPECT_EQ(ErrorLog(), "");

    // The older table's timestamps take the dates too.
    auto r = NewRicerca();
    FillRicerca(r);
    Store().InserisciRichiesta(r, "S", "old-table");
    EXPECT_EQ(ErrorLog(), "");
    EXPECT_EQ(Scalar("SELECT GTK AS V FROM richieste WHERE IdRichiesta = 'old-table'"), "gtk-key-1");
    EXPECT_EQ(Scalar("SELECT CAST(CAST(DataRiferimento AS DATE) AS VARCHAR(10)) AS V FROM richieste "
                     "WHERE IdRichiesta = 'old-table'"),
              "2026-12-31");

    // A row the older program wrote in single-byte text comes back readable.
    {
        FbAttachment att = FbAttachment::Attach(single);
        FbTransaction tra(att);
        FbStatement ins(att, tra, "INSERT INTO richieste (TipoRichiesta, IdRichiesta, PFNome, Stato) VALUES (?, ?, ?, ?)");
        ins.Execute(tra, {std::string_view("F"), std::string_view("single-byte"), std::string_view("Nicol\xf2"),
                          std::string_view("0")});
        tra.Commit();
    }
    RicercheDocument server;
    server.NewRicerche();
    std::map<std::string, std::string> names;
    Store().LoadRequests(server.GetRicerche(), [&](TXMLRicercaType loaded, char, bool) {
        names[loaded.id()] = loaded.AnagraficaFisica().Nome();
    });
    EXPECT_EQ(names["single-byte"], "Nicolò");
    EXPECT_EQ(names.count("before-upgrade"), 1u);
    EXPECT_EQ(names["old-table"], "Nicolò");
    EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace corvano::test
