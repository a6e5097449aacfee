/*
 * Parses an ini file line by line into a flat list of (lower-case section, entry) pairs in file
 * order, and answers lookups by scanning that list. Unreadable lines go to ReportIniLine, which
 * keeps a process-wide set of messages already sent so that each one is logged only once.
 */
#include "common/ini_file.h"

#include <fstream>
#include <set>

#include "common/daily_log.h"
#include "platform/mutex.h"
#include "common/value_helpers.h"

namespace corvano {
namespace {

// A line shown in a report: at most 80 bytes, control bytes as '?'.
std::string Shown(std::string_view text) {
    std::string out(text.substr(0, 80));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    if (text.size() > 80) out += "...";
    return out;
}

}  // namespace

IniFile IniFile::Read(const std::filesystem::path& file) {
    IniFile ini;
    ini.path_ = file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return ini;
    std::ifstream in(file, std::ios::binary);
    if (!in) return ini;
    std::string line;
    // An empty optional means the lines follow a bad header: their keys are then dropped without a
    // report until the next good header.
    std::optional<std::string> current = std::string();  // keys before any header: section ""
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string_view view(line);
        if (number == 1 && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
        const std::string t = Trim(view);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[') {
            const size_t close = t.find(']');
            if (close == std::string::npos) {
                ReportIniLine(file, number, "intestazione di sezione senza ']': \"" + Shown(t) + "\"");
                current.reset();
                continue;
            }
            // Text after the first ']' is ignored: "[ Email ] x" opens section "email".
            current = AsciiLower(Trim(std::string_view(t).substr(1, close - 1)));
            continue;
        }
        const size_t eq = t.find('=');
        // Only the first '=' splits the line: "a = b=c" gives key "a" and value "b=c".
        const std::string key = eq == std::string::npos ? std::string() : Trim(std::string_view(t).substr(0, eq));
        if (key.empty()) {
            ReportIniLine(file, number,
                          (eq == std::string::npos ? "riga senza '=': \"" : "chiave vuota: \"") + Shown(t) + "\"");
            continue;
        }
        // This is checked after the key test, so a line without '=' is still reported inside a
        // dropped section.
        if (!current) continue;  // after a bad header
        ini.entries_.push_back({*current, Entry{key, Trim(std::string_view(t).substr(eq + 1)), number}});
    }
    return ini;
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
    const std::string s = AsciiLower(section), k = AsciiLower(key);
    std::optional<std::string> value;
    for (const SectionEntry& e : entries_)
        if (e.section == s && AsciiLower(e.entry.key) == k) value = e.entry.value;
    return value;
}

std::vector<IniFile::Entry> IniFile::Section(std::string_view section) const {
    const std::string s = AsciiLower(section);
    std::vector<Entry> out;
    for (const SectionEntry& e : entries_)
        if (e.section == s) out.push_back(e.entry);
    return out;
}

void ReportIniLine(const std::filesystem::path& file, int line, std::string_view why) {
    const std::string message = file.string() + ", riga " + std::to_string(line) + " ignorata: " + std::string(why);
    // Once per process, and once more into the daily log when the file was
    // first read before the log was started (the gateway reads some keys
    // before its worker starts the log).
    const bool dailyLog = DailyLogOpen();
    static Mutex lock;
    static std::set<std::string> reported GUARDED_BY(lock);
    {
        MutexLock guard(lock);
        // The "1"/"0" prefix lets the same message be reported once before the daily log is open
        // and once after. The lock is released before reporting.
        if (!reported.insert((dailyLog ? "1" : "0") + message).second) return;
    }
    ReportToDailyAndEventLog(dailyLog, message);
}

}  // namespace corvano
