#pragma once
// The one reader of the services' ini files (VrexWsService.ini, Lunvek.ini,
// the installation settings): every section of every file goes through it.
//
// How a file is read:
//   - "[name]" starts a section; section and key names compare without regard
//     to letter case;
//   - "key = value": name and value are trimmed of blanks; the value is the
//     rest of the line as it is (quotes are kept, and a ';' or '#' after the
//     value is part of it);
//   - lines whose first non-blank character is ';' or '#' are comments, blank
//     lines are skipped, a UTF-8 byte order mark at the start is ignored;
//   - a key given twice in a section: the later value wins;
//   - any other line (no '=', an empty key name, a "[" without "]") cannot be
//     read: it is reported with its number (ReportIniLine) and skipped; the
//     lines after a bad section header belong to no section until the next
//     good one. A file never fails to be read because of its content.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvano {

class IniFile {
public:
    struct Entry {
        std::string key;    // as written
        std::string value;
        int line = 0;       // 1-based line number in the file
    };

    // Reads `file`; a missing or unreadable file reads as empty.
    static IniFile Read(const std::filesystem::path& file);

    const std::filesystem::path& Path() const { return path_; }
    // The value of `key` in `section` (the last one given), if present.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // The entries of `section` in file order (every section of that name).
    std::vector<Entry> Section(std::string_view section) const;

private:
    struct SectionEntry {
        std::string section;  // lower case
        Entry entry;
    };
    std::filesystem::path path_;
    std::vector<SectionEntry> entries_;
};

// Reports a line of an ini file that is skipped:
// "<file>, riga <n> ignorata: <why>" goes to the daily log (when it is open)
// and to the event log, once per process for the same file, line and reason
// (once more when the daily log was started after the first report).
void ReportIniLine(const std::filesystem::path& file, int line, std::string_view why);

}  // namespace corvano
