#include "gateway/store/richieste_schema.h"

#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"
#include "gateway/store/richieste_columns.h"

#include <cctype>
#include <map>

namespace corvano {

namespace {

// Arrival order of the rows: a sequence fills Progressivo at every insert, so
// the statements that insert rows need not name it.
constexpr const char* kSequence = "GEN_RICHIESTE_PROGRESSIVO";
constexpr const char* kTrigger =
    "CREATE TRIGGER RICHIESTE_PROGRESSIVO FOR richieste BEFORE INSERT AS BEGIN "
    "IF (NEW.Progressivo IS NULL) THEN NEW.Progressivo = NEXT VALUE FOR GEN_RICHIESTE_PROGRESSIVO; END";

// Index name and columns of each index of the table.
struct IndexSpec {
    const char* nome;
    const char* colonna;
    const char* seconda = nullptr;  // second column, when the index has one
};
constexpr IndexSpec kIndexes[] = {
    {"IDX_RICHIESTE_IDRICHIESTA", "IDRICHIESTA"},
    {"IDX_RICHIESTE_DATARICHIESTA", "DATARICHIESTA"},
    // The reload reads each list in arrival order: walking this index spares
    // the engine a sort of every stored row, blobs and wide columns included.
    {"IDX_RICHIESTE_TIPO_PROGRESSIVO", "TIPORICHIESTA", "PROGRESSIVO"},
};

// The SQL type of a column as a new table declares it.
std::string SqlType(const RichiesteColumn& column) {
    switch (column.kind) {
        case RichiesteColumnKind::Date: return "DATE";
        case RichiesteColumnKind::Flag: return "CHAR(1)";
        case RichiesteColumnKind::Result: return "BLOB SUB_TYPE TEXT";
        default: return "VARCHAR(" + std::to_string(column.width) + ")";
    }
}

std::string CreateTableSql() {
    std::string sql = "CREATE TABLE richieste (";
    for (const RichiesteColumn& column : RichiesteColumns()) sql += std::string(column.name) + " " + SqlType(column) + ", ";
    return sql + "Progressivo BIGINT)";
}

bool CatalogHas(FbAttachment& att, const char* sql, std::string_view nome) {
    FbTransaction tra(att);
    FbStatement query(att, tra, sql);
    FbCursor rows = query.Open(tra, {nome});
    return rows.Fetch();
}

void ExecuteDdl(FbAttachment& att, const std::string& sql) {
    FbTransaction tra(att);
    att.ExecuteImmediate(tra, sql);
    tra.Commit();
}

// True when some index of the table starts with the column, followed by the
// second one when given (whatever the index's name).
bool IndexExists(FbAttachment& att, const IndexSpec& indice) {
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

bool TableExists(FbAttachment& att) {
    FbTransaction tra(att);
    FbStatement query(att, tra, "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?");
    FbCursor rows = query.Open(tra, {std::string_view("RICHIESTE")});
    return rows.Fetch();
}

}  // namespace

bool CreateRichiesteTableIfMissing(FbAttachment& att) {
    if (TableExists(att)) return false;
    // DDL is committed before the index can refer to the new table.
    {
        FbTransaction tra(att);
        att.ExecuteImmediate(tra, CreateTableSql());
        tra.Commit();
    }
    CreateRichiesteIndexesIfMissing(att);
    CreateProgressivoIfMissing(att);
    return true;
}

bool CreateProgressivoIfMissing(FbAttachment& att) {
    bool created = false;
    if (!CatalogHas(att,
                  "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'RICHIESTE' AND RDB$FIELD_NAME = ?",
                  "PROGRESSIVO")) {
        ExecuteDdl(att, "ALTER TABLE richieste ADD Progressivo BIGINT");
        created = true;
    }
    if (!CatalogHas(att, "SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?", kSequence)) {
        ExecuteDdl(att, std::string("CREATE SEQUENCE ") + kSequence);
        created = true;
    }
    if (!CatalogHas(att, "SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?", "RICHIESTE_PROGRESSIVO")) {
        ExecuteDdl(att, kTrigger);
        created = true;
    }
    // Rows stored before the column existed get their number now, in the
    // order the table holds them: every row can then be told apart from the
    // other searches of its request.
    bool senzaNumero = false;
    {
        FbTransaction tra(att);
        FbStatement query(att, tra, "SELECT FIRST 1 1 AS V FROM richieste WHERE Progressivo IS NULL");
        senzaNumero = query.Open(tra).Fetch();
    }
    if (senzaNumero) {
        FbTransaction tra(att);
        att.ExecuteImmediate(tra, std::string("UPDATE richieste SET Progressivo = NEXT VALUE FOR ") + kSequence +
                                      " WHERE Progressivo IS NULL");
        tra.Commit();
        created = true;
    }
    return created;
}

std::vector<std::string> WidenRichiesteColumns(FbAttachment& att) {
    struct ExistingColumn {
        int tipo;
        long bytes;
        long caratteri;
        std::string charset;
    };
    std::map<std::string, ExistingColumn> attuali;
    {
        FbTransaction tra(att);
        FbStatement query(att, tra,
                          "SELECT TRIM(RF.RDB$FIELD_NAME) AS NOME, F.RDB$FIELD_TYPE AS TIPO, F.RDB$FIELD_LENGTH AS BYTES, "
                          "COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH) AS CARATTERI, "
                          "COALESCE(TRIM(CS.RDB$CHARACTER_SET_NAME), 'NONE') AS CHARSET "
                          "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                          "LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
                          "WHERE RF.RDB$RELATION_NAME = ?");
        FbCursor rows = query.Open(tra, {std::string_view("RICHIESTE")});
        while (rows.Fetch()) {
            attuali[rows.Text("NOME")] = {std::stoi(rows.Text("TIPO")), std::stol(rows.Text("BYTES")),
                                          std::stol(rows.Text("CARATTERI")), rows.Text("CHARSET")};
        }
    }
    constexpr int kChar = 14, kVarchar = 37;
    std::string clausole;
    std::vector<std::string> allargate;
    for (const RichiesteColumn& column : RichiesteColumns()) {
        if (column.kind != RichiesteColumnKind::Text && column.kind != RichiesteColumnKind::DateText) continue;
        std::string nome = column.name;
        for (char& c : nome) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto found = attuali.find(nome);
        if (found == attuali.end()) continue;  // a missing column is added by its own upgrade
        const ExistingColumn& a = found->second;
        if (a.tipo != kChar && a.tipo != kVarchar) continue;
        // A column without a character set keeps the UTF-8 bytes as they
        // come: it needs four bytes for every character of the width.
        const bool grezza = a.charset == "NONE" || a.charset == "OCTETS";
        const long serve = grezza ? 4L * column.width : column.width;
        const long ha = grezza ? a.bytes : a.caratteri;
        if (ha >= serve) continue;
        if (!clausole.empty()) clausole += ", ";
        clausole += "ALTER COLUMN " + nome + " TYPE VARCHAR(" + std::to_string(serve) + ") CHARACTER SET " + a.charset;
        allargate.push_back(std::string(column.name) + " da " + std::to_string(ha) + " a " + std::to_string(serve));
    }
    // One statement: the table gets one new format, whatever the number of columns.
    if (!clausole.empty()) ExecuteDdl(att, "ALTER TABLE richieste " + clausole);
    return allargate;
}

std::vector<std::string> AddDateTextColumnsIfMissing(FbAttachment& att) {
    std::vector<std::string> aggiunte;
    for (const RichiesteColumn& column : RichiesteColumns()) {
        if (column.kind != RichiesteColumnKind::DateText && column.kind != RichiesteColumnKind::ClientAddress)
            continue;
        std::string nome = column.name;
        for (char& c : nome) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (CatalogHas(att,
                       "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'RICHIESTE' AND RDB$FIELD_NAME = ?",
                       nome))
            continue;
        // UTF8 whatever the database's default: the width counts characters.
        ExecuteDdl(att, "ALTER TABLE richieste ADD " + std::string(column.name) + " VARCHAR(" +
                            std::to_string(column.width) + ") CHARACTER SET UTF8");
        aggiunte.emplace_back(column.name);
    }
    return aggiunte;
}

std::vector<std::string> CreateRichiesteIndexesIfMissing(FbAttachment& att) {
    std::vector<std::string> creati;
    for (const IndexSpec& indice : kIndexes) {
        if (IndexExists(att, indice)) continue;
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
