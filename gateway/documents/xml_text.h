#pragma once
// The XML text of one element, as sent to clients and as hashed.
#include <pugixml.hpp>

#include <string>

namespace corvano {

// UTF-8 XML text of the element as pugixml writes it: no declaration, no
// indentation, no line breaks (the text the `md5` check value is computed over).
std::string XmlText(pugi::xml_node element);

// The same text in Windows-1252 for a client. Characters that Windows-1252
// cannot hold are written as numeric character references ("&#322;"), so a
// client parsing the text gets them back. Values reach the document through
// attributes and text (never names or CDATA written by the program), which is
// where such references are valid. Characters that XML 1.0 forbids (control
// characters other than tab, line feed and carriage return; U+FFFE, U+FFFF),
// which no reference can carry either, are left out: whatever a value holds,
// the text is always XML 1.0 that a client's parser accepts.
std::string ToWin1252Xml(pugi::xml_node element);

}  // namespace corvano
