#pragma once
// The outcome of the first search in a GET reply, as "stato|text" (the text as
// it stands in the reply, escaped), or "<no esito>".
#include <regex>
#include <string>

namespace corvano::test {

inline std::string EsitoOf(const std::string& reply) {
    std::smatch m;
    return std::regex_search(reply, m, std::regex("<Esito stato=\"(\\d)\">([^<]*)</Esito>"))
               ? m[1].str() + "|" + m[2].str()
               : "<no esito>";
}

}  // namespace corvano::test
