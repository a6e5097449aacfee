#pragma once
// The text of an XML element as both services read it: all of its character
// data, however the parser split it (text around entities, CDATA sections).
#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace corvano {

// Concatenated character data (text and CDATA children) of an element.
std::string ElementText(pugi::xml_node element);
// Replaces every child of `element` with a single text node holding `value`
// (no child at all when `value` is empty).
void ReplaceElementText(pugi::xml_node element, std::string_view value);

}  // namespace corvano
