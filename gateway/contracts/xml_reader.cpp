#include "gateway/contracts/xml_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "gateway/contracts/xml_values.h"
#include "gateway/contracts/xml_writer.h"

namespace corvano::contracts {

namespace {

constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

std::string_view LocalName(const char* qualified) {
    std::string_view name(qualified);
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view Prefix(const char* qualified) {
    std::string_view name(qualified);
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// The URI bound to `prefix` at `node`; nullptr when unbound.
const char* NamespaceOfPrefix(pugi::xml_node node, std::string_view prefix) {
    std::string attribute = "xmlns:" + std::string(prefix);
    for (pugi::xml_node n = node; n; n = n.parent()) {
        if (n.type() != pugi::node_element) continue;
        pugi::xml_attribute a = n.attribute(attribute.c_str());
        if (a) return a.value();
    }
    return nullptr;
}

// xsi:nil="true" (or "1"), with whatever prefix is bound to the instance namespace.
bool IsNil(pugi::xml_node element) {
    for (pugi::xml_attribute a : element.attributes()) {
        if (LocalName(a.name()) != "nil") continue;
        std::string_view prefix = Prefix(a.name());
        if (prefix.empty() || prefix == "xmlns") continue;
        const char* uri = NamespaceOfPrefix(element, prefix);
        bool isXsi = uri != nullptr ? std::strcmp(uri, kXsiNamespace) == 0 : prefix == "xsi";
        if (!isXsi) continue;
        auto flag = ParseXmlBoolean(a.value());
        return flag.value_or(false);
    }
    return false;
}

// The character data of an element (its text and CDATA children, joined).
std::string TextOf(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    }
    return text;
}

Value ReadValue(pugi::xml_node element, ValueKind kind, const TypeInfo* type, const std::string& what);

Message ReadList(pugi::xml_node element, const TypeInfo& type) {
    Message list(type);
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element || LocalName(child.name()) != type.itemElement) continue;
        if (IsNil(child)) continue;
        list.ListItems().push_back(ReadValue(child, type.itemKind, type.itemType, type.itemElement));
    }
    return list;
}

Message ReadRecord(pugi::xml_node element, const TypeInfo& type) {
    Message message(type);
    if (type.remotable) {
        // A failure to capture leaves the text empty; the fields are read all the same.
        try {
            message.SetCapturedText(ElementText(element));
        } catch (const std::exception&) {
            message.SetCapturedText(std::string());
        }
    }
    // The child elements with their local names, taken once: every field
    // looks among them (a type has dozens of fields, an element as many children).
    struct Child {
        std::string_view localName;
        pugi::xml_node node;
    };
    std::vector<Child> children;
    for (pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_element) children.push_back({LocalName(child.name()), child});
    }
    // The field's name for error texts, needed only by values read from text.
    auto what = [&type](const FieldInfo& field) {
        const bool scalar = field.kind != ValueKind::Message && field.kind != ValueKind::List;
        return scalar ? type.name + "." + field.xmlName : std::string();
    };
    for (size_t i = 0; i < type.fields.size(); ++i) {
        const FieldInfo& field = type.fields[i];
        FieldSlot& slot = message.Slot(i);
        if (field.Repeated()) {
            for (const Child& child : children) {
                if (child.localName != field.xmlName) continue;
                if (IsNil(child.node)) continue;
                slot.items.push_back(ReadValue(child.node, field.kind, field.type, what(field)));
                slot.set = true;
            }
            continue;
        }
        pugi::xml_node found;
        for (const Child& child : children) {
            if (child.localName == field.xmlName) {
                found = child.node;
                break;
            }
        }
        if (!found || IsNil(found)) continue;
        slot.value = ReadValue(found, field.kind, field.type, what(field));
        slot.set = true;
    }
    return message;
}

Value ReadValue(pugi::xml_node element, ValueKind kind, const TypeInfo* type, const std::string& what) {
    if (kind == ValueKind::Message || kind == ValueKind::List) {
        Value value;
        value.present = true;
        value.message = std::make_unique<Message>(kind == ValueKind::List ? ReadList(element, *type)
                                                                          : ReadRecord(element, *type));
        return value;
    }
    return ParseScalar(TextOf(element), kind, type, what, /*fromWire=*/true);
}

}  // namespace

Message ReadMessage(pugi::xml_node element, const TypeInfo& type) {
    if (type.kind == TypeKind::List) return ReadList(element, type);
    return ReadRecord(element, type);
}

pugi::xml_node FindElementByLocalName(pugi::xml_node node, std::string_view localName) {
    if (node.type() == pugi::node_element && LocalName(node.name()) == localName) return node;
    return node.find_node([localName](pugi::xml_node n) {
        return n.type() == pugi::node_element && LocalName(n.name()) == localName;
    });
}

Message ReadResponse(pugi::xml_node body, const ServiceContract& contract) {
    pugi::xml_node element = FindElementByLocalName(body, contract.responseElement);
    if (!element)
        throw ContractError("Elemento di risposta " + contract.responseElement +
                            " non trovato nella risposta di " + contract.portType);
    return ReadMessage(element, *contract.responseType);
}

}  // namespace corvano::contracts
