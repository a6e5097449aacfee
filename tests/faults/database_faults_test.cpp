// Fault table, database and disk rows: with the request database missing,
// read-only, locked by another process or corrupt, and with the disk full
// under the log and the dump files, the gateway starts (or goes on), keeps
// answering other clients, and finishes every search it acknowledges.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "tests/faults/fault_checks.h"

namespace corvano::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void ExpectKeepsServing(GatewayInstallation& gw, const std::string& plate) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ServesTest(gw));
    ExpectHealthySearch(gw, plate);
}

// Without a database to keep searches in, the gateway keeps answering and
// tells every SEND that nothing was stored: it acknowledges nothing it could
// lose at the next restart.
void ExpectServesAndRefusesSends(GatewayInstallation& gw, const std::string& plate) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ServesTest(gw));
    EXPECT_TRUE(RefusesSendItCannotStore(gw, plate));
    EXPECT_EQ(gw.Call(1, "{00000000-0000-0000-0000-000000000000}")->status, 1);
    EXPECT_NE(gw.DailyLog().find("SEND - Richiesta non memorizzata : errore del database: "), std::string::npos);
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A file the service cannot write: mode 0444, or for root (whom modes do
// not stop) the immutable attribute; taken back when the guard goes.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(fs::path path) : path_(std::move(path)) {
        if (::geteuid() != 0) {
            fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            ok_ = true;
        } else {
            ok_ = SetImmutable(true);
        }
    }
    ~ReadOnlyFile() {
        if (::geteuid() == 0) SetImmutable(false);
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write, ec);
    }
    bool Ok() const { return ok_; }

private:
    bool SetImmutable(bool on) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }
    fs::path path_;
    bool ok_ = false;
};

class DatabaseFaults : public ::testing::Test {
protected:
    void SetUp() override { gw.StartRegistry(); }
    GatewayInstallation gw;
};

TEST_F(DatabaseFaults, DatabaseMissing) {
    // A configured database that does not exist (and cannot be created there).
    gw.WriteIni("[VREX]\nTempoControllo=20\nDataBase=/nonexistent-corvano/richieste.fdb\n");
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    EXPECT_NE(gw.DailyLog().find("Impossibile connettersi al database."), std::string::npos);
    ExpectServesAndRefusesSends(gw, "DB1");
}

TEST_F(DatabaseFaults, DatabaseReadOnly) {
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    ASSERT_TRUE(gw.Gateway().Stop());
    const fs::path db = gw.Dir() / "richieste.fdb";
    ASSERT_TRUE(fs::exists(db));
    const ReadOnlyFile readOnly(db);
    if (!readOnly.Ok()) GTEST_SKIP() << "cannot make " << db << " read-only here";
    const std::string before = ReadFile(db);
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    ExpectServesAndRefusesSends(gw, "DB2");
    EXPECT_FALSE(ReadFile(gw.Dir() / "errori.log").empty()) << "the database was written all the same";
    EXPECT_TRUE(ReadFile(db) == before) << "the read-only database changed";
}

TEST_F(DatabaseFaults, DatabaseLockedByAnotherProcess) {
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    // A second gateway pointed at the first one's database, which that one holds open.
    GatewayInstallation other;
    other.WriteIni("[VREX]\nTempoControllo=20\nDataBase=" + (gw.Dir() / "richieste.fdb").string() + "\n");
    ASSERT_TRUE(other.StartGateway()) << other.GatewayOutput();
    EXPECT_NE(other.DailyLog().find("Impossibile connettersi al database."), std::string::npos)
        << "the database was not locked";
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ServesTest(other));
    std::string id;
    ASSERT_TRUE(AcknowledgesSend(gw, "DB3", id));
    EXPECT_EQ(CollectOnce(gw, id).substr(0, 2), "1|");
    ExpectKeepsServing(gw, "DB4");
}

TEST_F(DatabaseFaults, DatabaseCorrupt) {
    const fs::path db = gw.Dir() / "richieste.fdb";
    const std::string garbage = RandomBytes(256 * 1024, 7);
    WriteFile(db, garbage);
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    EXPECT_NE(gw.DailyLog().find("Impossibile connettersi al database."), std::string::npos);
    ExpectServesAndRefusesSends(gw, "DB5");
    ASSERT_TRUE(gw.Gateway().Stop());
    EXPECT_TRUE(ReadFile(db) == garbage) << "the corrupt database was overwritten";
}

// The disk fills up under the running gateway: every file it writes stops
// growing past `limit` bytes (the file-size limit of the process, set from
// outside, fails writes as a full disk does). Then room comes back.
void DiskFull(GatewayInstallation& gw, bool dumpsToo) {
    ::signal(SIGXFSZ, SIG_IGN);  // inherited: the write fails instead of killing the service
    ASSERT_TRUE(gw.StartGateway()) << gw.GatewayOutput();
    ExpectHealthySearch(gw, "DF0");
    const fs::path log = [&] {
        for (const auto& e : fs::directory_iterator(gw.Dir()))
            if (e.path().filename().string().rfind("vrex", 0) == 0 && e.path().extension() == ".log") return e.path();
        return fs::path();
    }();
    ASSERT_FALSE(log.empty());
    // Request and answer dumps are a few kilobytes: a limit of the log's
    // size leaves them room, one of 100 bytes does not.
    const uintmax_t logSize = fs::file_size(log);
    const rlim_t limit = dumpsToo ? 100 : logSize;
    rlimit old{};
    ASSERT_EQ(::prlimit(gw.Gateway().Pid(), RLIMIT_FSIZE, nullptr, &old), 0);
    rlimit full{limit, old.rlim_max};
    ASSERT_EQ(::prlimit(gw.Gateway().Pid(), RLIMIT_FSIZE, &full, nullptr), 0);
    // The gateway goes on logging while the limit is set (its idle cycles): a
    // line may land between the size read above and the limit. From here on
    // the file grows no further than the limit, or not at all when it is past it.
    const uintmax_t mostAllowed = std::max<uintmax_t>(limit, fs::file_size(log));

    // A SEND is acknowledged only when its searches are stored: with the
    // database file past the limit too, it is refused with its reason.
    std::vector<std::string> acknowledged;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ServesTest(gw)) << "disk full, TEST " << i;
        const auto reply = gw.Call(0, InFast(gw.PlateSearch("DF" + std::to_string(i + 1), false)), kServingLimit);
        EXPECT_TRUE(reply) << "disk full, SEND " << i << " unanswered";
        if (reply && reply->status == 2 && reply->text.size() == 38) {
            acknowledged.push_back(reply->text);
        } else if (reply) {
            EXPECT_EQ(reply->text.rfind("<xml>Richiesta non memorizzata: errore del database: ", 0), 0u) << reply->text;
        }
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_LE(fs::file_size(log), mostAllowed) << "the disk was not full";

    ASSERT_EQ(::prlimit(gw.Gateway().Pid(), RLIMIT_FSIZE, &old, nullptr), 0);
    for (const std::string& id : acknowledged) {
        const std::string esito = CollectOnce(gw, id);
        EXPECT_EQ(esito.substr(0, 2), "1|") << esito;
    }
    ExpectKeepsServing(gw, "DF9");
    ASSERT_TRUE(gw.Gateway().Running());
}

TEST_F(DatabaseFaults, DiskFullWhileWritingTheLog) { DiskFull(gw, false); }

TEST_F(DatabaseFaults, DiskFullWhileWritingTheDumps) { DiskFull(gw, true); }

}  // namespace
}  // namespace corvano::test
