#pragma once
// The table `richieste` as this gateway creates it in a new database.
//
// Text columns are UTF-8, wide enough for what clients send (credentials 255
// characters, addresses 1000, names 255, company name 500, codes 50,
// plate/chassis/synonym fields 100); dates are DATE, flags CHAR(1) 'S'/'N',
// `Risultato` a text blob, `GTK` VARCHAR(255). An index on `IdRichiesta`
// serves GET, DELETE and the outcome updates.
#include "gateway/store/fb_attachment.h"

namespace corvano {

// Creates the table and its index when the database has no table
// `richieste`. Returns true when it created them. Throws FbError.
bool CreaTabellaRichiesteSeManca(FbAttachment& att);

}  // namespace corvano
