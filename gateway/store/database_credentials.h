#pragma once
// The credentials (and location) of the request database, as the gateway
// reads them from "VrexWsService.ini", section "VREX", beside the executable.
#include <string>
#include <string_view>

namespace corvano {

// Used when the ini file holds no stored credentials.
inline constexpr const char* kStandardDatabaseUser = "SYSDBA";
inline constexpr const char* kStandardDatabasePassword = "quillfern";

struct DatabaseCredentials {
    std::string UserName;  // clear, UTF-8
    std::string Password;  // clear, UTF-8
    // Optional Firebird server database, "host:path" or "host/port:path";
    // empty means the embedded file "richieste.fdb" beside the executable.
    std::string DataBase;
};

// From the stored (scrambled) "UserName" and "Password": both decoded when
// both are non-empty, else the built-in credentials. Logs which it used.
DatabaseCredentials DecodeDatabaseCredentials(std::string_view storedUser, std::string_view storedPassword,
                                                   bool logSwitch);

// Reads "UserName", "Password" and "DataBase" of section "VREX" of
// "VrexWsService.ini" beside the executable and decodes the credentials.
DatabaseCredentials ReadDatabaseCredentials(bool logSwitch);

}  // namespace corvano
