#pragma once
// A backup of the request database taken while the gateway runs. The
// embedded engine lets only the process that holds "richieste.fdb" open it,
// so the gateway itself takes the backup, through the Firebird services API
// of its own engine: a gbak backup (a consistent snapshot; searches go on
// being accepted meanwhile) into the backup directory, named
// "richieste-YYYYMMDD-HHMMSS.fbk". It is written as ".fbk.part" and renamed
// when complete, readable by the service's user only (it holds the clients'
// passwords). Restore it with "gbak -c" (README, A5).
#include <chrono>
#include <filesystem>
#include <string>

#include "gateway/store/database_credentials.h"

namespace corvano {

// The ini key (section [VREX]) naming the backup directory; relative names
// are taken from the executable's directory.
inline constexpr const char* kBackupDirKey = "CartellaBackup";
inline constexpr const char* kDefaultBackupDir = "backup";

// The backup directory from VrexWsService.ini beside the executable.
std::filesystem::path BackupDirectory();

// Backs up the gateway's database into `dir` (created when missing) and
// returns the backup's path. Throws std::runtime_error with the reason (a
// server database, which is backed up on the server; an unwritable
// directory; the engine's own message).
std::filesystem::path BackupRequestDatabase(const DatabaseCredentials& credenziali, const std::filesystem::path& dir,
                                            std::chrono::system_clock::time_point now);

}  // namespace corvano
