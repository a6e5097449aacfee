#pragma once
// The columns of the table `richieste`, one entry each: its name, what it
// holds, how wide it is, and where its value sits in a search. This one table
// makes the table of a new database, widens the table of an older one, and
// drives the insert of a search, the update of its outcome and its reload,
// so that these can never disagree about a column.
#include "common/value_helpers.h"
#include "gateway/documents/ricerche_binding.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvano {

enum class RichiesteColumnKind {
    ListLetter,  // "F" or "S", given by the caller; selects the list at reload
    Identifier,  // the request identifier
    Text,        // a client's text: VARCHAR(width), given back as stored
    Date,        // DATE in the table: the date the search reads from the text (NULL when none)
    DateText,    // the client's text of a date, as sent: VARCHAR(width); NULL in rows
                 // stored before it was kept, which reload the DATE column's date
    Flag,        // 'S' when the search takes the text as true, else 'N'
    State,       // the search's own state (`stato`)
    Outcome,     // the state of its `Esito`
    Result,      // the text of its `Esito`, a text blob
    ClientAddress,  // the address of the client that sent it, given by the caller:
                    // VARCHAR(width); NULL in rows stored before it was kept
};

// The column of the client address, which gives each address its turn in
// the worker's queues, after a restart too.
inline constexpr const char* kClientAddressColumn = "ClientAddress";

struct RichiesteColumn {
    const char* name;
    RichiesteColumnKind kind;
    // Characters a value may hold (ListLetter, Identifier, Text, DateText,
    // State, Outcome); 0 for the others.
    unsigned width;
    // Where the value sits in a search, as a client developer names it.
    const char* member;
    // The value of the search (null for ListLetter and Identifier, which the
    // caller gives).
    std::string (*read)(const TXMLRicercaType&);
    // Puts a stored value back into a search at reload: the trimmed text of
    // a text column, "S"/"N" of a flag, DD/MM/YYYY (or "") of a date.
    void (*write)(TXMLRicercaType&, const std::string&);
    // Written again by the outcome update (the states, the result, and the
    // new passwords, which a processed search no longer holds).
    bool outcome;
};

// Every column, in the order of the insert.
std::span<const RichiesteColumn> RichiesteColumns();

// The first client text (a date's text included) of `ricerca` that is longer than its column, as a
// message for the client and the log ("TipoInfrazioneEstero: 600 caratteri,
// al massimo 200"); nothing when every value fits.
std::optional<std::string> ValueTooLongForColumn(const TXMLRicercaType& ricerca);

// The date a search reads from the text of the date column `column` (each
// date has its own reader: the queue's age, the birth date of a person search
// and the reference date of the insurance and foreign vehicle searches accept
// different forms); nothing when it reads none. The row keeps this date, so
// that the search reloaded from it reads the same date again.
std::optional<CalendarDate> StoredDate(const RichiesteColumn& column, std::string_view text);

// Whether a search takes the text of the flag column `column` as true: the
// test-plate flag and the licence preview only as "TRUE", the PDF flag as
// "true" in any letter case.
bool StoredFlag(const RichiesteColumn& column, std::string_view text);

// Why a search cannot be queued because of its DataRichiesta (empty or not
// DD/MM/YYYY: it could never age out of the queue and the table alike), as
// a message for the client and the log; nothing when it is readable.
std::optional<std::string> UnreadableRequestDate(const TXMLRicercaType& ricerca);

// Characters (Unicode code points) of a UTF-8 text.
std::size_t Utf8CharCount(std::string_view text);

}  // namespace corvano
