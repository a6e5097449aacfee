/*
 * Reads the database credentials from [VREX] of VrexWsService.ini beside the executable. UserName
 * and Password are decoded from their scrambled form with the fixed keys, or replaced together by
 * the standard pair when either is empty, and DataBase is added trimmed.
 */
#include "gateway/store/database_credentials.h"

#include "common/daily_log.h"
#include "common/installation_settings.h"
#include "common/text_encoding.h"
#include "common/value_helpers.h"
#include "gateway/store/cripta.h"
#include "platform/executable_dir.h"

namespace corvano {

namespace {

void Log(bool logSwitch, std::string_view message) { LogLine(logSwitch, message); }

}  // namespace

DatabaseCredentials DecodeDatabaseCredentials(std::string_view storedUser, std::string_view storedPassword,
                                                   bool logSwitch) {
    DatabaseCredentials c;
    if (!storedUser.empty() && !storedPassword.empty()) {
        // The clear values are single-byte text.
        c.UserName = Win1252ToUtf8(DecryptCredential(storedUser));
        c.Password = Win1252ToUtf8(DecryptCredential(storedPassword));
        Log(logSwitch, "Credenziali lette da file VrexWsService.ini");
    } else {
        Log(logSwitch,
            "La lettura del file impostazioni.xml non è avvenuta correttamente ed imposto le credenziali standard");
        c.UserName = kStandardDatabaseUser;
        c.Password = kStandardDatabasePassword;
    }
    return c;
}

DatabaseCredentials ReadDatabaseCredentials(bool logSwitch) {
    const auto ini = ExecutableDir() / "VrexWsService.ini";
    DatabaseCredentials c = DecodeDatabaseCredentials(ReadIniString(ini, "VREX", "UserName", ""),
                                                           ReadIniString(ini, "VREX", "Password", ""), logSwitch);
    // Empty means the local embedded database; BackupRequestDatabase refuses any other value.
    c.DataBase = Trim(ReadIniString(ini, "VREX", "DataBase", ""));
    return c;
}

}  // namespace corvano
