#include "gateway/store/richieste_schema.h"

#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"

namespace corvano {

namespace {

constexpr const char* kCreaTabella =
    "CREATE TABLE richieste ("
    "TipoRichiesta VARCHAR(1), "
    "IdRichiesta VARCHAR(40), "
    "DataRichiesta DATE, "
    "UtenteCisco VARCHAR(255), "
    "PasswordCisco VARCHAR(255), "
    "NuovaPasswordCisco VARCHAR(255), "
    "ConfermaPassordCisco VARCHAR(255), "
    "UtenteVrex VARCHAR(255), "
    "PasswordVrex VARCHAR(255), "
    "NuovaPasswordVrex VARCHAR(255), "
    "ConfermaPasswordVrex VARCHAR(255), "
    "NomeConnessioneVpn VARCHAR(255), "
    "UrlWebService VARCHAR(1000), "
    "UrlWebServiceCambioPassword VARCHAR(1000), "
    "TipoRicerca VARCHAR(50), "
    "TipoTarga VARCHAR(50), "
    "Targa VARCHAR(100), "
    "NazioneTarga VARCHAR(50), "
    "TargaProva CHAR(1), "
    "PFCognome VARCHAR(255), "
    "PFNome VARCHAR(255), "
    "PFComNas VARCHAR(255), "
    "PFProvNas VARCHAR(50), "
    "PFNasNas VARCHAR(50), "
    "PFDatNas DATE, "
    "PGDenominazione VARCHAR(500), "
    "PGOrigineSede VARCHAR(50), "
    "PGComuneSede VARCHAR(255), "
    "PGProvinciaSede VARCHAR(50), "
    "PGCodiceSinominia VARCHAR(100), "
    "PGProgressivoSinominia VARCHAR(100), "
    "DataRiferimento DATE, "
    "Pdf CHAR(1), "
    "TipoInfrazioneEstero VARCHAR(50), "
    "AnteprimaPatente CHAR(1), "
    "NumeroTelaio VARCHAR(100), "
    "TipoTelaio VARCHAR(50), "
    "Stato VARCHAR(50), "
    "Esito VARCHAR(50), "
    "Risultato BLOB SUB_TYPE TEXT, "
    "GTK VARCHAR(255), "
    "Progressivo BIGINT)";

// Arrival order of the rows: a sequence fills Progressivo at every insert, so
// the statements that insert rows need not name it.
constexpr const char* kSequenza = "GEN_RICHIESTE_PROGRESSIVO";
constexpr const char* kTrigger =
    "CREATE TRIGGER RICHIESTE_PROGRESSIVO FOR richieste BEFORE INSERT AS BEGIN "
    "IF (NEW.Progressivo IS NULL) THEN NEW.Progressivo = NEXT VALUE FOR GEN_RICHIESTE_PROGRESSIVO; END";

// Index name and columns of each index of the table.
struct Indice {
    const char* nome;
    const char* colonna;
    const char* seconda = nullptr;  // second column, when the index has one
};
constexpr Indice kIndici[] = {
    {"IDX_RICHIESTE_IDRICHIESTA", "IDRICHIESTA"},
    {"IDX_RICHIESTE_DATARICHIESTA", "DATARICHIESTA"},
    // The reload reads each list in arrival order: walking this index spares
    // the engine a sort of every stored row, blobs and wide columns included.
    {"IDX_RICHIESTE_TIPO_PROGRESSIVO", "TIPORICHIESTA", "PROGRESSIVO"},
};

bool Presente(FbAttachment& att, const char* sql, std::string_view nome) {
    FbTransaction tra(att);
    FbStatement query(att, tra, sql);
    FbCursor rows = query.Open(tra, {nome});
    return rows.Fetch();
}

void EseguiDdl(FbAttachment& att, const std::string& sql) {
    FbTransaction tra(att);
    att.ExecuteImmediate(tra, sql);
    tra.Commit();
}

// True when some index of the table starts with the column, followed by the
// second one when given (whatever the index's name).
bool IndicePresente(FbAttachment& att, const Indice& indice) {
    FbTransaction tra(att);
    if (indice.seconda == nullptr) {
        FbStatement query(att, tra,
                          "SELECT 1 FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                          "WHERE I.RDB$RELATION_NAME = ? AND S.RDB$FIELD_NAME = ? AND S.RDB$FIELD_POSITION = 0");
        FbCursor rows = query.Open(tra, {std::string_view("RICHIESTE"), std::string_view(indice.colonna)});
        return rows.Fetch();
    }
    FbStatement query(att, tra,
                      "SELECT 1 FROM RDB$INDICES I "
                      "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                      "JOIN RDB$INDEX_SEGMENTS T ON T.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                      "WHERE I.RDB$RELATION_NAME = ? AND S.RDB$FIELD_NAME = ? AND S.RDB$FIELD_POSITION = 0 "
                      "AND T.RDB$FIELD_NAME = ? AND T.RDB$FIELD_POSITION = 1");
    FbCursor rows = query.Open(tra, {std::string_view("RICHIESTE"), std::string_view(indice.colonna),
                                     std::string_view(indice.seconda)});
    return rows.Fetch();
}

bool TabellaPresente(FbAttachment& att) {
    FbTransaction tra(att);
    FbStatement query(att, tra, "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?");
    FbCursor rows = query.Open(tra, {std::string_view("RICHIESTE")});
    return rows.Fetch();
}

}  // namespace

bool CreaTabellaRichiesteSeManca(FbAttachment& att) {
    if (TabellaPresente(att)) return false;
    // DDL is committed before the index can refer to the new table.
    {
        FbTransaction tra(att);
        att.ExecuteImmediate(tra, kCreaTabella);
        tra.Commit();
    }
    CreaIndiciRichiesteSeMancano(att);
    CreaProgressivoSeManca(att);
    return true;
}

bool CreaProgressivoSeManca(FbAttachment& att) {
    bool created = false;
    if (!Presente(att,
                  "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'RICHIESTE' AND RDB$FIELD_NAME = ?",
                  "PROGRESSIVO")) {
        EseguiDdl(att, "ALTER TABLE richieste ADD Progressivo BIGINT");
        created = true;
    }
    if (!Presente(att, "SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?", kSequenza)) {
        EseguiDdl(att, std::string("CREATE SEQUENCE ") + kSequenza);
        created = true;
    }
    if (!Presente(att, "SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?", "RICHIESTE_PROGRESSIVO")) {
        EseguiDdl(att, kTrigger);
        created = true;
    }
    return created;
}

std::vector<std::string> CreaIndiciRichiesteSeMancano(FbAttachment& att) {
    std::vector<std::string> creati;
    for (const Indice& indice : kIndici) {
        if (IndicePresente(att, indice)) continue;
        std::string colonne = indice.colonna;
        if (indice.seconda != nullptr) colonne += std::string(", ") + indice.seconda;
        FbTransaction tra(att);
        att.ExecuteImmediate(tra, std::string("CREATE INDEX ") + indice.nome + " ON richieste (" + colonne + ")");
        tra.Commit();
        creati.emplace_back(indice.nome);
    }
    return creati;
}

}  // namespace corvano
