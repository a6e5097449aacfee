#pragma once
// Small value helpers shared by both services: safe integer reading, the
// empty-date tests, date reading, MD5 text, and the fixed text formats.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvano {

using CalendarDate = std::chrono::sys_days;
// The zero date, 30 December 1899: what an empty or unreadable date reads as.
CalendarDate ZeroDate();

// Fixes the process-wide formats. Our formatting never consults the locale,
// so this only pins the C locale for any library that might.
void ImpostaFormatiProcesso();

std::string Trim(std::string_view text);
// A-Z to a-z, every other byte as it is (names, schemes, keys: never locale-dependent).
std::string AsciiLower(std::string_view text);

int32_t StrToIntSicuro(std::string_view text);
// Strict decimal integer (optional sign, digits only, fits 32 bits).
bool TryStrToInt(std::string_view text, int32_t& value);

bool DataVuota(std::string_view text);
// ZeroDate() when DataVuota, else the text read as "DD/MM/YYYY"; throws
// std::invalid_argument for a non-empty text that is not such a date.
CalendarDate DataOZero(std::string_view text);
// Reads "DD/MM/YYYY", "MM/DD/YYYY" or "YYYY-MM-DD"; ZeroDate() for anything else. Never throws.
CalendarDate LeggiData(std::string_view text);
// Strict "DD/MM/YYYY"; false when the text is not a valid date in that form.
bool TryParseDdMmYyyy(std::string_view text, CalendarDate& date);

std::string FormatDdMmYyyy(CalendarDate date);   // 31/12/2026
std::string FormatMmDdYyyy(CalendarDate date);   // 12/31/2026
CalendarDate Today();                            // local date

// MD5 (RFC 1321) of the bytes, as 32 upper-case hexadecimal digits.
std::string Md5Esadecimale(std::string_view bytes);

}  // namespace corvano
