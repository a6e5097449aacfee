/*
 * Writes message objects as XML in three ways: a pugixml DOM in the request form with prefixed,
 * namespace-qualified names, a DOM in the result form with no prefixes, and result-form text
 * written directly. All of them take their elements from ForEachWrittenValue, so the elements
 * chosen and their order are the same in each. Writer binds each namespace URI to a prefix the
 * first time it is used, declaring it on the top element, so WriteTop has to set that element
 * before any name is built. ResultElementText turns the text writer's output into one line by
 * removing CR LF pairs.
 */
#include "gateway/contracts/xml_writer.h"

#include <map>

#include "gateway/contracts/xml_values.h"

namespace corvano::contracts {

namespace {

// Calls visit(name, ns, kind, type, value) for every element the message's
// content is made of, in the order they are written (both forms).
template <typename Visit>
void ForEachWrittenValue(const Message& message, Visit&& visit) {
    const TypeInfo& type = message.Type();
    if (type.kind == TypeKind::List) {
        // A list with unqualified items writes its item elements in no namespace, whatever the
        // list type's namespace is.
        const NamespaceId itemNs = type.itemsUnqualified ? NamespaceId::None : type.ns;
        for (const Value& item : message.ListItems())
            if (HoldsWritableValue(item, type.itemKind))
                visit(type.itemElement, itemNs, type.itemKind, type.itemType, item);
        return;
    }
    for (size_t i = 0; i < type.fields.size(); ++i) {
        const FieldInfo& field = type.fields[i];
        const FieldSlot& slot = message.Slot(i);
        // A field that is not optional is always visited; HoldsWritableValue alone decides whether
        // it is written.
        if (field.Optional() && !slot.set) continue;
        const NamespaceId ns = field.Unqualified() ? NamespaceId::None : type.ns;
        // A repeated field gives one element per item, and each item is checked on its own, so an
        // empty item is dropped while the others stay.
        if (field.Repeated()) {
            for (const Value& item : slot.items)
                if (HoldsWritableValue(item, field.kind)) visit(field.xmlName, ns, field.kind, field.type, item);
        } else if (HoldsWritableValue(slot.value, field.kind)) {
            visit(field.xmlName, ns, field.kind, field.type, slot.value);
        }
    }
}

// The character data of a scalar element. Texts held as written on the wire
// are returned as they stand; the others are built in `scratch`.
std::string_view ScalarWireText(const Value& value, ValueKind kind, const TypeInfo* type, std::string& scratch) {
    // The returned view may point into `scratch`, so the caller must keep `scratch` alive until it
    // has used the text.
    switch (kind) {
        case ValueKind::Text:
        case ValueKind::Date:
        case ValueKind::DateTime:
        case ValueKind::Decimal:
            return value.text;
        case ValueKind::Bytes:
            scratch = Base64Encode(value.text);
            return scratch;
        default:
            scratch = ScalarText(value, kind, type);
            return scratch;
    }
}

// Builds the elements in a DOM (request form when namespaces are given,
// result form otherwise).
class Writer {
public:
    explicit Writer(const RegistryNamespaces* namespaces) : namespaces_(namespaces) {}

    pugi::xml_node WriteTop(pugi::xml_node parent, const Message& message, std::string_view name,
                            NamespaceId ns) {
        pugi::xml_node element = parent.append_child(pugi::node_element);
        // Must come before ElementName, which adds the xmlns declarations to `top_`.
        top_ = element;
        element.set_name(ElementName(name, ns).c_str());
        WriteContent(element, message);
        return element;
    }

private:
    // The element name, qualified with a prefix bound on the top element.
    std::string ElementName(std::string_view name, NamespaceId ns) {
        if (namespaces_ == nullptr || ns == NamespaceId::None) return std::string(name);
        const std::string& uri = namespaces_->Uri(ns);
        auto it = prefixes_.find(uri);
        if (it == prefixes_.end()) {
            // The prefix number is the count of URIs already bound plus one. The first URI becomes
            // ns1 and the second ns2, and a URI seen again reuses its prefix.
            std::string prefix = "ns" + std::to_string(prefixes_.size() + 1);
            // The declaration goes on the top element even when the qualified element is deeper,
            // so every prefix is in scope for the whole tree.
            top_.append_attribute(("xmlns:" + prefix).c_str()).set_value(uri.c_str());
            it = prefixes_.emplace(uri, prefix).first;
        }
        return it->second + ":" + std::string(name);
    }

    void WriteContent(pugi::xml_node element, const Message& message) {
        ForEachWrittenValue(message, [&](const std::string& name, NamespaceId ns, ValueKind kind,
                                         const TypeInfo* type, const Value& value) {
            pugi::xml_node child = element.append_child(pugi::node_element);
            if (namespaces_ == nullptr || ns == NamespaceId::None) {
                child.set_name(name.c_str());  // unqualified: no name to build
            } else {
                child.set_name(ElementName(name, ns).c_str());
            }
            // Message and List values are written as nested elements. For a list, the recursive
            // call takes the list branch of ForEachWrittenValue and writes one item element per
            // item.
            if (kind == ValueKind::Message || kind == ValueKind::List) {
                WriteContent(child, *value.message);
                return;
            }
            std::string scratch;
            // The view can point into `scratch`, a local of this call, and pugixml's set_value
            // copies the text before `scratch` goes out of scope.
            const std::string_view text = ScalarWireText(value, kind, type, scratch);
            child.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
        });
    }

    const RegistryNamespaces* namespaces_;
    pugi::xml_node top_;
    std::map<std::string, std::string> prefixes_;
};

// Writes the result form straight as text, byte for byte what printing the
// DOM of WriteResultElement unindented gives: an element without content as
// "<name/>", character data with &, < and > escaped and the control
// characters other than tab, CR and LF as numeric references; a text stops
// at its first NUL byte, as a DOM text does.
class ResultTextWriter {
public:
    // `out_` is moved out at the end, so each writer serves a single Write; ResultElementText uses
    // a temporary.
    std::string Write(const Message& message, std::string_view elementName) {
        out_.reserve(4096);
        out_ += '<';
        out_ += elementName;
        // The default namespace is the element's own name, escaped as an attribute value.
        out_ += " xmlns=\"";
        Escape(elementName, /*attribute=*/true);
        out_ += '"';
        WriteContent(message, elementName);
        return std::move(out_);
    }

private:
    // Content of an element whose start tag is open ("<name" written).
    void WriteContent(const Message& message, std::string_view name) {
        // True while the start tag is still open. The first child closes it with '>', and an
        // element with no children is closed as "/>".
        bool empty = true;
        ForEachWrittenValue(message, [&](const std::string& childName, NamespaceId, ValueKind kind,
                                         const TypeInfo* type, const Value& value) {
            if (empty) out_ += '>';
            empty = false;
            out_ += '<';
            out_ += childName;
            // The child's start tag is left open ("<childName") because the recursive call decides
            // between "/>" and ">…</childName>".
            if (kind == ValueKind::Message || kind == ValueKind::List) {
                WriteContent(*value.message, childName);
                return;
            }
            std::string scratch;
            std::string_view text = ScalarWireText(value, kind, type, scratch);
            // With no NUL present, find gives npos and substr keeps the whole text.
            text = text.substr(0, text.find('\0'));
            out_ += '>';  // a text child, even an empty one, is content
            Escape(text, /*attribute=*/false);
            out_ += "</";
            out_ += childName;
            out_ += '>';
        });
        if (empty) {
            out_ += "/>";
            return;
        }
        out_ += "</";
        out_ += name;
        out_ += '>';
    }

    void Escape(std::string_view text, bool attribute) {
        size_t from = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const char* replacement = nullptr;
            char reference[6];
            if (c == '&') {
                replacement = "&amp;";
            } else if (c == '<') {
                replacement = "&lt;";
            } else if (c == '>') {
                replacement = "&gt;";
            } else if (c == '"' && attribute) {
                replacement = "&quot;";
            } else if (c < 32 && (attribute || (c != '\t' && c != '\r' && c != '\n'))) {
                reference[0] = '&';
                reference[1] = '#';
                reference[2] = static_cast<char>('0' + c / 10);
                reference[3] = static_cast<char>('0' + c % 10);
                reference[4] = ';';
                reference[5] = '\0';
                replacement = reference;
            } else {
                continue;
            }
            // Copies the unchanged run since the last replaced character, then the replacement.
            out_.append(text, from, i - from);
            out_ += replacement;
            from = i + 1;
        }
        // Copies whatever follows the last replaced character, or the whole text if nothing was
        // replaced.
        out_.append(text, from, std::string_view::npos);
    }

    std::string out_;
};

}  // namespace

pugi::xml_node WriteQualifiedElement(pugi::xml_node parent, const Message& message,
                                     std::string_view elementName, NamespaceId elementNs,
                                     const RegistryNamespaces& namespaces) {
    Writer writer(&namespaces);
    return writer.WriteTop(parent, message, elementName, elementNs);
}

pugi::xml_node WriteRequest(pugi::xml_node parent, const ServiceContract& contract,
                            const Message& request, const RegistryNamespaces& namespaces) {
    // The request type is compared by the address of its TypeInfo, not by name.
    if (&request.Type() != contract.requestType)
        throw ContractError("La richiesta non e' di tipo " + contract.requestTypeName + " (" +
                            contract.portType + ")");
    return WriteQualifiedElement(parent, request, contract.requestElement, contract.ns, namespaces);
}

pugi::xml_node WriteResultElement(pugi::xml_node parent, const Message& message,
                                  std::string_view elementName) {
    Writer writer(nullptr);
    pugi::xml_node element = writer.WriteTop(parent, message, elementName, NamespaceId::None);
    // With no namespaces, ElementName adds no declarations, so this xmlns is the element's only
    // attribute.
    element.prepend_attribute("xmlns").set_value(std::string(elementName).c_str());
    return element;
}

std::string ResultElementText(const Message& message, std::string_view elementName) {
    std::string text = ResultTextWriter().Write(message, elementName);
    // Every CR LF pair removed, the rest copied in runs.
    size_t cr = text.find("\r\n");
    // When there is no CR LF pair, the text is returned as it is, without a copy.
    if (cr == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // For example, "a\r\nb" becomes "ab". A CR or LF that is not part of a CR LF pair is kept.
    for (; cr != std::string::npos; cr = text.find("\r\n", from)) {
        out.append(text, from, cr - from);
        from = cr + 2;
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string ElementText(pugi::xml_node element) {
    struct StringWriter : pugi::xml_writer {
        std::string text;
        void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    } out;
    // format_raw with an empty indent adds no line breaks or indentation, and no prolog is written
    // for a node.
    element.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(out.text);
}

}  // namespace corvano::contracts
