#pragma once
#include <string>

namespace corvano {

// A new GUID in its 38-character braced upper-case form,
// e.g. "{0F8FAD5B-D9CB-469F-A165-70867728950E}".
std::string NewGuidText();

}  // namespace corvano
