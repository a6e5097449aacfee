/*
 * Guards against a second gateway on one server database by listing the database's older
 * attachments through the monitoring tables. CheckDatabaseNotInUse polls FindHolder, and each
 * holder it finds goes through HolderIsGoneFromThisMachine. That function matches the holder's
 * address against this machine's interfaces and probes its process id through kill and /proc. A
 * holder that is alive or remote ends the check at once with an exception. A gone local holder is
 * waited for in 200 ms steps until the server drops it or the deadline passes.
 */
#include "gateway/store/database_in_use.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "gateway/store/fb_statement.h"
#include "gateway/store/fb_transaction.h"
#include "platform/executable_dir.h"

namespace corvano {
namespace {

using namespace std::chrono_literals;

// The address alone: the server may add the client's port ("10.0.0.5/50312"),
// and "::ffff:10.0.0.5" is the IPv4 address 10.0.0.5 seen on an IPv6 socket.
std::string PlainAddress(std::string address) {
    const auto slash = address.rfind('/');
    if (slash != std::string::npos && slash + 1 < address.size() &&
        address.find_first_not_of("0123456789", slash + 1) == std::string::npos)
        address.erase(slash);
    static constexpr std::string_view kMapped = "::ffff:";
    if (address.size() > kMapped.size() && address.compare(0, kMapped.size(), kMapped) == 0 &&
        address.find('.') != std::string::npos)
        address.erase(0, kMapped.size());
    return address;
}

std::set<std::string> ThisMachinesAddresses() {
    // The loopback addresses are in the set even when getifaddrs fails, and in that case they are
    // all it returns.
    std::set<std::string> addresses{"127.0.0.1", "::1"};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
        } else {
            continue;
        }
        addresses.insert(PlainAddress(text));
    }
    freeifaddrs(list);
    return addresses;
}

bool IsThisMachine(const std::string& address) {
    const std::string plain = PlainAddress(address);
    // Any 127.x.x.x address counts as loopback without looking at the interfaces; otherwise the
    // interface list is read afresh on every call.
    if (plain.rfind("127.", 0) == 0) return true;
    return ThisMachinesAddresses().count(plain) > 0;
}

std::optional<pid_t> ParsePid(const std::string& text) {
    // Only digits are accepted, at most nine of them, so std::stol cannot overflow and the value
    // fits pid_t; empty, signed or non-numeric text gives no pid.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return {};
    const long value = std::stol(text);
    if (value <= 0) return {};
    return static_cast<pid_t>(value);
}

// The first older attachment of a program of our name; none when there is none.
std::optional<DatabaseHolder> FindHolder(FbAttachment& att, const std::string& programma) {
    // Each call uses a fresh read-only transaction, so each poll sees the server's current
    // attachments. It is declared before the statement and cursor so that those are destroyed
    // first.
    FbTransaction tra(att, FbTransaction::Mode::ReadOnly);
    FbStatement query(att, tra,
                      "SELECT MON$REMOTE_ADDRESS AS INDIRIZZO, MON$REMOTE_PID AS PID, MON$REMOTE_PROCESS AS "
                      "PROCESSO, CAST(MON$TIMESTAMP AS VARCHAR(24)) AS DALLE FROM MON$ATTACHMENTS "
                      "WHERE MON$ATTACHMENT_ID < CURRENT_CONNECTION AND MON$REMOTE_PROCESS IS NOT NULL "
                      "ORDER BY MON$ATTACHMENT_ID");
    FbCursor rows = query.Open(tra);
    while (rows.Fetch()) {
        DatabaseHolder holder{rows.Text("INDIRIZZO"), rows.Text("PID"), rows.Text("PROCESSO"), rows.Text("DALLE")};
        // Only the file name of the client's program path is compared with our executable's name,
        // so the same program installed in another directory also counts as a holder.
        if (std::filesystem::path(holder.process).filename().string() == programma) return holder;
    }
    return {};
}

std::string InUseMessage(const std::string& database, const std::string& programma, const DatabaseHolder& h) {
    return "il database " + database + " è già in uso da un altro " + programma + " (indirizzo " + h.address +
           ", pid " + h.pid + ", " + h.process + ", connesso dal " + h.since +
           "): due gateway non possono condividere le code di un database";
}

// A process that has ended but whose parent has not collected it yet (state
// Z) still has its number; its connections are closed all the same.
bool IsZombie(pid_t pid) {
    // The state letter follows the last ')' and a space, because the command name in parentheses
    // may itself hold ')'. In "1234 (gw) Z 1" the ')' is at index 8 and the state is at 10. A file
    // that cannot be read gives empty text and so false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() &&
           (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

}  // namespace

bool HolderIsGoneFromThisMachine(const DatabaseHolder& holder) {
    const std::optional<pid_t> pid = ParsePid(holder.pid);
    if (!pid || !IsThisMachine(holder.address)) return false;
    // Signal 0 only probes. ESRCH means there is no such process, while EPERM means it exists
    // under another user, and the checks go on.
    if (kill(*pid, 0) != 0 && errno == ESRCH) return true;
    if (IsZombie(*pid)) return true;
    // The number may have been given to another program since. A program
    // whose file was replaced while it runs (a package upgrade) is shown as
    // "PATH (deleted)": still the same program.
    std::error_code ec;
    std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", ec).string();
    // A link that cannot be read, for example for lack of permission, counts as a process still
    // running.
    if (ec) return false;
    static constexpr std::string_view kDeleted = " (deleted)";
    if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        exe.resize(exe.size() - kDeleted.size());
    return std::filesystem::path(exe).filename() != std::filesystem::path(holder.process).filename();
}

void CheckDatabaseNotInUse(FbAttachment& att, const std::string& database,
                           const std::function<void(std::string_view)>& log,
                           std::chrono::milliseconds deadHolderWait) {
    const std::string programma = ExecutablePath().filename().string();
    // The deadline is fixed once, before the first poll; gone holders that follow one another all
    // share it.
    const auto until = std::chrono::steady_clock::now() + deadHolderWait;
    std::string waitedFor;  // the pid of the gone gateway waited for, once the wait has begun
    for (std::optional<DatabaseHolder> holder = FindHolder(att, programma); holder;
         holder = FindHolder(att, programma)) {
        // A holder that is alive, or that is not on this machine, ends the check at once, even in
        // the middle of a wait.
        if (!HolderIsGoneFromThisMachine(*holder)) throw std::runtime_error(InUseMessage(database, programma, *holder));
        // Only the first gone holder is logged and remembered; a later one found during the same
        // wait is not logged again.
        if (waitedFor.empty()) {
            waitedFor = holder->pid;
            log("Il database è ancora collegato al " + programma + " terminato (pid " + holder->pid + ", indirizzo " +
                holder->address + "): attesa che il server rilasci la sua connessione.");
        }
        // The seconds in the message are whole seconds: 30000 ms gives "30".
        if (std::chrono::steady_clock::now() >= until)
            throw std::runtime_error(InUseMessage(database, programma, *holder) +
                                     "; il processo è terminato, ma il server non ha rilasciato la sua connessione "
                                     "entro " +
                                     std::to_string(deadHolderWait.count() / 1000) + " secondi");
        std::this_thread::sleep_for(200ms);
    }
    if (!waitedFor.empty())
        log("Il server ha rilasciato la connessione del " + programma + " terminato (pid " + waitedFor + ").");
}

}  // namespace corvano
