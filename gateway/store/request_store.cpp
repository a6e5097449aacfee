#include "gateway/store/request_store.h"

#include "common/daily_log.h"
#include "common/gateway_metrics.h"
#include "common/text_encoding.h"
#include "common/value_helpers.h"
#include "gateway/store/database_in_use.h"
#include "gateway/store/error_log_rotation.h"
#include "gateway/store/fb_transaction.h"
#include "gateway/store/richieste_columns.h"
#include "gateway/store/richieste_schema.h"
#include "platform/log_safe_text.h"
#include "platform/event_log.h"
#include "platform/executable_dir.h"
#include "platform/file_writing.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace corvano {

namespace {

// The insert, built from the column table, with the row's Progressivo last.
std::string InsertSql() {
    std::string columns, marks;
    for (const RichiesteColumn& column : RichiesteColumns()) {
        columns += std::string(column.name) + ",";
        marks += "?, ";
    }
    return "INSERT INTO richieste (" + columns + "Progressivo) VALUES (" + marks + "?)";
}

// The outcome update, built from the column table.
std::string UpdateSql() {
    std::string set;
    for (const RichiesteColumn& column : RichiesteColumns()) {
        if (!column.outcome) continue;
        if (!set.empty()) set += ", ";
        set += std::string(column.name) + " = ?";
    }
    return "UPDATE richieste SET " + set + " WHERE IdRichiesta = ? AND Progressivo = ?";
}

// Aged rows, and rows without a date, which could never age: SEND refuses a
// search whose date it cannot read, so such a row was stored by an earlier
// version (an empty date had already left the queue at the next SEND, while
// its row stayed and came back at every restart).
constexpr const char* kCercaVecchieSql =
    "SELECT FIRST 1 1 FROM richieste WHERE DataRichiesta <= ? OR DataRichiesta IS NULL";
constexpr const char* kCancellaVecchieSql = "DELETE FROM richieste WHERE DataRichiesta <= ? OR DataRichiesta IS NULL";

constexpr const char* kNotOpenText = "connessione al database non aperta";

// The date the search reads from its text, NULL when it reads none. The
// request date is the date the row ages from: one later than tomorrow ages
// from today, the day it is stored (the text column keeps the client's date).
FbValue DateValue(const RichiesteColumn& column, std::string_view text) {
    if (auto date = StoredDate(column, text)) {
        if (std::string_view(column.name) == "DataRichiesta") {
            const CalendarDate today = Today();
            if (*date > today + std::chrono::days(1)) date = today;
        }
        return *date;
    }
    return FbNull{};
}

bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t follow = 0;
        if (c < 0x80) follow = 0;
        else if ((c & 0xE0) == 0xC0) follow = 1;
        else if ((c & 0xF0) == 0xE0) follow = 2;
        else if ((c & 0xF8) == 0xF0) follow = 3;
        else return false;
        if (i + follow >= s.size() && follow > 0) return false;
        for (size_t k = 1; k <= follow; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += follow + 1;
    }
    return true;
}

// A database written by an older installation may hold single-byte
// (Windows-1252) text; it is read as such.
std::string AsUtf8(std::string text) {
    if (!ValidUtf8(text)) text = Win1252ToUtf8(text);
    return text;
}

// A column as the node gets it. A client's text (and the result) comes back
// exactly as it was sent, blanks included: a search reloaded after a restart
// must run as the one that was queued. Our own values (the flags in their
// CHAR(1), the states, the identifier) are trimmed.
template <typename Row>
std::string ColumnText(const Row& row, const RichiesteColumn& column) {
    if (column.kind == RichiesteColumnKind::Text || column.kind == RichiesteColumnKind::Result)
        return AsUtf8(row.Text(column.name));
    return AsUtf8(Trim(row.Text(column.name)));
}

// A BIGINT column; 0 for NULL or anything unreadable.
template <typename Row>
int64_t Progressivo(const Row& row, std::string_view column) {
    try {
        const std::string text = row.Text(column);
        return text.empty() ? 0 : std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

// A column's text for a message; "" when the row has no such column.
std::string RowText(const FbRow& row, std::string_view column) {
    try {
        return row.HasColumn(column) ? row.Text(column) : std::string();
    } catch (const std::exception&) {
        return std::string();
    }
}

template <typename Row>
std::string Data(const Row& row, std::string_view column) {
    auto date = row.Date(column);
    return date ? FormatDdMmYyyy(*date) : std::string();
}

}  // namespace

RequestStore::RequestStore(RecursiveMutex& m_criticalSection, bool logSwitch)
    : m_criticalSection(m_criticalSection), m_logSwitch(logSwitch) {}

RequestStore::~RequestStore() {
    MutexLock lock(m_criticalSection);
    Disconnect();
}

void RequestStore::ForgetStatements() {
    m_insert.reset();
    m_progressivo.reset();
    m_aggiorna.reset();
    m_cancellaVecchie.reset();
    m_cercaVecchie.reset();
    m_lettura.reset();
}

void RequestStore::Disconnect() {
    ForgetStatements();
    m_connection.Detach();
}

std::filesystem::path RequestStore::LocalDatabasePath() { return ExecutableDir() / "richieste.fdb"; }

std::filesystem::path RequestStore::ErrorFilePath() { return ExecutableDir() / "errori.log"; }

void RequestStore::Log(std::string_view message) const { LogLine(m_logSwitch, message); }

void RequestStore::ReportError(std::string_view prefix, const std::exception& e) {
    std::string line(prefix);
    line += e.what();
    ScriviErrore(line);
    // The same line in the daily log, where the operator follows the steps
    // that led to it.
    Log(line);
}

bool RequestStore::IsConnected() const {
    MutexLock lock(m_criticalSection);
    return m_connection.IsOpen();
}

// ------------------------------------------------------------- connection

void RequestStore::Connect(const DatabaseCredentials& c) {
    FbConnectParams params;
    params.user = c.UserName;
    params.password = c.Password;
    if (c.DataBase.empty()) {
        const auto path = LocalDatabasePath();
        params.database = path.string();
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            Log("Database " + params.database + " non trovato: viene creato un nuovo database.");
            m_connection = FbAttachment::Create(params);
            // The rows hold the clients' registry and VPN passwords: the file
            // is for the service's own user only.
            std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace, ec);
            if (ec) Log("Impossibile restringere i permessi di " + params.database + " : " + ec.message());
        }
    } else {
        params.database = c.DataBase;
    }
    if (!m_connection.IsOpen()) m_connection = FbAttachment::Attach(params);
    if (!c.DataBase.empty())
        CheckDatabaseNotInUse(m_connection, c.DataBase, [this](std::string_view line) { Log(line); });
    if (CreateRichiesteTableIfMissing(m_connection)) {
        Log("Tabella richieste creata nel database.");
        return;
    }
    // Without the columns that keep each date as sent, no search can be
    // stored: the failure is said here, and again at each SEND.
    try {
        for (const std::string& colonna : AddDateTextColumnsIfMissing(m_connection))
            Log("Colonna " + colonna + " aggiunta alla tabella richieste.");
    } catch (const std::exception& e) {
        ReportError("Errore durante l'aggiunta delle colonne delle date alla tabella richieste : ", e);
    }
    // A table of an older installation gets the arrival-order column and the
    // indexes the statements rely on (one of them covers that column);
    // without them the connection still serves, only slower.
    try {
        for (const std::string& colonna : WidenRichiesteColumns(m_connection))
            Log("Colonna " + colonna + " caratteri allargata nella tabella richieste.");
    } catch (const std::exception& e) {
        ReportError("Errore durante l'allargamento delle colonne della tabella richieste : ", e);
    }
    try {
        if (CreateProgressivoIfMissing(m_connection)) Log("Colonna Progressivo aggiunta alla tabella richieste.");
        for (const std::string& indice : CreateRichiesteIndexesIfMissing(m_connection))
            Log("Indice " + indice + " creato sulla tabella richieste.");
    } catch (const std::exception& e) {
        ReportError("Errore durante la creazione degli indici della tabella richieste : ", e);
    }
}

bool RequestStore::CreaConnessioneDatabase(const DatabaseCredentials& credenziali) {
    MutexLock lock(m_criticalSection);
    Log("Prima della creazione della connessione al database.");
    Disconnect();
    try {
        Connect(credenziali);
    } catch (const std::exception& e) {
        m_connection.Detach();
        ReportError("Errore occorso durante la creazione della connessione : ", e);
        // Without its database the gateway keeps nothing across a restart:
        // the system log says so too, where the operator looks first.
        EventLogError(EventLogIdent(), std::string("Errore occorso durante la creazione della connessione : ") + e.what());
    }
    if (m_connection.IsOpen()) {
        Log("Connessione al database ok.");
        return true;
    }
    Log("Impossibile connettersi al database.");
    return false;
}

bool RequestStore::CreaConnessioneDatabase(const std::string& user, const std::string& password) {
    return CreaConnessioneDatabase(DatabaseCredentials{user, password, ""});
}

void RequestStore::Execute(std::string_view sql, const std::vector<FbValue>& params) {
    FbTransaction tra(m_connection);
    FbStatement statement(m_connection, tra, sql);
    statement.Execute(tra, params);
    tra.Commit();
}

// ------------------------------------------------------------- operations

void RequestStore::AggiornamentoDatabase() {
    MutexLock lock(m_criticalSection);
    try {
        bool presente = false;
        {
            FbTransaction tra(m_connection);
            FbStatement query(m_connection, tra,
                              "SELECT 1 FROM RDB$RELATION_FIELDS RF WHERE RF.RDB$RELATION_NAME = ? "
                              "AND RF.RDB$FIELD_NAME = ?");
            FbCursor rows = query.Open(tra, {std::string_view("RICHIESTE"), std::string_view("GTK")});
            presente = rows.Fetch();
        }
        if (!presente) {
            // No statement or transaction of ours may hold the table while it
            // changes, and the statements are prepared again against the new one.
            ForgetStatements();
            FbTransaction tra(m_connection);
            std::string sql = "ALTER TABLE RICHIESTE ADD GTK VARCHAR(";
            for (const RichiesteColumn& column : RichiesteColumns())
                if (std::string_view(column.name) == "GTK") sql += std::to_string(column.width);
            // UTF8 whatever the database's default: the width counts characters.
            m_connection.ExecuteImmediate(tra, sql + ") CHARACTER SET UTF8");
            tra.Commit();
        }
    } catch (const std::exception& e) {
        ReportError("Errore durante ricerca del campo GTK  ", e);
    }
    Log("Fine AggiornamentoDatabase");
}

void RequestStore::CancellazioneVecchieRichieste() {
    Log("CancellazioneVecchieRichieste - Prima di m_criticalSection.Acquire");
    MutexLock lock(m_criticalSection);
    Log("CancellazioneVecchieRichieste - Dopo di m_criticalSection.Acquire");
    try {
        const CalendarDate limite = Today() - std::chrono::days{3};
        Log("CancellazioneVecchieRichieste - Prima di zq.ExecSQL");
        // Most SENDs find nothing to delete: a read-only look first spares
        // them the write (and the disk flush) of a transaction that deletes.
        bool anyAged = true;
        try {
            if (!m_lettura) m_lettura = std::make_unique<FbTransaction>(m_connection, FbTransaction::Mode::ReadOnly);
            if (!m_cercaVecchie)
                m_cercaVecchie = std::make_unique<FbStatement>(
                    m_connection, *m_lettura, kCercaVecchieSql);
            anyAged = m_cercaVecchie->Open(*m_lettura, {limite}).Fetch();
        } catch (...) {
            // Made again at the next SEND (the connection may have been lost).
            m_cercaVecchie.reset();
            m_lettura.reset();
            throw;
        }
        if (anyAged) {
            FbTransaction tra(m_connection);
            if (!m_cancellaVecchie)
                m_cancellaVecchie =
                    std::make_unique<FbStatement>(m_connection, tra, kCancellaVecchieSql);
            m_cancellaVecchie->Execute(tra, {limite});
            tra.Commit();
        }
        Log("CancellazioneVecchieRichieste - Dopo di zq.ExecSQL");
    } catch (const std::exception& e) {
        ReportError("Errore durante cancellazione richieste più vecchie di 3 giorni ", e);
        Log(std::string("CancellazioneVecchieRichieste - Errore durante cancellazione richieste più vecchie di 3 "
                        "giorni ") +
            e.what());
    }
    Log("Fine CancellazioneVecchieRichieste");
}

int64_t RequestStore::InserisciRichiesta(const TXMLRicercaType& r, std::string_view listLetter,
                                          std::string_view id) {
    const RequestToInsert one{r, listLetter.empty() ? 'F' : listLetter.front(), {}};
    std::vector<int64_t> progressivi;
    std::string errore;
    if (!InsertRequests(id, std::span<const RequestToInsert>(&one, 1), progressivi, errore)) return 0;
    return progressivi.front();
}

bool RequestStore::InsertRequests(std::string_view id, std::span<const RequestToInsert> ricerche,
                                       std::vector<int64_t>& progressivi, std::string& errore,
                                       const std::function<bool()>& abandon) {
    progressivi.clear();
    errore.clear();
    const auto columns = RichiesteColumns();
    // The rows go in batches, all in one transaction: the lock is let go
    // between two batches, so that a request of many searches never keeps the
    // other clients and the worker from the database for longer than one
    // batch, and still all of them are stored or none. The values of a batch
    // are read before the lock is taken.
    std::unique_ptr<FbTransaction> tra;
    bool abandoned = false;
    try {
        std::size_t next = 0;
        do {
            if (abandon && abandon()) {
                abandoned = true;
                throw std::runtime_error(std::string(kInsertAbandoned));
            }
            const std::size_t end = std::min(ricerche.size(), next + kInsertBatch);
            // One text per column plus the Progressivo: the parameters view
            // these texts, which never move once the batch is read.
            std::vector<std::vector<std::string>> batch;
            batch.reserve(end - next);
            for (std::size_t k = next; k < end; ++k) {
                const RequestToInsert& nuova = ricerche[k];
                std::vector<std::string>& texts = batch.emplace_back(columns.size() + 1);
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    const RichiesteColumn& column = columns[i];
                    switch (column.kind) {
                        case RichiesteColumnKind::ListLetter: texts[i] = std::string(1, nuova.listLetter); break;
                        case RichiesteColumnKind::Identifier: texts[i] = std::string(id); break;
                        case RichiesteColumnKind::ClientAddress: texts[i] = nuova.clientAddress; break;
                        case RichiesteColumnKind::State:
                        case RichiesteColumnKind::Outcome: texts[i] = "0"; break;  // pending
                        case RichiesteColumnKind::Result: break;                    // no result yet
                        default: texts[i] = column.read(nuova.ricerca); break;
                    }
                }
            }
            MutexLock lock(m_criticalSection);
            if (!tra) tra = std::make_unique<FbTransaction>(m_connection);
            if (!m_insert) m_insert = std::make_unique<FbStatement>(m_connection, *tra, InsertSql());
            if (!m_progressivo)
                m_progressivo = std::make_unique<FbStatement>(
                    m_connection, *tra, "SELECT NEXT VALUE FOR GEN_RICHIESTE_PROGRESSIVO AS P FROM RDB$DATABASE");
            for (std::vector<std::string>& texts : batch) {
                int64_t progressivo = 0;
                {
                    FbCursor rows = m_progressivo->Open(*tra);
                    if (rows.Fetch()) progressivo = Progressivo(rows, "P");
                }
                if (progressivo <= 0) throw FbError("nessun Progressivo per la nuova riga");
                texts.back() = std::to_string(progressivo);
                std::vector<FbValue> values;
                values.reserve(texts.size());
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    const RichiesteColumn& column = columns[i];
                    if (column.kind == RichiesteColumnKind::Date)
                        values.push_back(DateValue(column, texts[i]));
                    else if (column.kind == RichiesteColumnKind::Flag)
                        values.push_back(std::string_view(StoredFlag(column, texts[i]) ? "S" : "N"));
                    else if (column.kind == RichiesteColumnKind::Result)
                        values.push_back(FbBlobText{texts[i]});
                    else
                        values.push_back(std::string_view(texts[i]));
                }
                values.push_back(std::string_view(texts.back()));
                m_insert->Execute(*tra, values);
                progressivi.push_back(progressivo);
            }
            next = end;
            if (next == ricerche.size()) {
                if (abandon && abandon()) {
                    abandoned = true;
                    throw std::runtime_error(std::string(kInsertAbandoned));
                }
                tra->Commit();
                tra.reset();
            }
        } while (next < ricerche.size());
    } catch (const std::exception& e) {
        MutexLock lock(m_criticalSection);
        tra.reset();  // rolled back: nothing of the request stays
        progressivi.clear();
        errore = e.what();
        // A statement that failed may be left unusable: prepared again next time.
        m_insert.reset();
        m_progressivo.reset();
        if (abandoned)
            Log("Inserimento della richiesta " + std::string(id) + " annullato : " + errore);
        else
            ReportError("Errore occorso in inserimento richiesta : ", e);
    }
    Log("Fine InserisciRichiesta di Id " + std::string(id));
    return errore.empty();
}

void RequestStore::CancellaRichiesta(std::string_view id, std::string_view state, int64_t progressivo) {
    MutexLock lock(m_criticalSection);
    try {
        if (progressivo <= 0) throw FbError("riga senza Progressivo di " + std::string(id) + ": nessuna riga cancellata");
        const std::string riga = std::to_string(progressivo);
        if (state.empty())
            Execute("DELETE FROM richieste WHERE IdRichiesta = ? AND Progressivo = ?", {id, std::string_view(riga)});
        else
            Execute("DELETE FROM richieste WHERE IdRichiesta = ? AND Progressivo = ? AND Stato = ?",
                   {id, std::string_view(riga), state});
    } catch (const std::exception& e) {
        ReportError("Errore durante la cancellazione della richiesta ", e);
    }
    Log("Fine CancellaRichiesta");
}

void RequestStore::UpdateRichiesta(const TXMLRicercaType& ricerca, int64_t progressivo) {
    MutexLock lock(m_criticalSection);
    try {
        if (!m_connection.IsOpen()) {
            Log("ATTENZIONE!!! Lo Stato di connessione al database NON è aperto.");
            throw FbError(kNotOpenText);
        }
        const std::string id = ricerca.id();
        if (progressivo <= 0) throw FbError("riga senza Progressivo di " + id + ": nessuna riga aggiornata");
        std::vector<std::string> texts;
        for (const RichiesteColumn& column : RichiesteColumns())
            if (column.outcome) texts.push_back(column.read(ricerca));
        texts.push_back(id);
        texts.push_back(std::to_string(progressivo));
        // `texts` is complete before any view of it is taken.
        std::vector<FbValue> values;
        std::size_t i = 0;
        for (const RichiesteColumn& column : RichiesteColumns()) {
            if (!column.outcome) continue;
            if (column.kind == RichiesteColumnKind::Result)
                values.push_back(FbBlobText{texts[i++]});
            else
                values.push_back(std::string_view(texts[i++]));
        }
        values.push_back(std::string_view(texts[i++]));
        values.push_back(std::string_view(texts[i++]));
        FbTransaction tra(m_connection);
        if (!m_aggiorna) m_aggiorna = std::make_unique<FbStatement>(m_connection, tra, UpdateSql());
        m_aggiorna->Execute(tra, values);
        tra.Commit();
    } catch (const std::exception& e) {
        ReportError("Errore occorso durante aggiornamento tabella richieste : ", e);
    }
    Log("Fine UpdateRichiesta");
}

void RequestStore::UpdateRichiestePasswordVrex(std::string_view user, std::string_view password) {
    UpdateStoredPassword("UPDATE richieste SET passwordVrex = ? WHERE utenteVrex = ?",
                         "Errore durante l'aggiornamento delle richieste con nuova password Vrex ", user, password);
}

void RequestStore::UpdateRichiestePasswordCisco(std::string_view user, std::string_view password) {
    UpdateStoredPassword("UPDATE richieste SET passwordCisco = ? WHERE utenteCisco = ?",
                         "Errore durante l'aggiornamento delle richieste con nuova password Cisco ", user, password);
}

void RequestStore::UpdateStoredPassword(std::string_view sql, std::string_view errorPrefix, std::string_view user,
                                        std::string_view password) {
    MutexLock lock(m_criticalSection);
    try {
        Execute(sql, {password, user});
    } catch (const std::exception& e) {
        ReportError(errorPrefix, e);
    }
    Log("Fine UpdateRichieste");
}

void RequestStore::CancellaRichiesteUtenteCisco(std::string_view user, const std::vector<QueuedRow>& righe) {
    MutexLock lock(m_criticalSection);
    try {
        if (!righe.empty()) {
            FbTransaction tra(m_connection);
            FbStatement cancella(m_connection, tra,
                                 "DELETE FROM richieste WHERE utenteCisco = ? AND IdRichiesta = ? AND Progressivo = ?");
            for (const QueuedRow& riga : righe) {
                if (riga.progressivo <= 0) continue;
                const std::string progressivo = std::to_string(riga.progressivo);
                cancella.Execute(tra, {user, std::string_view(riga.id), std::string_view(progressivo)});
            }
            tra.Commit();
        }
    } catch (const std::exception& e) {
        ReportError("Errore durante la cancellazione delle richieste con utente cisco " + std::string(user) + " : ", e);
    }
    Log("Fine UpdateRichieste");
}

void RequestStore::ScriviErrore(std::string_view message) {
    ProcessGatewayMetrics().DatabaseError();
    MutexLock lock(m_criticalSection);
    // Appended, never rewritten: a crash cannot take earlier lines with it.
    // One line, dated as the daily log's lines are, with no control
    // character a terminal would act on.
    std::string line = DailyLogTimestamp() + " - " + Utf8ToWin1252(LogSafeText(message), Unmappable::Replace);
    line += "\r\n";
    RotateBySize(ErrorFilePath(), ErrorLogLimitBytes(ExecutableDir() / "VrexWsService.ini"), kErrorLogCopies);
    // A line that cannot be written is lost: there is no other place to say so.
    // Its lines may quote registry texts: the service's user and group only.
    AppendToFile(ErrorFilePath(), line, 0640);
}

// ------------------------------------------------------------------ reload

void RequestStore::CaricaRichiesta(const FbCursor& row, TXMLRicercaType r) { CaricaRichiesta(row.Copy(), r); }

void RequestStore::CaricaRichiesta(const FbRow& row, TXMLRicercaType r) {
    // The outcome goes last, so that `Esito` is the search's last element.
    for (const bool outcome : {false, true}) {
        for (const RichiesteColumn& column : RichiesteColumns()) {
            if (!column.write) continue;
            const bool esito = column.kind == RichiesteColumnKind::Outcome || column.kind == RichiesteColumnKind::Result;
            if (esito != outcome) continue;
            if (!row.HasColumn(column.name)) continue;  // GTK, in a table that has not got it yet
            switch (column.kind) {
                case RichiesteColumnKind::Date: column.write(r, Data(row, column.name)); break;
                case RichiesteColumnKind::DateText:
                    // A row stored before the text was kept has its DATE only.
                    if (!row.IsNull(column.name)) column.write(r, AsUtf8(row.Text(column.name)));
                    break;
                default: column.write(r, ColumnText(row, column)); break;
            }
        }
    }
}

void RequestStore::LoadRequests(TXMLRicercheType ricerche, const OnRicercaLoaded& onRicerca) {
    LoadRequests(ricerche, OnRowLoaded([&onRicerca](TXMLRicercaType r, char letter, bool pending, const LoadedRow&) {
                        if (onRicerca) onRicerca(r, letter, pending);
                    }));
}

namespace {

// Removes the values of an element and of everything below it: texts go,
// attributes stay with empty values, except the test-plate flag, which
// CaricaRichiesta adds only to the rows that have it.
void ClearValues(pugi::xml_node element) {
    for (pugi::xml_attribute a = element.first_attribute(); a;) {
        const pugi::xml_attribute next = a.next_attribute();
        if (std::strcmp(a.name(), "isTargaProva") == 0)
            element.remove_attribute(a);
        else
            a.set_value("");
        a = next;
    }
    for (pugi::xml_node child = element.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element)
            ClearValues(child);
        else
            element.remove_child(child);
        child = next;
    }
}

// The elements and attributes CaricaRichiesta gives every row of the query,
// without values, parsed into the queue document at its top level. Each
// reloaded search starts as a copy of it: pugixml lets a copy share the names
// of nodes parsed into its own document, so the reloaded searches do not each
// hold their own copy of some fifty element and attribute names. Null when it
// cannot be made (the rows are then built element by element).
pugi::xml_node MakePrototype(pugi::xml_node documento, const FbRow& row) {
    pugi::xml_document bozza;
    const pugi::xml_node modello = bozza.append_child(TXMLRicercaType::kTag);
    RequestStore::CaricaRichiesta(row, TXMLRicercaType(modello));
    ClearValues(modello);
    std::ostringstream testo;
    modello.print(testo, "", pugi::format_raw);
    const std::string xml = testo.str();
    const pugi::xml_node ultimo = documento.last_child();
    if (!documento.append_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return {};
    const pugi::xml_node prototipo = documento.last_child();
    return prototipo != ultimo ? prototipo : pugi::xml_node();
}

}  // namespace

namespace {

// Rows handed from the thread that fetches them to the one that builds the
// searches, in batches; at most a few batches wait, so memory stays bounded.
class RowBatchQueue {
public:
    // False when the reader has been told to stop.
    bool Push(std::vector<FbRow> lotto) {
        MutexLock lock(mutex_);
        spazio_.wait(lock, [this]() REQUIRES(mutex_) { return lotti_.size() < kMassimo || fermata_; });
        if (fermata_) return false;
        lotti_.push_back(std::move(lotto));
        pronto_.notify_one();
        return true;
    }
    // The reader has finished: with `errore` when fetching failed.
    void Close(std::exception_ptr errore = nullptr) {
        MutexLock lock(mutex_);
        chiusa_ = true;
        errore_ = errore;
        pronto_.notify_one();
    }
    // The builder gives up (it failed): the reader stops at its next batch.
    void Stop() {
        MutexLock lock(mutex_);
        fermata_ = true;
        spazio_.notify_one();
    }
    // The next batch; false when there is none left. A fetch failure is
    // raised once the rows read before it have been taken.
    bool Pop(std::vector<FbRow>& lotto) {
        MutexLock lock(mutex_);
        pronto_.wait(lock, [this]() REQUIRES(mutex_) { return !lotti_.empty() || chiusa_; });
        if (lotti_.empty()) {
            if (errore_) std::rethrow_exception(std::exchange(errore_, nullptr));
            return false;
        }
        lotto = std::move(lotti_.front());
        lotti_.pop_front();
        spazio_.notify_one();
        return true;
    }

private:
    static constexpr std::size_t kMassimo = 8;
    Mutex mutex_;
    std::condition_variable_any pronto_, spazio_;
    std::deque<std::vector<FbRow>> lotti_ GUARDED_BY(mutex_);
    bool chiusa_ GUARDED_BY(mutex_) = false;
    bool fermata_ GUARDED_BY(mutex_) = false;
    std::exception_ptr errore_ GUARDED_BY(mutex_);
};

}  // namespace

void RequestStore::LoadRequests(TXMLRicercheType ricerche, const OnRowLoaded& onRiga) {
    MutexLock lock(m_criticalSection);
    pugi::xml_node prototipo;
    for (const char letter : {'F', 'S'}) {
        try {
            FbTransaction tra(m_connection);
            FbStatement query(m_connection, tra, "select * from richieste where TipoRichiesta = ? order by Progressivo");
            const std::string lettera(1, letter);
            FbCursor rows = query.Open(tra, {std::string_view(lettera)});
            RicercaListBinding lista = letter == 'F' ? RicercaListBinding(ricerche.Fast()) : ricerche.Slow();
            // One thread fetches and copies the rows while this one builds the
            // searches: the two halves of a large reload run side by side.
            // This thread is the only one that touches the queue document.
            RowBatchQueue coda;
            std::thread lettore([&rows, &coda] {
                constexpr std::size_t kLotto = 256;
                try {
                    std::vector<FbRow> lotto;
                    lotto.reserve(kLotto);
                    while (rows.Fetch()) {
                        lotto.push_back(rows.Copy());
                        if (lotto.size() == kLotto) {
                            if (!coda.Push(std::move(lotto))) return;
                            lotto = {};
                            lotto.reserve(kLotto);
                        }
                    }
                    if (!lotto.empty() && !coda.Push(std::move(lotto))) return;
                    coda.Close();
                } catch (...) {
                    coda.Close(std::current_exception());
                }
            });
            // Whatever happens here, the reader is stopped and joined before
            // the cursor and the transaction go.
            struct ReaderJoin {
                RowBatchQueue& coda;
                std::thread& lettore;
                ~ReaderJoin() {
                    coda.Stop();
                    lettore.join();
                }
            } attesa{coda, lettore};
            std::vector<FbRow> lotto;
            while (coda.Pop(lotto)) {
                for (const FbRow& riga : lotto) {
                    if (!prototipo) prototipo = MakePrototype(ricerche.node().root(), riga);
                    TXMLRicercaType r = prototipo ? lista.AddCopy(TXMLRicercaType(prototipo)) : lista.Add();
                    try {
                        CaricaRichiesta(riga, r);
                        if (onRiga) {
                            LoadedRow facts;
                            facts.progressivo = riga.HasColumn("Progressivo") ? Progressivo(riga, "Progressivo") : 0;
                            if (riga.HasColumn("DataRichiesta") && !riga.IsNull("DataRichiesta"))
                                facts.ageingDate = riga.Date("DataRichiesta");
                            if (riga.HasColumn(kClientAddressColumn) && !riga.IsNull(kClientAddressColumn))
                                facts.clientAddress = riga.Text(kClientAddressColumn);
                            onRiga(r, letter, r.stato() == "0", facts);
                        }
                    } catch (const std::exception& e) {
                        // A row that cannot be read back into a search is set
                        // aside (it stays in the table, where it ages out) and
                        // the reload goes on with the next one.
                        lista.Remove(r);
                        ReportError("Richiesta non ricaricata, riga messa da parte (Id " + RowText(riga, "IdRichiesta") +
                                        ", Progressivo " + RowText(riga, "Progressivo") + ") : ",
                                    e);
                    }
                }
            }
        } catch (const std::exception& e) {
            ReportError(std::string("Errore durante il caricamento delle richieste ") + letter + " : ", e);
        }
    }
    if (prototipo) prototipo.parent().remove_child(prototipo);
}

}  // namespace corvano
