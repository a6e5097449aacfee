/*
 * Turns the scrambled UserName and Password of [VREX] in VrexWsService.ini, beside the executable,
 * into clear database credentials and adds the trimmed DataBase value. When either scrambled value
 * is empty, both fall back to the standard pair.
 */
#include "gateway/store/credenziali_database.h"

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

TCredenzialiDatabase DecodificaCredenzialiDatabase(std::string_view storedUser, std::string_view storedPassword,
                                                   bool logSwitch) {
    TCredenzialiDatabase c;
    // Both must be present: a user without a password, or the reverse, discards both in favour of
    // the standard pair.
    if (!storedUser.empty() && !storedPassword.empty()) {
        // The clear values are single-byte text.
        c.UserName = Win1252ToUtf8(DecriptaCredenziale(storedUser));
        c.Password = Win1252ToUtf8(DecriptaCredenziale(storedPassword));
        Log(logSwitch, "Credenziali lette da file VrexWsService.ini");
    } else {
        Log(logSwitch,
            "La lettura del file impostazioni.xml non è avvenuta correttamente ed imposto le credenziali standard");
        c.UserName = kUtenteDatabaseStandard;
        c.Password = kPasswordDatabaseStandard;
    }
    return c;
}

TCredenzialiDatabase LeggiCredenzialiDatabase(bool logSwitch) {
    const auto ini = ExecutableDir() / "VrexWsService.ini";
    // Absent keys read as empty and so select the standard credentials.
    TCredenzialiDatabase c = DecodificaCredenzialiDatabase(ReadIniString(ini, "VREX", "UserName", ""),
                                                           ReadIniString(ini, "VREX", "Password", ""), logSwitch);
    // Trimmed, so a value of only blanks counts as empty.
    c.DataBase = Trim(ReadIniString(ini, "VREX", "DataBase", ""));
    return c;
}

}  // namespace corvano
