#include "gateway/store/database_backup.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "common/installation_settings.h"
#include "common/value_helpers.h"
#include "gateway/store/fb_client.h"
#include "gateway/store/request_store.h"
#include "platform/executable_dir.h"
#include "platform/file_writing.h"
#include "platform/local_time.h"

namespace corvano {
namespace {

// Starts the backup on an attached service manager and reads its output to the end.
void StartAndWaitForBackup(FbStatus& st, Firebird::IService* service, const std::string& database,
                           const std::string& file);

// Runs a gbak backup of `database` into `file` through the service manager
// of this process's engine and waits for its end. Throws FbError.
void RunServiceBackup(const DatabaseCredentials& c, const std::string& database, const std::string& file) {
    FbStatus st;
    FbRef<Firebird::IXpbBuilder> attach(FbUtil()->getXpbBuilder(st.get(), Firebird::IXpbBuilder::SPB_ATTACH, nullptr, 0));
    st.Check();
    attach->insertString(st.get(), isc_spb_user_name, c.UserName.c_str());
    attach->insertString(st.get(), isc_spb_password, c.Password.c_str());
    st.Check();
    Firebird::IService* service = FbProvider()->attachServiceManager(
        st.get(), "service_mgr", attach->getBufferLength(st.get()), attach->getBuffer(st.get()));
    st.Check();
    try {
        StartAndWaitForBackup(st, service, database, file);
    } catch (...) {
        service->release();
        throw;
    }
    service->detach(st.get());
    if (st.HasError()) service->release();
}

void StartAndWaitForBackup(FbStatus& st, Firebird::IService* service, const std::string& database,
                           const std::string& file) {
    FbRef<Firebird::IXpbBuilder> start(FbUtil()->getXpbBuilder(st.get(), Firebird::IXpbBuilder::SPB_START, nullptr, 0));
    st.Check();
    start->insertTag(st.get(), isc_action_svc_backup);
    start->insertString(st.get(), isc_spb_dbname, database.c_str());
    start->insertString(st.get(), isc_spb_bkp_file, file.c_str());
    start->insertTag(st.get(), isc_spb_verbose);
    st.Check();
    service->start(st.get(), start->getBufferLength(st.get()), start->getBuffer(st.get()));
    st.Check();

    // The verbose output, line by line, until the empty line that ends it.
    // An error of the backup comes back in the status of a query or as
    // gbak's "ERROR" lines.
    const unsigned char item = isc_info_svc_line;
    std::vector<unsigned char> buffer(16 * 1024);
    std::string errors;
    for (;;) {
        service->query(st.get(), 0, nullptr, 1, &item, static_cast<unsigned>(buffer.size()), buffer.data());
        st.Check();
        if (buffer[0] != isc_info_svc_line) break;
        const unsigned length = buffer[1] | (static_cast<unsigned>(buffer[2]) << 8);
        if (length == 0 || length + 3 > buffer.size()) break;
        const std::string line(reinterpret_cast<const char*>(buffer.data()) + 3, length);
        if (line.find("ERROR") != std::string::npos) errors += (errors.empty() ? "" : " - ") + line;
    }
    if (!errors.empty()) throw FbError(errors);
}

std::string Stamp(std::chrono::system_clock::time_point now) {
    const std::tm tm = LocalTime(now);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
    return text;
}

}  // namespace

std::filesystem::path BackupDirectory() {
    std::filesystem::path dir(
        Trim(ReadIniString(ExecutableDir() / "VrexWsService.ini", "VREX", kBackupDirKey, kDefaultBackupDir)));
    if (dir.empty()) dir = kDefaultBackupDir;
    return dir.is_relative() ? ExecutableDir() / dir : dir;
}

std::filesystem::path BackupRequestDatabase(const DatabaseCredentials& c, const std::filesystem::path& dir,
                                            std::chrono::system_clock::time_point now) {
    if (!c.DataBase.empty())
        throw std::runtime_error("il database " + c.DataBase +
                                 " è su un server Firebird: il backup si fa sul server, con gbak (README, A5)");
    std::error_code ec;
    // A directory the gateway creates is the service user's only; one that
    // is there (an operator's, perhaps shared) keeps its rights.
    if (!std::filesystem::is_directory(dir, ec)) {
        if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
        if (::mkdir(dir.c_str(), 0700) == 0) {
            if (::chmod(dir.c_str(), 0700) != 0) ec.assign(errno, std::generic_category());
        } else if (errno != EEXIST) {
            ec.assign(errno, std::generic_category());
        }
        if (ec || !std::filesystem::is_directory(dir))
            throw std::runtime_error("impossibile creare la cartella di backup " + dir.string() + " : " +
                                     (ec ? ec.message() : std::string("esiste e non è una cartella")));
    }

    const auto target = dir / ("richieste-" + Stamp(now) + ".fbk");
    const auto part = std::filesystem::path(target.string() + ".part");
    std::filesystem::remove(part, ec);
    // The backup holds the clients' passwords: the file is made the service
    // user's own before the engine writes into it, whatever the umask.
    if (const auto failure = WriteWholeFile(part, "", 0600))
        throw std::runtime_error("impossibile creare " + part.string() + " : " + failure->error.message());
    try {
        RunServiceBackup(c, RequestStore::LocalDatabasePath().string(), part.string());
    } catch (const std::exception&) {
        std::filesystem::remove(part, ec);
        throw;
    }
    if (!std::filesystem::exists(part, ec) || std::filesystem::file_size(part, ec) == 0) {
        std::filesystem::remove(part, ec);
        throw std::runtime_error("il backup " + part.string() + " non è stato scritto");
    }
    std::filesystem::permissions(part, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    std::filesystem::rename(part, target, ec);
    if (ec) throw std::runtime_error("impossibile rinominare " + part.string() + " : " + ec.message());
    return target;
}

}  // namespace corvano
