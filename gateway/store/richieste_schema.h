#pragma once
// The table `richieste` as this gateway creates it in a new database.
//
// The columns are those of richieste_columns.h: text columns UTF-8 of the
// width given there, dates DATE, flags CHAR(1) 'S'/'N', `Risultato` a text
// blob. An index on `IdRichiesta`
// serves GET, DELETE and the outcome updates; one on `DataRichiesta` serves
// the purge of aged rows that runs at every SEND (without it each SEND scans
// the whole table). `Progressivo` records the order of arrival, so a restart
// queues the stored searches in the order they came; the index on
// (`TipoRichiesta`, `Progressivo`) lets the reload read each list in that
// order without sorting the table.
#include "gateway/store/fb_attachment.h"

#include <string>
#include <vector>

namespace corvano {

// Creates the table and its index when the database has no table
// `richieste`. Returns true when it created them. Throws FbError.
bool CreateRichiesteTableIfMissing(FbAttachment& att);

// Widens the text columns of an older table that are narrower than the
// widths of richieste_columns.h, keeping each column's character set and
// every row (a column without a character set gets four bytes for each
// character). Returns "Name da N a M" for each column widened. Throws FbError.
std::vector<std::string> WidenRichiesteColumns(FbAttachment& att);

// Adds the columns that keep each date as the client wrote it, and the
// client's address, to a table that lacks them (rows stored before keep NULL
// there: they reload their DATE, and count as one address).
// Returns the names of the columns it added. Throws FbError.
std::vector<std::string> AddDateTextColumnsIfMissing(FbAttachment& att);

// Adds the indexes above to a table that lacks them (a database of an older
// installation). Returns the names of the indexes it created. Throws FbError.
std::vector<std::string> CreateRichiesteIndexesIfMissing(FbAttachment& att);
// Adds the arrival-order column `Progressivo`, its sequence and the trigger
// that fills it, to a table that lacks them, and numbers the rows stored
// before (in the order the table holds them). Returns true when it added anything. Throws FbError.
bool CreateProgressivoIfMissing(FbAttachment& att);

}  // namespace corvano
