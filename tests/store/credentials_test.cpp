// Database credentials from the ini file, an unusable database, and the error file.
#include "tests/store/store_fixture.h"

#include "gateway/store/database_credentials.h"
#include "gateway/store/cripta.h"

#include <filesystem>
#include <regex>
#include <thread>

namespace corvano::test {
namespace {

// Splits on CRLF only. A last piece without CRLF is dropped, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

class CredentialsTest : public StoreTest {
protected:
    // The owner of the table is the user the connection was made with.
    std::string TableOwner() const {
        // TRIM removes the blank padding the owner name column carries in the system table.
        return Scalar("SELECT TRIM(RDB$OWNER_NAME) AS V FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'RICHIESTE'");
    }
};

TEST_F(CredentialsTest, WithoutStoredCredentialsTheBuiltInOnesAreUsed) {
    // No file, neither key, a user without a password, and an empty user with a password: each
    // must give the built-in pair and no DataBase.
    const std::string inis[] = {
        "",                                             // no file at all
        "[VREX]\nTempoControllo=500\n",                 // neither key
        "[VREX]\nUserName=" + EncryptCredential("ALICE") + "\n",  // no password
        "[VREX]\nUserName=\nPassword=" + EncryptCredential("pw") + "\n",
    };
    for (const auto& ini : inis) {
        // Removed first, so the empty case really has no file and no earlier case's file stays
        // behind.
        std::filesystem::remove(dir / "VrexWsService.ini");
        if (!ini.empty()) WriteFile(dir / "VrexWsService.ini", ini);
        const DatabaseCredentials c = ReadDatabaseCredentials(true);
        EXPECT_EQ(c.UserName, "SYSDBA") << ini;
        EXPECT_EQ(c.Password, "quillfern") << ini;
        EXPECT_EQ(c.DataBase, "") << ini;
    }
    EXPECT_NE(DailyLog().find("La lettura del file impostazioni.xml non è avvenuta correttamente ed imposto le "
                              "credenziali standard"),
              std::string::npos);
    // Connecting with the built-in pair makes its user the owner of the table.
    ASSERT_TRUE(Store().CreaConnessioneDatabase(ReadDatabaseCredentials(true)));
    EXPECT_EQ(TableOwner(), "SYSDBA");
}

// Both values are stored encrypted. The table owner shows that the decoded user made the
// connection.
TEST_F(CredentialsTest, ScrambledCredentialsAreDecodedAndUsed) {
    WriteFile(dir / "VrexWsService.ini", "[VREX]\nUserName=" + EncryptCredential("ALICE") +
                                             "\nPassword=" + EncryptCredential("s3cret!") + "\n");
    const DatabaseCredentials c = ReadDatabaseCredentials(true);
    EXPECT_EQ(c.UserName, "ALICE");
    EXPECT_EQ(c.Password, "s3cret!");
    EXPECT_NE(DailyLog().find("Credenziali lette da file VrexWsService.ini"), std::string::npos);
    ASSERT_TRUE(Store().CreaConnessioneDatabase(c));
    EXPECT_EQ(TableOwner(), "ALICE");

    // A trailing unpaired character is ignored.
    const DatabaseCredentials odd =
        DecodeDatabaseCredentials(EncryptCredential("BOB") + "Z", EncryptCredential("pw"), false);
    EXPECT_EQ(odd.UserName, "BOB");
}

TEST_F(CredentialsTest, AServerDatabaseNamedInTheIniIsUsedInsteadOfTheLocalFile) {
    // The blanks around the value are trimmed. Port 1 has nothing listening, so the connection
    // fails.
    WriteFile(dir / "VrexWsService.ini", "[VREX]\nDataBase= 127.0.0.1/1:/nowhere/richieste.fdb \n");
    const DatabaseCredentials c = ReadDatabaseCredentials(true);
    EXPECT_EQ(c.DataBase, "127.0.0.1/1:/nowhere/richieste.fdb");
    // Nothing listens there: no local file is made in its place.
    EXPECT_FALSE(Store().CreaConnessioneDatabase(c));
    EXPECT_FALSE(std::filesystem::exists(dir / "richieste.fdb"));
    // After the daily log's time stamp, "DD/MM/YYYY HH:NN:SS:ZZZ - ".
    EXPECT_EQ(ErrorLog().find(" - Errore occorso durante la creazione della connessione : "), 23u) << ErrorLog();
}

// The file cannot be used: every operation logs its error and the caller goes on.
TEST_F(CredentialsTest, AnUnusableDatabaseNeverStopsTheCaller) {
    // A file of 20000 bytes that is no database, and a directory in the database's place.
    const struct {
        const char* name;
        void (*make)(const std::filesystem::path&);
    } cases[] = {
        {"not a database", [](const std::filesystem::path& p) { WriteFile(p, std::string(20000, 'z')); }},
        {"a directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Releases the previous case's store before this case's file is made.
        store.reset();
        std::filesystem::remove_all(dir / "richieste.fdb");
        // The error log is removed, so its lines are this case's alone.
        std::filesystem::remove(dir / "errori.log");
        c.make(dir / "richieste.fdb");
        const bool isFile = std::filesystem::is_regular_file(dir / "richieste.fdb");
        // The file's bytes are kept to prove later that no operation overwrote them.
        const std::string before = isFile ? ReadFile(dir / "richieste.fdb") : "";

        EXPECT_FALSE(Connect());
        EXPECT_FALSE(Store().IsConnected());
        EXPECT_NE(DailyLog().find("Impossibile connettersi al database."), std::string::npos);

        // Every store operation runs once on the unusable database, in the order the error lines
        // below expect.
        auto r = NewRicerca();
        FillRicerca(r);
        Store().CancellazioneVecchieRichieste();
        Store().AggiornamentoDatabase();
        Store().InserisciRichiesta(r, "F", "id");
        Store().CancellaRichiesta("id", "0", 1);
        r.set_id("id");
        Store().UpdateRichiesta(r, 1);
        Store().UpdateRichiestePasswordVrex("u", "p");
        Store().UpdateRichiestePasswordCisco("u", "p");
        Store().CancellaRichiesteUtenteCisco("u", {{"id", 1}});
        int reloaded = 0;
        Store().LoadRequests(doc.GetRicerche(), [&](TXMLRicercaType, char, bool) { ++reloaded; });
        EXPECT_EQ(reloaded, 0);

        // One line per failure in call order: the connection, then one for each operation, and two
        // for the reload, which reads lists F and S.
        const std::string expected[] = {
            "Errore occorso durante la creazione della connessione : ",
            "Errore durante cancellazione richieste più vecchie di 3 giorni ",
            "Errore durante ricerca del campo GTK  ",
            "Errore occorso in inserimento richiesta : ",
            "Errore durante la cancellazione della richiesta ",
            "Errore occorso durante aggiornamento tabella richieste : ",
            "Errore durante l'aggiornamento delle richieste con nuova password Vrex ",
            "Errore durante l'aggiornamento delle richieste con nuova password Cisco ",
            "Errore durante la cancellazione delle richieste con utente cisco u : ",
            "Errore durante il caricamento delle richieste F : ",
            "Errore durante il caricamento delle richieste S : ",
        };
        const std::vector<std::string> errors = Lines(ErrorLog());
        // Lines not ending in CRLF are not counted, so a line cut short shows up as a missing
        // line.
        ASSERT_EQ(errors.size(), std::size(expected)) << ErrorLog();
        for (size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i].find(" - " + expected[i]), 23u) << errors[i];
            // Each line must carry the database's error text after its fixed prefix.
            EXPECT_GT(errors[i].size(), expected[i].size()) << "no error text: " << errors[i];
        }
        const std::string log = DailyLog();
        EXPECT_NE(log.find("ATTENZIONE!!! Lo Stato di connessione al database NON è aperto."), std::string::npos);
        for (const char* fine : {"Fine CancellazioneVecchieRichieste", "Fine AggiornamentoDatabase",
                                 "Fine InserisciRichiesta di Id id", "Fine CancellaRichiesta",
                                 "Fine UpdateRichiesta", "Fine UpdateRichieste"}) {
            EXPECT_NE(log.find(fine), std::string::npos) << fine;
        }
        EXPECT_NE(log.find("CancellazioneVecchieRichieste - Errore durante cancellazione richieste più vecchie di 3 "
                           "giorni "),
                  std::string::npos);
        EXPECT_EQ(std::filesystem::is_regular_file(dir / "richieste.fdb"), isFile);
        if (isFile) {
            EXPECT_EQ(ReadFile(dir / "richieste.fdb"), before);  // never overwritten
        }
    }
}

// A control character that came with client or registry text is written
// escaped, as in the daily log: nothing a terminal following the file acts on.
TEST_F(CredentialsTest, ErrorLinesCarryNoControlCharacters) {
    Store().ScriviErrore("utente cisco \x1b[2J\x1b]0;x\x07 e \xC2\x9B" "2J : errore");
    const std::string raw = ReadFile(dir / "errori.log");
    EXPECT_NE(raw.find("utente cisco \\x1b[2J\\x1b]0;x\\x07 e \\u009b2J : errore\r\n"), std::string::npos) << raw;
    EXPECT_EQ(raw.find('\x1b'), std::string::npos);
}

TEST_F(CredentialsTest, ErrorLinesAreAppendedWholeAndKeepEarlierLines) {
    // The earlier line must survive, unchanged, ahead of the new ones.
    WriteFile(dir / "errori.log", "riga precedente\r\n");
    Store().ScriviErrore("Errore durante cancellazione richieste più vecchie di 3 giorni x");
    // The newline inside the message becomes a blank, so one message stays one line.
    Store().ScriviErrore("prima riga\nseconda riga");
    // Each new line dated as the daily log's lines: "DD/MM/YYYY HH:NN:SS:ZZZ - ".
    const std::string stamp = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3} - )";
    const std::string raw = ReadFile(dir / "errori.log");
    // The ù of "più" is written as the single byte \xf9.
    EXPECT_TRUE(std::regex_match(raw, std::regex("riga precedente\r\n" + stamp +
                                                 "Errore durante cancellazione richieste pi\xf9 vecchie di 3 giorni x\r\n" +
                                                 stamp + "prima riga seconda riga\r\n")))
        << raw;

    // Writers on many threads: every line whole, none lost.
    std::vector<std::thread> writers;
    // Four threads write 50 lines of 300 e's each, 200 lines in all.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) Store().ScriviErrore("w" + std::to_string(t) + "-" + std::string(300, 'e'));
        });
    }
    for (auto& w : writers) w.join();
    const std::vector<std::string> lines = Lines(ReadFile(dir / "errori.log"));
    const std::regex written(stamp + "w\\d-e{300}");
    for (const auto& line : lines) {
        if (line.find(" - w") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(line, written)) << line;
        }
    }
    // Three earlier lines (the one written first and the two above) plus the 200 from the threads.
    EXPECT_EQ(lines.size(), 3u + 200u);
}

}  // namespace
}  // namespace corvano::test
