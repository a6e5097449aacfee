#pragma once
// The request table of an older installation, as its delivered database file
// has it.
#include <string>

#include "gateway/store/fb_attachment.h"
#include "gateway/store/fb_transaction.h"

namespace corvano::test {

// The table as an older installation's database file has it: no character
// set (text in single bytes), timestamps, narrower columns, no GTK and no
// arrival order.
inline constexpr const char* kOlderRichiesteTable =
    "CREATE TABLE richieste (TipoRichiesta CHAR(1), IdRichiesta VARCHAR(40), "
    "DataRichiesta DATE, UtenteCisco VARCHAR(50), PasswordCisco VARCHAR(50), "
    "NuovaPasswordCisco VARCHAR(50), ConfermaPassordCisco VARCHAR(50), UtenteVrex VARCHAR(50), "
    "PasswordVrex VARCHAR(50), NuovaPasswordVrex VARCHAR(50), ConfermaPasswordVrex VARCHAR(50), "
    "NomeConnessioneVpn VARCHAR(100), UrlWebService VARCHAR(200), "
    "UrlWebServiceCambioPassword VARCHAR(200), TipoRicerca VARCHAR(5), TipoTarga VARCHAR(5), "
    "Targa VARCHAR(20), NazioneTarga VARCHAR(5), TargaProva CHAR(1), PFCognome VARCHAR(100), "
    "PFNome VARCHAR(100), PFComNas VARCHAR(100), PFProvNas VARCHAR(5), PFNasNas VARCHAR(10), "
    "PFDatNas TIMESTAMP, PGDenominazione VARCHAR(200), PGOrigineSede VARCHAR(5), "
    "PGComuneSede VARCHAR(100), PGProvinciaSede VARCHAR(5), PGCodiceSinominia VARCHAR(20), "
    "PGProgressivoSinominia VARCHAR(20), DataRiferimento TIMESTAMP, Pdf CHAR(1), "
    "TipoInfrazioneEstero VARCHAR(5), AnteprimaPatente CHAR(1), NumeroTelaio VARCHAR(30), "
    "TipoTelaio VARCHAR(5), Stato VARCHAR(5), Esito VARCHAR(5), Risultato BLOB SUB_TYPE TEXT)";

// Creates `file` as an older installation's database: no default character
// set, the table above, and nothing in it. Returns how to attach to it as that
// installation did (single-byte text).
inline FbConnectParams CreateOlderDatabase(const std::string& file) {
    const FbConnectParams single{file, "SYSDBA", "quillfern", "NONE"};
    FbAttachment att = FbAttachment::Create(single);
    FbTransaction tra(att);
    att.ExecuteImmediate(tra, kOlderRichiesteTable);
    tra.Commit();
    return single;
}

}  // namespace corvano::test
