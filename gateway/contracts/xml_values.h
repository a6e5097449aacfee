#pragma once
// Text forms of the base types of the registry's schemas: validation of
// XML Schema dates and dateTimes, integer and boolean reading, base64.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvano::contracts {

// XML Schema date: [-]YYYY-MM-DD with an optional zone (Z or +hh:mm / -hh:mm).
bool IsXmlDate(std::string_view text);
// XML Schema dateTime: [-]YYYY-MM-DDThh:mm:ss[.fff...] with an optional zone.
bool IsXmlDateTime(std::string_view text);

// Decimal digits with an optional sign, surrounding XML blanks allowed.
std::optional<int64_t> ParseXmlInteger(std::string_view text);
// "true"/"1" and "false"/"0" in any letter case, surrounding blanks allowed.
std::optional<bool> ParseXmlBoolean(std::string_view text);

std::string Base64Encode(std::string_view bytes);
// XML blanks inside the text are skipped; anything else that is not base64 gives nullopt.
std::optional<std::string> Base64Decode(std::string_view text);

// The text without leading and trailing XML blanks (space, tab, CR, LF).
std::string_view TrimXmlBlanks(std::string_view text);

}  // namespace corvano::contracts
