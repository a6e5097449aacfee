#pragma once
// Text made safe to place inside XML (or HTML) markup. "&" and "<" are always
// replaced by their entity references; which of ">", '"' and "'" are too
// depends on the place, so there is one function per place, all reading the
// same table of references.
#include <string>
#include <string_view>

namespace corvano {

// Character data between tags, in XML or HTML: & < >.
std::string EscapeXmlText(std::string_view text);
// The value of an attribute written between double quotes: & < ".
std::string EscapeXmlAttribute(std::string_view text);
// Text that may go in either place: & < > " '.
std::string EscapeXml(std::string_view text);

}  // namespace corvano
