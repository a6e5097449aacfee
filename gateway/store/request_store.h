#pragma once
// The request database: every search a client sends is kept as one row of
// the table `richieste`, so that pending and finished searches survive a
// restart. The worker owns one store; every operation runs under the
// worker's re-entrant lock, catches its own errors (they go to "errori.log"
// beside the executable and to the daily log) and never raises.
//
// The database is "richieste.fdb" beside the executable, opened with the
// embedded engine (no server), and created with its table when the file is
// missing; or a Firebird server database named in the ini file. The
// connection's character set is UTF8: values go in and come out as the
// program's UTF-8 text, every one of them as a bound parameter.
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "gateway/documents/ricerche_binding.h"
#include "gateway/store/database_credentials.h"
#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_statement.h"

#include <cstdint>
#include <optional>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvano {

class RequestStore {
public:
    RequestStore(RecursiveMutex& m_criticalSection, bool logSwitch);
    ~RequestStore();
    RequestStore(const RequestStore&) = delete;
    RequestStore& operator=(const RequestStore&) = delete;

    // "richieste.fdb" beside the executable.
    static std::filesystem::path LocalDatabasePath();
    // "errori.log" beside the executable.
    static std::filesystem::path ErrorFilePath();

    // Opens (replacing any open connection) the database with clear credentials.
    bool CreaConnessioneDatabase(const DatabaseCredentials& credenziali);
    bool CreaConnessioneDatabase(const std::string& user, const std::string& password);
    bool IsConnected() const;

    // Adds the column GTK to a table that lacks it.
    void AggiornamentoDatabase();
    // Deletes the rows whose DataRichiesta is three or more days before today,
    // and the rows without one (stored by an earlier version: they never age).
    void CancellazioneVecchieRichieste();
    // One search of a request to be stored: the search and its list letter
    // ('F' Fast, 'S' Slow).
    struct RequestToInsert {
        TXMLRicercaType ricerca;
        char listLetter;
        std::string clientAddress;  // the address of the client that sent it
    };
    // Stores the searches of one request (identifier `id`) in one
    // transaction: all of them or none. On success `progressivi` holds each
    // row's Progressivo, in the order given, and the result is true; on
    // failure nothing is stored and `errore` says why (also written to
    // errori.log and the daily log).
    //
    // The rows are written in batches of kInsertBatch, within that one
    // transaction; the lock is held for one batch at a time, and the searches
    // are read while it is not held (they must not change meanwhile). A
    // batch is a few rows: another client's SEND, which needs the lock for
    // its own row, waits for a few durable writes at most.
    //
    // `abandon`, when given, is asked before each batch and before the
    // commit: true rolls the whole request back, as a failure whose `errore`
    // is kInsertAbandoned (the service is stopping).
    bool InsertRequests(std::string_view id, std::span<const RequestToInsert> ricerche,
                            std::vector<int64_t>& progressivi, std::string& errore,
                            const std::function<bool()>& abandon = {});
    static constexpr std::string_view kInsertAbandoned = "servizio in arresto: nessuna ricerca memorizzata";
    static constexpr std::size_t kInsertBatch = 4;
    // One search: listLetter "F" or "S". Returns the row's Progressivo, 0
    // when it was not stored.
    int64_t InserisciRichiesta(const TXMLRicercaType& ricerca, std::string_view listLetter, std::string_view id);
    // Every statement below that changes a search's row names the row by its
    // identifier and its Progressivo: the other searches of the same request
    // are never touched. A Progressivo of 0 (unknown) changes nothing.
    //
    // Deletes the row; with a non-empty state only while it is in that state.
    void CancellaRichiesta(std::string_view id, std::string_view state, int64_t progressivo);
    // Records the outcome of a processed search: its state, its Esito's state
    // and text, and its new passwords (emptied once the change has run).
    void UpdateRichiesta(const TXMLRicercaType& ricerca, int64_t progressivo);
    void UpdateRichiestePasswordVrex(std::string_view user, std::string_view password);
    void UpdateRichiestePasswordCisco(std::string_view user, std::string_view password);
    // Deletes, in one transaction, the rows of the searches of a VPN user
    // withdrawn after a refused login: each given by identifier and Progressivo.
    struct QueuedRow {
        std::string id;
        int64_t progressivo;
    };
    void CancellaRichiesteUtenteCisco(std::string_view user, const std::vector<QueuedRow>& righe);
    // Appends one line to "errori.log".
    void ScriviErrore(std::string_view message);

    // Reload at start. Rows of the Fast list ('F') come first, then those of
    // the Slow list ('S'), each in the order the database returns them. Each
    // row becomes a new `Ricerca` appended to the matching list of
    // `ricerche`; `onRicerca` then gets the node, its list letter and whether
    // it is still pending (Stato "0") or finished (its result waits in the
    // output queue).
    using OnRicercaLoaded = std::function<void(TXMLRicercaType ricerca, char listLetter, bool pending)>;
    void LoadRequests(TXMLRicercheType ricerche, const OnRicercaLoaded& onRicerca);
    // What a row holds besides the search itself.
    struct LoadedRow {
        int64_t progressivo = 0;  // 0 for a row stored without one
        // The stored request date, which the row ages from; nothing when NULL.
        std::optional<CalendarDate> ageingDate;
        // The client address that sent it; "" for rows stored before it was kept.
        std::string clientAddress;
    };
    // The same, with what the row holds besides the search.
    using OnRowLoaded =
        std::function<void(TXMLRicercaType ricerca, char listLetter, bool pending, const LoadedRow& row)>;
    void LoadRequests(TXMLRicercheType ricerche, const OnRowLoaded& onRiga);
    // Copies a row of a "select * from richieste" (the current one of a
    // cursor, or one copied out of it) into a node.
    static void CaricaRichiesta(const FbCursor& row, TXMLRicercaType ricerca);
    static void CaricaRichiesta(const FbRow& row, TXMLRicercaType ricerca);

private:
    void Log(std::string_view message) const;
    // Writes "<prefix><error text>" to errori.log.
    void ReportError(std::string_view prefix, const std::exception& e);
    void Connect(const DatabaseCredentials& credenziali) REQUIRES(m_criticalSection);
    // Frees the prepared statements and the read transaction, which belong to
    // the connection; each is made again when next needed.
    void ForgetStatements() REQUIRES(m_criticalSection);
    // ForgetStatements, then detaches from the database.
    void Disconnect() REQUIRES(m_criticalSection);
    // One statement in its own transaction, committed at the end. Throws FbError.
    void Execute(std::string_view sql, const std::vector<FbValue>& params) REQUIRES(m_criticalSection);
    // Runs `sql`, which sets one of the user's stored passwords (parameters:
    // the password, then the user); a failure goes to errori.log after
    // `errorPrefix`.
    void UpdateStoredPassword(std::string_view sql, std::string_view errorPrefix, std::string_view user,
                              std::string_view password);

    // The worker's lock: it guards the connection and the statements below.
    RecursiveMutex& m_criticalSection;
    bool m_logSwitch;
    FbAttachment m_connection GUARDED_BY(m_criticalSection);
    // Prepared once per connection; declared after the connection so it goes first.
    std::unique_ptr<FbStatement> m_insert GUARDED_BY(m_criticalSection);
    // The next Progressivo, taken before each insert, prepared once like the insert.
    std::unique_ptr<FbStatement> m_progressivo GUARDED_BY(m_criticalSection);
    // The outcome of every processed search is written by this update.
    std::unique_ptr<FbStatement> m_aggiorna GUARDED_BY(m_criticalSection);
    // The purge of aged rows runs at every SEND: prepared once per connection too.
    std::unique_ptr<FbStatement> m_cancellaVecchie GUARDED_BY(m_criticalSection);
    std::unique_ptr<FbStatement> m_cercaVecchie GUARDED_BY(m_criticalSection);
    // The read-only transaction that look runs in, kept open across SENDs:
    // starting a transaction writes the database header, and a read-committed
    // read-only one sees every commit and holds back no garbage collection.
    std::unique_ptr<FbTransaction> m_lettura GUARDED_BY(m_criticalSection);
};

}  // namespace corvano
