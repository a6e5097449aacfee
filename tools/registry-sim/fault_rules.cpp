/*
 * Turns text rules into FaultRule values and tests them against a request. ParseFaultRule trims a
 * line, takes blank-separated words with NextWord, reads the selector and then the action with its
 * arguments, and throws std::invalid_argument naming the bad word. ParseFaultRules runs it over
 * every line and collects those messages instead of throwing. Matches compares the rule's selector
 * with the service, account or plate in RequestFacts.
 */
#include "fault_rules.h"

#include <sstream>
#include <stdexcept>

namespace corvano::sim {

namespace {

// Strips spaces, tabs, CR and LF at both ends, e.g. " \tx y\r\n" gives "x y"; a text of blanks
// only gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The next blank-separated word of `rest`, which keeps what follows it.
std::string NextWord(std::string_view& rest) {
    rest = TrimBlanks(rest);
    // Only space and tab end a word; with no separator the whole remainder is the word and `rest`
    // becomes empty, so later calls return empty strings.
    const size_t end = rest.find_first_of(" \t");
    std::string word(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    return word;
}

}  // namespace

std::optional<FaultRule> ParseFaultRule(std::string_view line) {
    std::string_view rest = TrimBlanks(line);
    // Trimming first lets an indented "#" still mark a comment line.
    if (rest.empty() || rest.front() == '#') return std::nullopt;
    FaultRule rule;
    const std::string selector = NextWord(rest);
    if (selector == "*") {
        rule.selector = FaultRule::Selector::Any;
    } else {
        // Split at the first "=", so "plate=" gives an empty value, which matches requests in
        // which no plate was found.
        const size_t eq = selector.find('=');
        if (eq == std::string::npos) throw std::invalid_argument("selettore non valido \"" + selector + "\"");
        const std::string kind = selector.substr(0, eq);
        rule.value = selector.substr(eq + 1);
        if (kind == "plate") rule.selector = FaultRule::Selector::Plate;
        else if (kind == "account") rule.selector = FaultRule::Selector::Account;
        else if (kind == "service") rule.selector = FaultRule::Selector::Service;
        else throw std::invalid_argument("selettore non valido \"" + selector + "\"");
    }
    const std::string action = NextWord(rest);
    if (action == "errorlist" || action == "fault") {
        rule.action = action == "fault" ? FaultRule::Action::Fault : FaultRule::Action::ErrorList;
        // Code and text are both optional: the text is everything left after the code, inner
        // blanks kept, e.g. "errorlist 123 Targa non presente" gives code "123" and text "Targa
        // non presente".
        rule.code = NextWord(rest);
        rule.text = std::string(TrimBlanks(rest));
    } else if (action == "http500") {
        rule.action = FaultRule::Action::Http500;
    } else if (action == "http") {
        rule.action = FaultRule::Action::HttpStatus;
        rule.code = NextWord(rest);
        // With exactly three digits, string comparison orders like numbers, so "100" to "599" is
        // the numeric range.
        const bool valid = rule.code.size() == 3 && rule.code.find_first_not_of("0123456789") == std::string::npos &&
                           rule.code >= "100" && rule.code <= "599";
        if (!valid) throw std::invalid_argument("stato HTTP non valido \"" + rule.code + "\"");
    } else if (action == "malformed") {
        rule.action = FaultRule::Action::Malformed;
    } else if (action == "reset") {
        rule.action = FaultRule::Action::Reset;
    } else if (action == "endless") {
        rule.action = FaultRule::Action::Endless;
        std::string bytes = NextWord(rest);
        // Without a size the rule keeps size 0, which the answer treats as never ending.
        if (!bytes.empty()) {
            size_t unit = 1;
            const char last = bytes.back();
            if (last == 'K' || last == 'M' || last == 'G') {
                // e.g. "2M" drops the suffix and gives 2 * 1048576 = 2097152 bytes.
                unit = last == 'K' ? size_t{1} << 10 : last == 'M' ? size_t{1} << 20 : size_t{1} << 30;
                bytes.pop_back();
            }
            try {
                size_t used = 0;
                const unsigned long long n = std::stoull(bytes, &used);
                // Trailing characters and zero are rejected, zero because it would mean never
                // ending; the catch below rewords the error.
                if (used != bytes.size() || n == 0) throw std::invalid_argument(bytes);
                rule.size = static_cast<size_t>(n) * unit;
            } catch (const std::exception&) {
                throw std::invalid_argument("dimensione non valida \"" + bytes + "\"");
            }
        }
    } else if (action == "delay") {
        rule.action = FaultRule::Action::Delay;
        const std::string ms = NextWord(rest);
        // A missing value gives an empty string, which std::stol rejects, so "delay" alone is an
        // error.
        try {
            size_t used = 0;
            rule.delayMs = std::stol(ms, &used);
            if (used != ms.size() || rule.delayMs < 0) throw std::invalid_argument(ms);
        } catch (const std::exception&) {
            throw std::invalid_argument("ritardo non valido \"" + ms + "\"");
        }
    } else {
        throw std::invalid_argument("azione non valida \"" + action + "\"");
    }
    // Words after the last expected argument are not checked and are ignored.
    return rule;
}

// Problems are appended to the caller's vector; numbers start at 1 and count blank and comment
// lines, so they match the text's lines.
std::vector<FaultRule> ParseFaultRules(std::string_view text, std::vector<std::string>& problems) {
    std::vector<FaultRule> rules;
    std::istringstream in{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        try {
            if (auto rule = ParseFaultRule(line)) rules.push_back(*rule);
        } catch (const std::exception& e) {
            problems.push_back("riga " + std::to_string(number) + ": " + e.what());
        }
    }
    return rules;
}

bool Matches(const FaultRule& rule, const RequestFacts& facts) {
    switch (rule.selector) {
        case FaultRule::Selector::Any: return true;
        case FaultRule::Selector::Plate: return facts.plate == rule.value;
        case FaultRule::Selector::Account: return facts.account == rule.value;
        case FaultRule::Selector::Service: return facts.service == rule.value;
    }
    return false;
}

}  // namespace corvano::sim
