#include "gateway/documents/document_depth.h"

namespace corvano {
namespace {

pugi::xml_node FirstElementChild(pugi::xml_node node) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) return child;
    return {};
}

pugi::xml_node NextElementSibling(pugi::xml_node node) {
    for (pugi::xml_node sibling = node.next_sibling(); sibling; sibling = sibling.next_sibling())
        if (sibling.type() == pugi::node_element) return sibling;
    return {};
}

}  // namespace

std::size_t ElementDepth(pugi::xml_node root, std::size_t stopAt) {
    if (!root || stopAt == 0) return 0;
    // Document order through the parent links: down to the first child, else
    // on to the next sibling, else up until an ancestor has one.
    std::size_t depth = 1, deepest = 1;
    pugi::xml_node node = root;
    while (deepest < stopAt) {
        if (const pugi::xml_node child = depth < stopAt ? FirstElementChild(node) : pugi::xml_node()) {
            node = child;
            if (++depth > deepest) deepest = depth;
            continue;
        }
        for (;;) {
            if (node == root) return deepest;
            if (const pugi::xml_node sibling = NextElementSibling(node)) {
                node = sibling;
                break;
            }
            node = node.parent();
            --depth;
        }
    }
    return deepest;
}

}  // namespace corvano
