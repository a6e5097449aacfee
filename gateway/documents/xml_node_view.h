#pragma once
// Base of the typed element bindings: a thin view over one pugixml element.
//
// A view holds a reference to the element (copying the view copies the
// reference, never the element). A view of a structured child may stand for a
// child that is not there yet: it remembers the parent and the tag, reads as
// empty, and creates the element on its first write. Reading never changes
// the document.
#include <pugixml.hpp>

#include <span>
#include <string>
#include <string_view>

#include "common/xml_element_text.h"

namespace corvano {

// The names of an element's child elements in the order the binding lists
// them; a child created by a write goes to its place in this order.
using MemberOrder = std::span<const char* const>;

// Selects the constructor that binds the child of `parent` named after the
// view's element, whether or not that child exists yet. `order` is the member
// order of the parent.
struct ChildOf {
    pugi::xml_node parent;
    MemberOrder order;
};

class XmlNodeView {
public:
    // The bound element; a null node when the element is not there (yet).
    pugi::xml_node node() const;
    // True when the element exists in the document.
    bool Exists() const { return static_cast<bool>(node()); }
    explicit operator bool() const { return Exists(); }

protected:
    // `ownOrder` is the member order of this element's child elements.
    XmlNodeView(const char* tag, MemberOrder ownOrder, pugi::xml_node element);
    XmlNodeView(const char* tag, MemberOrder ownOrder, ChildOf slot);

    const char* tag() const { return tag_; }
    // The bound element, created under the parent if it is missing. Throws
    // std::logic_error when there is nowhere to create it.
    pugi::xml_node Ensure();

    std::string Attribute(const char* name) const;
    void SetAttribute(const char* name, std::string_view value);
    // Text of the child element `name` ("" when absent).
    std::string ChildText(const char* name) const;
    // Sets the text of the child element `name`, creating it in member order.
    void SetChildText(const char* name, std::string_view value);
    // Character data of the element itself.
    std::string OwnText() const;
    // Replaces the whole content of the element with one text node.
    void SetOwnText(std::string_view value);

private:
    const char* tag_;
    MemberOrder ownOrder_;
    MemberOrder parentOrder_;
    pugi::xml_node parent_;
    pugi::xml_node element_;
};

// Returns the child `name` of `parent`, creating it when missing at the place
// `order` gives it among its siblings (at the end when `name` is not listed).
pugi::xml_node EnsureChildInOrder(pugi::xml_node parent, const char* name, MemberOrder order);

}  // namespace corvano
