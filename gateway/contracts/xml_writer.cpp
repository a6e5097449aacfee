#include "gateway/contracts/xml_writer.h"

#include <map>

#include "gateway/contracts/xml_values.h"

namespace corvano::contracts {

namespace {

class Writer {
public:
    // Request form when namespaces is set; result form otherwise.
    explicit Writer(const RegistryNamespaces* namespaces) : namespaces_(namespaces) {}

    pugi::xml_node WriteTop(pugi::xml_node parent, const Message& message, std::string_view name,
                            NamespaceId ns) {
        pugi::xml_node element = parent.append_child(pugi::node_element);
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
            std::string prefix = "ns" + std::to_string(prefixes_.size() + 1);
            top_.append_attribute(("xmlns:" + prefix).c_str()).set_value(uri.c_str());
            it = prefixes_.emplace(uri, prefix).first;
        }
        return it->second + ":" + std::string(name);
    }

    void WriteContent(pugi::xml_node element, const Message& message) {
        const TypeInfo& type = message.Type();
        if (type.kind == TypeKind::List) {
            NamespaceId itemNs = type.itemsUnqualified ? NamespaceId::None : type.ns;
            for (const Value& item : message.ListItems())
                WriteValue(element, type.itemElement, itemNs, type.itemKind, type.itemType, item);
            return;
        }
        for (size_t i = 0; i < type.fields.size(); ++i) {
            const FieldInfo& field = type.fields[i];
            const FieldSlot& slot = message.Slot(i);
            if (field.Optional() && !slot.set) continue;
            NamespaceId ns = field.Unqualified() ? NamespaceId::None : type.ns;
            if (field.Repeated()) {
                for (const Value& item : slot.items)
                    WriteValue(element, field.xmlName, ns, field.kind, field.type, item);
            } else {
                WriteValue(element, field.xmlName, ns, field.kind, field.type, slot.value);
            }
        }
    }

    static bool Writable(const Value& value, ValueKind kind) {
        switch (kind) {
            case ValueKind::Int:
            case ValueKind::Long:
            case ValueKind::Boolean:
            case ValueKind::Enumeration:
                return true;
            case ValueKind::Message:
            case ValueKind::List:
                return value.message != nullptr;
            default:
                return value.present && !value.text.empty();
        }
    }

    void WriteValue(pugi::xml_node parent, const std::string& name, NamespaceId ns, ValueKind kind,
                    const TypeInfo* type, const Value& value) {
        if (!Writable(value, kind)) return;
        pugi::xml_node child = parent.append_child(pugi::node_element);
        if (namespaces_ == nullptr || ns == NamespaceId::None) {
            child.set_name(name.c_str());  // unqualified: no name to build
        } else {
            child.set_name(ElementName(name, ns).c_str());
        }
        if (kind == ValueKind::Message || kind == ValueKind::List) {
            WriteContent(child, *value.message);
        } else if (kind == ValueKind::Bytes) {
            child.append_child(pugi::node_pcdata).set_value(Base64Encode(value.text).c_str());
        } else {
            child.append_child(pugi::node_pcdata).set_value(ScalarText(value, kind, type).c_str());
        }
    }

    const RegistryNamespaces* namespaces_;
    pugi::xml_node top_;
    std::map<std::string, std::string> prefixes_;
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
    if (&request.Type() != contract.requestType)
        throw ContractError("La richiesta non e' di tipo " + contract.requestTypeName + " (" +
                            contract.portType + ")");
    return WriteQualifiedElement(parent, request, contract.requestElement, contract.ns, namespaces);
}

pugi::xml_node WriteResultElement(pugi::xml_node parent, const Message& message,
                                  std::string_view elementName) {
    Writer writer(nullptr);
    pugi::xml_node element = writer.WriteTop(parent, message, elementName, NamespaceId::None);
    element.prepend_attribute("xmlns").set_value(std::string(elementName).c_str());
    return element;
}

std::string ResultElementText(const Message& message, std::string_view elementName) {
    pugi::xml_document document;
    pugi::xml_node element = WriteResultElement(document, message, elementName);
    std::string text = ElementText(element);
    // Every CR LF pair removed, the rest copied in runs.
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t cr = text.find("\r\n"); cr != std::string::npos; cr = text.find("\r\n", from)) {
        out.append(text, from, cr - from);
        from = cr + 2;
    }
    if (from == 0) return text;
    out.append(text, from, std::string::npos);
    return out;
}

std::string ElementText(pugi::xml_node element) {
    struct StringWriter : pugi::xml_writer {
        std::string text;
        void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    } out;
    element.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(out.text);
}

}  // namespace corvano::contracts
