#include "gateway/store/database_in_use.h"

#include <filesystem>
#include <stdexcept>

#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"
#include "platform/executable_dir.h"

namespace corvano {

void CheckDatabaseNotInUse(FbAttachment& att, const std::string& database) {
    const std::string programma = ExecutablePath().filename().string();
    FbTransaction tra(att, FbTransaction::Mode::ReadOnly);
    FbStatement query(att, tra,
                      "SELECT MON$REMOTE_ADDRESS AS INDIRIZZO, MON$REMOTE_PID AS PID, MON$REMOTE_PROCESS AS "
                      "PROCESSO, CAST(MON$TIMESTAMP AS VARCHAR(24)) AS DALLE FROM MON$ATTACHMENTS "
                      "WHERE MON$ATTACHMENT_ID < CURRENT_CONNECTION AND MON$REMOTE_PROCESS IS NOT NULL "
                      "ORDER BY MON$ATTACHMENT_ID");
    FbCursor rows = query.Open(tra);
    while (rows.Fetch()) {
        const std::string processo = rows.Text("PROCESSO");
        if (std::filesystem::path(processo).filename().string() != programma) continue;
        throw std::runtime_error("il database " + database + " è già in uso da un altro " + programma +
                                 " (indirizzo " + rows.Text("INDIRIZZO") + ", pid " + rows.Text("PID") + ", " +
                                 processo + ", connesso dal " + rows.Text("DALLE") +
                                 "): due gateway non possono condividere le code di un database");
    }
}

}  // namespace corvano
