/*
 * Reads and writes the fixed text forms of integers and dates and computes MD5 text. Dates are
 * std::chrono::sys_days; empty or unreadable input maps to ZeroDate, except that DataOZero throws
 * for text that is neither empty nor a strict DD/MM/YYYY date. Integer reading funnels through
 * TryStrToInt and date building through MakeDate, which validates the calendar.
 */
#include "common/value_helpers.h"

#include <openssl/evp.h>

#include <charconv>
#include <clocale>
#include <ctime>
#include <stdexcept>

#include "platform/local_time.h"

namespace corvano {

using namespace std::chrono;

CalendarDate ZeroDate() { return sys_days{year{1899} / December / 30}; }

// setlocale acts on the whole process and is not safe to call while other threads use the locale,
// so it suits start-up.
void ImpostaFormatiProcesso() { std::setlocale(LC_ALL, "C"); }

std::string Trim(std::string_view text) {
    // Only space, tab, CR and LF count as blank; every other byte is kept.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool TryStrToInt(std::string_view text, int32_t& value) {
    if (text.empty()) return false;
    // One sign at most: "+5" and "-5" are numbers, "+-5" and "++5" are not.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    }
    int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Out-of-range values such as "2147483648" and trailing bytes as in "5x" fail, and value is
    // left untouched on every failure.
    if (ec != std::errc() || ptr != text.data() + text.size()) return false;
    value = v;
    return true;
}

int32_t StrToIntSicuro(std::string_view text) {
    int32_t v = 0;
    // Surrounding blanks are allowed here, and any unreadable text reads as 0, so "0" and "abc"
    // give the same result.
    return TryStrToInt(Trim(text), v) ? v : 0;
}

bool DataVuota(std::string_view text) {
    const std::string t = Trim(text);
    // The comparisons are case-sensitive: "null" is not empty and goes on to date parsing.
    return t.empty() || t == "/  /" || t == "NULL";
}

namespace {

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool MakeDate(int32_t y, int32_t m, int32_t d, CalendarDate& out) {
    // The range check comes before the casts, since a negative month or day cast to unsigned would
    // become a huge value; ok() then refuses days the month lacks, such as 29/02/2023.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return false;
    out = sys_days{ymd};
    return true;
}

bool NumberAt(std::string_view text, size_t pos, size_t len, int32_t& v) {
    if (pos + len > text.size()) return false;
    return TryStrToInt(text.substr(pos, len), v);
}

}  // namespace

bool TryParseDdMmYyyy(std::string_view text, CalendarDate& date) {
    const std::string t = Trim(text);
    const size_t s1 = t.find('/');
    if (s1 == std::string::npos) return false;
    const size_t s2 = t.find('/', s1 + 1);
    // Exactly two slashes are required, so "1/2" and "1/2/3/2024" fail.
    if (s2 == std::string::npos || t.find('/', s2 + 1) != std::string::npos) return false;
    const std::string_view sv(t);
    const auto d = sv.substr(0, s1), m = sv.substr(s1 + 1, s2 - s1 - 1), y = sv.substr(s2 + 1);
    if (!AllDigits(d) || !AllDigits(m) || !AllDigits(y) || d.size() > 2 || m.size() > 2) return false;
    if (y.size() != 4 && y.size() != 2) return false;
    int32_t dd = 0, mm = 0, yy = 0;
    // These calls cannot fail: AllDigits and the length limits leave at most four digits.
    TryStrToInt(d, dd);
    TryStrToInt(m, mm);
    TryStrToInt(y, yy);
    // "5/3/24" gives 5 March 2024 and "7/1/85" gives 7 January 1985.
    if (y.size() == 2) yy += yy < 50 ? 2000 : 1900;  // two-digit years: 1950..2049
    return MakeDate(yy, mm, dd, date);
}

CalendarDate DataOZero(std::string_view text) {
    if (DataVuota(text)) return ZeroDate();
    CalendarDate d;
    if (!TryParseDdMmYyyy(text, d)) throw std::invalid_argument("'" + Trim(text) + "' is not a valid date");
    return d;
}

CalendarDate LeggiData(std::string_view text) {
    // Only 10-byte texts are read, so "5/3/2024" or a date followed by a time reads as the zero
    // date.
    if (text.size() != 10) return ZeroDate();
    CalendarDate d;
    int32_t a = 0, b = 0, y = 0;
    if (text.find('/') == 2) {
        if (NumberAt(text, 0, 2, a) && NumberAt(text, 3, 2, b) && NumberAt(text, 6, 4, y)) {
            if (MakeDate(y, b, a, d)) return d;  // DD/MM/YYYY
            // Day-first wins when both readings are valid: "03/04/2026" is 3 April, while
            // "12/25/2026" fails as DD/MM (month 25) and is read as 25 December.
            if (MakeDate(y, a, b, d)) return d;  // MM/DD/YYYY
        }
        return ZeroDate();
    }
    // The year-first form is read by fixed positions: year at 0..3, month at 5..6, day at 8..9.
    if (NumberAt(text, 0, 4, y) && NumberAt(text, 5, 2, b) && NumberAt(text, 8, 2, a) && MakeDate(y, b, a, d))
        return d;
    return ZeroDate();
}

std::string FormatDdMmYyyy(CalendarDate date) {
    const year_month_day ymd{date};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
    return buf;
}

std::string FormatMmDdYyyy(CalendarDate date) {
    const year_month_day ymd{date};
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()));
    return buf;
}

CalendarDate Today() {
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets below.
    const std::tm tm = LocalTime(std::time(nullptr));
    return sys_days{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                    day{static_cast<unsigned>(tm.tm_mday)}};
}

std::string Md5Esadecimale(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        // High nibble first, upper-case: a digest byte 0x3A becomes "3A", and MD5's 16 bytes give
        // 32 characters.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

}  // namespace corvano
