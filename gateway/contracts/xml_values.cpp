/*
 * Validates and converts the text forms of XML Schema scalar values. Dates and dateTimes are
 * checked for both shape and calendar ranges, integers and booleans are parsed into optional
 * results, and base64 is encoded and decoded. The date checkers share a cursor `pos`, passed by
 * reference, that each reader moves past what it consumed, so the callers chain them in the order
 * the lexical form requires. Every public parser except Base64Decode first trims XML blanks at
 * both ends; Base64Decode drops blanks anywhere in the text. Failures come back as false or
 * nullopt, never as exceptions.
 */
#include "gateway/contracts/xml_values.h"

#include <cctype>
#include <limits>

namespace corvano::contracts {

namespace {

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads exactly `count` digits at `pos`.
bool Digits(std::string_view text, size_t& pos, size_t count, int& value) {
    // The bound check keeps reads inside the text; on any failure `pos` is left where it was,
    // though `value` may hold a partial number.
    if (pos + count > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

bool IsLeap(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// [-]YYYY[Y...]-MM-DD at the start of the text.
bool DatePart(std::string_view text, size_t& pos) {
    // A leading '-' allows negative years. The year is read as its magnitude, at most nine digits
    // so `long` cannot overflow.
    if (pos < text.size() && text[pos] == '-') ++pos;
    size_t start = pos;
    long year = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (pos - start >= 9) return false;
        year = year * 10 + (text[pos] - '0');
        ++pos;
    }
    size_t yearDigits = pos - start;
    if (yearDigits < 4) return false;
    // Years longer than four digits may not start with zero: "12345-01-01" passes and
    // "01234-01-01" fails.
    if (yearDigits > 4 && text[start] == '0') return false;
    // This also rejects "-0000".
    if (year == 0) return false;  // year 0000 is not allowed
    int month = 0;
    int day = 0;
    if (!Expect(text, pos, '-') || !Digits(text, pos, 2, month)) return false;
    if (!Expect(text, pos, '-') || !Digits(text, pos, 2, day)) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    // February gains a day in leap years: 2000-02-29 passes (divisible by 400), while 1900-02-29
    // fails.
    int maxDay = kDays[month - 1] + ((month == 2 && IsLeap(year)) ? 1 : 0);
    return day <= maxDay;
}

// Optional zone at pos, then the end of the text.
bool ZoneAndEnd(std::string_view text, size_t& pos) {
    // 'Z' must be the last character. Numeric offsets stop at ±14:00, so "+13:59" passes and
    // "+14:30" fails.
    if (pos == text.size()) return true;
    if (text[pos] == 'Z') return pos + 1 == text.size();
    if (text[pos] != '+' && text[pos] != '-') return false;
    ++pos;
    int hh = 0;
    int mm = 0;
    if (!Digits(text, pos, 2, hh) || !Expect(text, pos, ':') || !Digits(text, pos, 2, mm))
        return false;
    if (hh > 14 || mm > 59 || (hh == 14 && mm != 0)) return false;
    return pos == text.size();
}

}  // namespace

std::string_view TrimXmlBlanks(std::string_view text) {
    while (!text.empty() && IsXmlBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsXmlBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsXmlDate(std::string_view text) {
    text = TrimXmlBlanks(text);
    size_t pos = 0;
    return DatePart(text, pos) && ZoneAndEnd(text, pos);
}

bool IsXmlDateTime(std::string_view text) {
    text = TrimXmlBlanks(text);
    size_t pos = 0;
    if (!DatePart(text, pos) || !Expect(text, pos, 'T')) return false;
    int hh = 0;
    int mi = 0;
    int ss = 0;
    if (!Digits(text, pos, 2, hh) || !Expect(text, pos, ':') || !Digits(text, pos, 2, mi) ||
        !Expect(text, pos, ':') || !Digits(text, pos, 2, ss))
        return false;
    // A fraction needs at least one digit, so "12:00:00." fails. It only matters for the 24:00:00
    // check below.
    bool fractionNonZero = false;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (text[pos] != '0') fractionNonZero = true;
            ++pos;
        }
        if (pos == start) return false;
    }
    // 24:00:00 is accepted as the end of the day, and so is 24:00:00.000, but 24:00:00.5 is
    // rejected.
    if (hh == 24) {
        if (mi != 0 || ss != 0 || fractionNonZero) return false;
    } else if (hh > 23 || mi > 59 || ss > 59) {
        return false;
    }
    return ZoneAndEnd(text, pos);
}

std::optional<int64_t> ParseXmlInteger(std::string_view text) {
    text = TrimXmlBlanks(text);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number so that INT64_MIN is representable.
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // This rejects the digit before multiplying whenever value*10 - digit would drop below
        // INT64_MIN.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // "9223372036854775808" accumulates to exactly INT64_MIN. It has no positive counterpart,
        // so it fails here, while "-9223372036854775808" returns INT64_MIN.
        if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<bool> ParseXmlBoolean(std::string_view text) {
    text = TrimXmlBlanks(text);
    std::string lower;
    // Letters are lowered byte by byte, so "TRUE" and "True" both read as true. Empty or blank
    // text matches nothing and gives nullopt.
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "true" || lower == "1") return true;
    if (lower == "false" || lower == "0") return false;
    return std::nullopt;
}

namespace {
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters are produced per three bytes, rounded up: 4 bytes give 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    // One leftover byte yields two digits plus "==", and two leftover bytes yield three digits
    // plus "=". For example, "ab" becomes "YWI=".
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (IsXmlBlank(c)) continue;
        digits += c;
    }
    // This check runs after blanks are removed. Unpadded input such as "YWI" fails it, and empty
    // text decodes to an empty string.
    if (digits.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(digits.size() / 4 * 3);
    for (size_t i = 0; i < digits.size(); i += 4) {
        bool last = i + 4 == digits.size();
        int pad = 0;
        unsigned v = 0;
        for (size_t j = 0; j < 4; ++j) {
            char c = digits[i + j];
            int d;
            if (c == '=') {
                // Padding only in the last group, only at its end, at most two.
                if (!last || j < 2) return std::nullopt;
                ++pad;
                d = 0;
            } else {
                // A real digit after '=' in the same group is rejected.
                if (pad > 0) return std::nullopt;
                d = Base64Digit(c);
                if (d < 0) return std::nullopt;
            }
            v = (v << 6) | static_cast<unsigned>(d);
        }
        // The padding count sets how many bytes the group yields: none gives 3 bytes, one '='
        // gives 2, and two give 1.
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

}  // namespace corvano::contracts
