/*
 * Reads and replaces the character data directly inside an element, leaving its attributes alone.
 */
#include "common/xml_element_text.h"

namespace corvano {

std::string ElementText(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        // Text inside child elements is not collected: <a>x<b>y</b>z</a> gives "xz".
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    }
    return text;
}

void ReplaceElementText(pugi::xml_node element, std::string_view value) {
    while (element.first_child()) element.remove_child(element.first_child());
    if (!value.empty())
        element.append_child(pugi::node_pcdata).set_value(value.data(), value.size());
}

}  // namespace corvano
