#pragma once
// The bridge's texts cross the ABI as Windows-1252; openconnect and the
// servers speak UTF-8.
#include <string>

namespace corvano::ocbridge {

std::string Utf8From1252(const char* text);  // NULL gives ""
// Characters Windows-1252 cannot hold become "?".
std::string Cp1252FromUtf8(const std::string& text);

}  // namespace corvano::ocbridge
