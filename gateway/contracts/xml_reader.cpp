#include "gateway/contracts/xml_reader.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/xml_escaping.h"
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

// The namespace declarations in force at an element, kept while the reader
// walks down the answer one element at a time, so that finding a prefix's
// URI never walks back up a deep answer.
class NamespaceScope {
public:
    // The declarations of the ancestors of `element` (not its own).
    explicit NamespaceScope(pugi::xml_node element) {
        std::vector<pugi::xml_node> ancestors;
        for (pugi::xml_node n = element.parent(); n; n = n.parent())
            if (n.type() == pugi::node_element) ancestors.push_back(n);
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) Enter(*it);
    }
    void Enter(pugi::xml_node element) { Change(element, true); }
    void Leave(pugi::xml_node element) { Change(element, false); }
    // The URI bound to `prefix` ("" for the default namespace); nullptr when unbound.
    const char* Uri(std::string_view prefix) const {
        const auto found = bound_.find(std::string(prefix));
        return found == bound_.end() || found->second.empty() ? nullptr : found->second.back();
    }

private:
    void Change(pugi::xml_node element, bool entering) {
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
            std::vector<const char*>& uris = bound_[std::string(name == "xmlns" ? std::string_view() : name.substr(6))];
            if (entering)
                uris.push_back(a.value());
            else if (!uris.empty())
                uris.pop_back();
        }
    }
    std::unordered_map<std::string, std::vector<const char*>> bound_;
};

// Enters an element of the scope for as long as it lives.
class Entered {
public:
    Entered(NamespaceScope& scope, pugi::xml_node element) : scope_(scope), element_(element) { scope_.Enter(element_); }
    ~Entered() { scope_.Leave(element_); }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;

private:
    NamespaceScope& scope_;
    pugi::xml_node element_;
};

// xsi:nil="true" (or "1"), with whatever prefix is bound to the instance
// namespace. `scope` has entered the element.
bool IsNil(pugi::xml_node element, const NamespaceScope& scope) {
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        if (LocalName(a.name()) != "nil") continue;
        std::string_view prefix = Prefix(a.name());
        if (prefix.empty() || prefix == "xmlns") continue;
        const char* uri = scope.Uri(prefix);
        bool isXsi = uri != nullptr ? std::strcmp(uri, kXsiNamespace) == 0 : prefix == "xsi";
        if (!isXsi) continue;
        auto flag = ParseXmlBoolean(a.value());
        return flag.value_or(false);
    }
    return false;
}

// The character data of an element (its text and CDATA children, joined).
// The usual single text child is returned as it stands; `joined` holds the
// text when there are several.
std::string_view TextOf(pugi::xml_node element, std::string& joined) {
    std::string_view single;
    int parts = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_node_type type = child.type();
        if (type != pugi::node_pcdata && type != pugi::node_cdata) continue;
        if (++parts == 1) {
            single = child.value();
            continue;
        }
        if (parts == 2) joined.assign(single);
        joined += child.value();
    }
    return parts > 1 ? std::string_view(joined) : single;
}

// The element's text as the registry sent it, with the namespace declarations
// made above it (on Envelope, Body...) that it or its descendants use: in
// element and attribute names, and as the prefix of a QName attribute value
// (xsi:type="ns2:tipo"). They are added to its start tag; nothing else changes.
std::string CapturedElementText(pugi::xml_node element, const NamespaceScope& scope) {
    // `scope` has entered the element: a prefix that no element of the
    // walk (the element included) declares is bound, if at all, above it.
    std::vector<std::pair<std::string, std::string>> carried;  // prefix, URI
    std::unordered_set<std::string> seen;
    std::unordered_map<std::string, std::size_t> inside;  // declarations on the way down
    const auto use = [&](std::string_view prefix) {
        if (prefix == "xml" || prefix == "xmlns") return;
        const std::string key(prefix);
        if (seen.contains(key)) return;
        if (const auto it = inside.find(key); it != inside.end() && it->second > 0) return;
        const char* uri = scope.Uri(prefix);
        if (uri == nullptr) return;
        seen.insert(key);
        carried.emplace_back(key, uri);
    };
    const auto declare = [&](pugi::xml_node n, bool entering) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
            std::size_t& count = inside[std::string(name == "xmlns" ? std::string_view() : name.substr(6))];
            count = entering ? count + 1 : count - 1;
        }
    };
    struct Step {
        pugi::xml_node node;
        bool leaving;
    };
    std::vector<Step> pending{{element, false}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        const pugi::xml_node n = step.node;
        if (step.leaving) {
            declare(n, false);
            continue;
        }
        declare(n, true);
        pending.push_back({n, true});
        use(Prefix(n.name()));
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            if (name == "xmlns" || name.starts_with("xmlns:")) continue;
            const std::string_view prefix = Prefix(a.name());
            if (!prefix.empty()) use(prefix);
            const std::string_view value = a.value();
            const size_t colon = value.find(':');
            if (colon != std::string_view::npos && colon > 0 &&
                value.find_first_of(" \t\r\n/") == std::string_view::npos)
                use(value.substr(0, colon));
        }
        for (pugi::xml_node child = n.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element) pending.push_back({child, false});
    }
    std::string text = ElementText(element);
    if (carried.empty()) return text;
    std::string declarations;
    for (const auto& [prefix, uri] : carried) {
        declarations += prefix.empty() ? std::string(" xmlns=\"") : " xmlns:" + prefix + "=\"";
        declarations += EscapeXmlAttribute(uri);
        declarations += '"';
    }
    text.insert(1 + std::strlen(element.name()), declarations);
    return text;
}

// The readers below are given the scope with `element` entered.
Value ReadValue(pugi::xml_node element, ValueKind kind, const TypeInfo* type, std::string_view what,
                NamespaceScope& scope);

Message ReadList(pugi::xml_node element, const TypeInfo& type, NamespaceScope& scope) {
    Message list(type);
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element || LocalName(child.name()) != type.itemElement) continue;
        const Entered entered(scope, child);
        if (IsNil(child, scope)) continue;
        list.ListItems().push_back(ReadValue(child, type.itemKind, type.itemType, type.itemElement, scope));
    }
    return list;
}

Message ReadRecord(pugi::xml_node element, const TypeInfo& type, NamespaceScope& scope) {
    Message message(type);
    if (type.remotable) {
        // A failure to capture leaves the text empty; the fields are read all the same.
        try {
            message.SetCapturedText(CapturedElementText(element, scope));
        } catch (const std::exception&) {
            message.SetCapturedText(std::string());
        }
    }
    // One pass over the child elements finds each field's first element:
    // the fields are then read in declared order, as they are written.
    // The registry writes the elements in declared order, so the field after
    // the last one found is tried before the name is looked up.
    const size_t count = type.fields.size();
    // Plain pointers to the nodes: nothing to construct per field.
    constexpr size_t kOnStack = 64;
    pugi::xml_node_struct* onStack[kOnStack] = {};
    std::vector<pugi::xml_node_struct*> onHeap(count > kOnStack ? count : 0);
    pugi::xml_node_struct** first = count > kOnStack ? onHeap.data() : onStack;
    size_t next = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const std::string_view name = LocalName(child.name());
        // A few fields ahead cover the optional fields left out.
        constexpr size_t kLookAhead = 8;
        size_t index = count;
        if (next > 0 && type.fields[next - 1].xmlName == name) {
            index = next - 1;  // a repeated field's further items
        } else {
            for (size_t i = next; i < count && i < next + kLookAhead; ++i) {
                if (type.fields[i].xmlName == name) {
                    index = i;
                    break;
                }
            }
        }
        if (index == count) {
            const int found = type.FieldIndexByXmlName(name);
            if (found < 0) continue;
            index = static_cast<size_t>(found);
        }
        next = index + 1;
        if (first[index] == nullptr) first[index] = child.internal_object();
    }
    for (size_t i = 0; i < type.fields.size(); ++i) {
        if (first[i] == nullptr) continue;
        const pugi::xml_node found(first[i]);
        const FieldInfo& field = type.fields[i];
        FieldSlot& slot = message.Slot(i);
        if (field.Repeated()) {
            // Every element of the field's name, in document order.
            for (pugi::xml_node child = found; child; child = child.next_sibling()) {
                if (child.type() != pugi::node_element || LocalName(child.name()) != field.xmlName) continue;
                const Entered entered(scope, child);
                if (IsNil(child, scope)) continue;
                slot.items.push_back(ReadValue(child, field.kind, field.type, field.valueName, scope));
                slot.set = true;
            }
            continue;
        }
        const Entered entered(scope, found);
        if (IsNil(found, scope)) continue;
        slot.value = ReadValue(found, field.kind, field.type, field.valueName, scope);
        slot.set = true;
    }
    return message;
}

Value ReadValue(pugi::xml_node element, ValueKind kind, const TypeInfo* type, std::string_view what,
                NamespaceScope& scope) {
    if (kind == ValueKind::Message || kind == ValueKind::List) {
        Value value;
        value.present = true;
        value.message = std::make_unique<Message>(kind == ValueKind::List ? ReadList(element, *type, scope)
                                                                          : ReadRecord(element, *type, scope));
        return value;
    }
    std::string joined;
    return ParseScalar(TextOf(element, joined), kind, type, what, /*fromWire=*/true);
}

}  // namespace

Message ReadMessage(pugi::xml_node element, const TypeInfo& type) {
    NamespaceScope scope(element);
    const Entered entered(scope, element);
    if (type.kind == TypeKind::List) return ReadList(element, type, scope);
    return ReadRecord(element, type, scope);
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
