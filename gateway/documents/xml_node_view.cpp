/*
 * Implements the element views. A view either holds its element, or only the parent and tag, in
 * which case it looks the element up again on each read until a write creates it.
 * EnsureChildInOrder places each created element: a view's own element by the parent's order, and
 * its children by the view's own order. So children come out in listed order whatever order the
 * members are written in.
 */
#include "gateway/documents/xml_node_view.h"

#include <cstring>
#include <stdexcept>

namespace corvano {
namespace {

// Position of `name` in `order`, or order.size() when it is not listed.
size_t IndexIn(MemberOrder order, const char* name) {
    for (size_t i = 0; i < order.size(); ++i)
        if (std::strcmp(order[i], name) == 0) return i;
    return order.size();
}

}  // namespace

// Only the first child named `name` is ever used. Example: with order
// {"proxyServer","proxyByPass"} and a parent holding only proxyByPass, a new proxyServer (rank 0)
// goes before proxyByPass (rank 1). Unlisted siblings are stepped over and never serve as anchors.
pugi::xml_node EnsureChildInOrder(pugi::xml_node parent, const char* name, MemberOrder order) {
    if (pugi::xml_node existing = parent.child(name)) return existing;
    const size_t rank = IndexIn(order, name);
    if (rank < order.size()) {
        // Before the first element sibling that the order places after this one.
        for (pugi::xml_node sibling = parent.first_child(); sibling; sibling = sibling.next_sibling()) {
            if (sibling.type() != pugi::node_element) continue;
            const size_t siblingRank = IndexIn(order, sibling.name());
            if (siblingRank < order.size() && siblingRank > rank)
                return parent.insert_child_before(name, sibling);
        }
    }
    return parent.append_child(name);
}

XmlNodeView::XmlNodeView(const char* tag, MemberOrder ownOrder, pugi::xml_node element)
    : tag_(tag), ownOrder_(ownOrder), parent_(element.parent()), element_(element) {}

XmlNodeView::XmlNodeView(const char* tag, MemberOrder ownOrder, ChildOf slot)
    : tag_(tag),
      ownOrder_(ownOrder),
      parentOrder_(slot.order),
      parent_(slot.parent),
      element_(slot.parent.child(tag)) {}

pugi::xml_node XmlNodeView::node() const {
    // Another view of the same slot may have created the element meanwhile.
    if (element_ || !parent_) return element_;
    return parent_.child(tag_);
}

pugi::xml_node XmlNodeView::Ensure() {
    if (element_) return element_;
    if (!parent_)
        throw std::logic_error(std::string("elemento ") + tag_ + " non collegato a un documento");
    // The result is cached so later reads skip the lookup. If another view of the same slot
    // created the child already, EnsureChildInOrder returns that child rather than adding a second
    // one.
    element_ = EnsureChildInOrder(parent_, tag_, parentOrder_);
    if (!element_)
        throw std::logic_error(std::string("impossibile creare l'elemento ") + tag_);
    return element_;
}

std::string XmlNodeView::Attribute(const char* name) const {
    return node().attribute(name).value();
}

void XmlNodeView::SetAttribute(const char* name, std::string_view value) {
    pugi::xml_node element = Ensure();
    pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute) attribute = element.append_attribute(name);
    attribute.set_value(value.data(), value.size());
}

std::string XmlNodeView::ChildText(const char* name) const {
    return ElementText(node().child(name));
}

void XmlNodeView::SetChildText(const char* name, std::string_view value) {
    ReplaceElementText(EnsureChildInOrder(Ensure(), name, ownOrder_), value);
}

std::string XmlNodeView::OwnText() const { return ElementText(node()); }

void XmlNodeView::SetOwnText(std::string_view value) { ReplaceElementText(Ensure(), value); }

}  // namespace corvano
