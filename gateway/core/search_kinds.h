#pragma once
// The kinds of search, as one table: which `Ricerca` each kind takes (its
// TipoRicerca letter and the fields it needs), the registry operation it
// calls, the daily-log lines it writes around its attempts, how many attempts
// it makes and what follows a success. The search step runs the row that
// selects a queued search; the status page names searches by it; the tests
// and the registry stand-ins check their operations against it.
//
// Adding a kind is one row here plus its operation (search_operations.h,
// with its row in service_addresses.h).
#include <span>
#include <string>
#include <string_view>

#include "gateway/documents/ricerche_binding.h"
#include "gateway/registry/risultato_vrex_ws.h"
#include "gateway/registry/search_operations.h"

namespace corvano {

class TMyServiceThread2;

// How many attempts a kind makes.
enum class Attempts {
    UpToN,           // the process-wide maximum (/t switch)
    UpToNCappedAt10, // the maximum first lowered to 10 for this and every later search
    Once,            // a single call, with no attempt lines in the log
};

// What the result line of an attempt ("Tentativo n risultato : ...") shows.
enum class ResultLine {
    Risultato,          // the result document, success or not
    VisuraOkOnSuccess,  // "VISURA OK" on success, else the result document
    SzErroreOnFailure,  // the result document on success, else szErrore
    None,               // no attempt lines (Attempts::Once)
};

// One attempt's call: the search, the attempt's request object and the
// result record of the whole step, which each call overwrites.
struct SearchCall {
    const TXMLRicercaType& entry;
    SearchOperations& registry;
    TRisultatoVrexWs& result;
    std::string& summary;  // the plate kind names what it searched at every attempt
};

// A column with a default may be left out of a row; the others may not
// (the build refuses a row without them).
struct SearchKind {
    // TipoRicerca/@tipo, compared exactly; empty: every letter no row names.
    std::string_view letter = {};
    std::string_view label;
    // Whether the search holds what the kind needs; a row whose letter
    // matches but whose condition fails lets the next rows try.
    bool (*runs)(const TXMLRicercaType&);
    // What the log texts name (a plate, a person); nullptr: nothing.
    std::string (*subject)(const TXMLRicercaType&) = nullptr;
    std::string_view before = {};      // logged before the attempts as before + subject; empty: no line
    std::string_view summary = {};     // the summary text summary + subject + summaryEnd, set before
    std::string_view summaryEnd = {};  // the attempts; empty: the operation sets it
    std::string_view after = {};       // logged after the attempts; empty: no line
    ResultLine resultLine;
    Attempts attempts;
    void (*operation)(SearchCall&);
    // Run after a successful call (the password changes update the queue); nullptr: nothing.
    void (*afterSuccess)(TMyServiceThread2& worker, const TXMLRicercaType& entry) = nullptr;
    // The operations `operation` may call, by their names in SearchOperations.
    std::span<const std::string_view> operations;
};

std::span<const SearchKind> SearchKinds();

// The row that runs `entry`: the first whose letter is the entry's (a row
// without a letter takes the letters no row names) and whose condition
// holds; nullptr when none does, and nothing is searched.
const SearchKind* SelectSearchKind(const TXMLRicercaType& entry);

// The row of a search letter (compared exactly); nullptr for any other
// letter, which asks for a password change.
const SearchKind* SearchKindOfLetter(std::string_view letter);

// Whether some kind calls the operation named `operation`.
bool IsSearchOperation(std::string_view operation);

}  // namespace corvano
