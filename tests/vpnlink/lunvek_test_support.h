#pragma once
// Helpers shared by the VPN service tests: the request text, the daily log's
// messages, and the bridge simulator's trace.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/text_encoding.h"
#include "tests/support/temp_dir.h"

namespace corvano::test {

inline std::string MakeRequest(const std::string& utente, const std::string& password) {
    return "<richiestaConnessioneVpn><utenteCisco>" + utente + "</utenteCisco><passwordCisco>" + password +
           "</passwordCisco></richiestaConnessioneVpn>";
}

// "Lunvek" + today's YYYYMMDD + ".log" in dir.
inline std::filesystem::path LunvekLogPath(const std::filesystem::path& dir) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char name[64];
    std::snprintf(name, sizeof name, "Lunvek%04d%02d%02d.log", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return dir / name;
}

// The messages of a daily log (UTF-8), without the time stamp and " - ".
inline std::vector<std::string> LogMessages(const std::filesystem::path& file) {
    const std::string text = Win1252ToUtf8(ReadFile(file));
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // "DD/MM/YYYY HH:NN:SS:ZZZ - " is 26 characters.
        messages.push_back(line.size() >= 26 ? line.substr(26) : line);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return messages;
}

inline std::size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l == line ? 1 : 0;
    return n;
}

// Polls until `line` has appeared `times` times in the log (or 5 seconds pass).
inline std::vector<std::string> WaitForLogLine(const std::filesystem::path& file, const std::string& line,
                                               std::size_t times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        auto messages = LogMessages(file);
        if (CountOf(messages, line) >= times || std::chrono::steady_clock::now() > deadline) return messages;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The simulator's trace, one vector of tab-separated fields per line,
// without the bridge's file name: {"load"}, {"GetStatoVpn", "result=1"}, ...
inline std::vector<std::vector<std::string>> TraceCalls(const std::filesystem::path& file) {
    std::vector<std::vector<std::string>> calls;
    std::istringstream in(ReadFile(file));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const auto tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        fields.erase(fields.begin());
        calls.push_back(std::move(fields));
    }
    return calls;
}

inline std::size_t CountCalls(const std::vector<std::vector<std::string>>& calls, const std::string& name) {
    std::size_t n = 0;
    for (const auto& c : calls) n += !c.empty() && c[0] == name ? 1 : 0;
    return n;
}

}  // namespace corvano::test
