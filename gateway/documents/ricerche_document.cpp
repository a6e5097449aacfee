#include "gateway/documents/ricerche_document.h"

#include "common/text_encoding.h"
#include "gateway/documents/xml_well_formed.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace corvano {
namespace {

constexpr const char* kRootName = "Ricerche";

// pugixml reports offsets in the UTF-8 text it parsed; the client knows its
// own single-byte text, so map the offset back to it.
std::size_t Win1252OffsetOf(std::string_view win1252Text, std::size_t utf8Offset) {
    std::size_t utf8 = 0;
    for (std::size_t i = 0; i < win1252Text.size(); ++i) {
        if (utf8 >= utf8Offset) return i;
        utf8 += Win1252ToUtf8(win1252Text.substr(i, 1)).size();
    }
    return win1252Text.size();
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiHexDigit(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Length of the well-formed reference at text[0] ('&'), 0 when it is not one.
// Only the five predefined entities and character references exist in a
// document without a DTD.
std::size_t ReferenceLength(std::string_view text) {
    std::size_t i = 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && text[i] == 'x';
        if (hex) ++i;
        const std::size_t digits = i;
        while (i < text.size() && (hex ? IsAsciiHexDigit(text[i]) : IsAsciiDigit(text[i]))) ++i;
        if (i == digits) return 0;
    } else {
        const std::size_t nameStart = i;
        while (i < text.size() && text[i] != ';' && i - nameStart <= 4) ++i;
        const std::string_view name = text.substr(nameStart, i - nameStart);
        if (name != "lt" && name != "gt" && name != "amp" && name != "apos" && name != "quot") return 0;
    }
    return i < text.size() && text[i] == ';' ? i + 1 : 0;
}

// pugixml leaves an unknown "&name;" or a lone "&" in place as plain text; a
// conforming parser refuses both. Finds the first one outside CDATA sections,
// comments and processing instructions.
std::optional<std::size_t> FindBadReference(std::string_view xml) {
    auto skipTo = [&](std::size_t from, std::string_view end) {
        const std::size_t at = xml.find(end, from);
        return at == std::string_view::npos ? xml.size() : at + end.size();
    };
    for (std::size_t i = 0; i < xml.size();) {
        const std::string_view rest = xml.substr(i);
        if (rest.starts_with("<![CDATA[")) {
            i = skipTo(i + 9, "]]>");
        } else if (rest.starts_with("<!--")) {
            i = skipTo(i + 4, "-->");
        } else if (rest.starts_with("<?")) {
            i = skipTo(i + 2, "?>");
        } else if (xml[i] == '&') {
            const std::size_t length = ReferenceLength(rest);
            if (length == 0) return i;
            i += length;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// pugixml keeps every attribute of an element, even one named twice; a
// conforming parser refuses such an element. Finds the first one.
class DuplicateAttributeFinder : public pugi::xml_tree_walker {
public:
    bool for_each(pugi::xml_node& node) override {
        if (!node.first_attribute() || !node.first_attribute().next_attribute()) return true;
        names_.clear();
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            names_.emplace_back(a.name());
        std::sort(names_.begin(), names_.end());
        const auto twice = std::adjacent_find(names_.begin(), names_.end());
        if (twice == names_.end()) return true;
        element = node;
        name = *twice;
        return false;
    }

    pugi::xml_node element;
    std::string name;

private:
    std::vector<std::string_view> names_;
};

std::string ErrorText(const std::string& description, std::size_t offset) {
    return "XML non valido: " + description + " (posizione " + std::to_string(offset) + ")";
}

}  // namespace

std::size_t ParseMemoryEstimate(std::string_view win1252Text) {
    std::size_t nodes = 0, attributes = 0, high = 0;
    for (const char c : win1252Text) {
        nodes += c == '<' ? 1 : 0;
        attributes += c == '=' ? 1 : 0;
        high += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
    }
    constexpr std::size_t kNode = 64, kAttribute = 40;
    return 2 * (win1252Text.size() + 2 * high) + kNode * nodes + kAttribute * attributes;
}

XmlParseError::XmlParseError(std::string description, std::size_t offset)
    : std::runtime_error(ErrorText(description, offset)),
      description_(std::move(description)),
      offset_(offset) {}

RicercheDocument::RicercheDocument() : document_(std::make_unique<pugi::xml_document>()) {}

void RicercheDocument::NewRicerche(bool withLists) {
    auto fresh = std::make_unique<pugi::xml_document>();
    fresh->append_child(pugi::node_declaration).append_attribute("version").set_value("1.0");
    pugi::xml_node root = fresh->append_child(kRootName);
    if (withLists) {
        root.append_child(TXMLFastType::kTag);
        root.append_child(TXMLSlowType::kTag);
    }
    document_ = std::move(fresh);
}

void RicercheDocument::ParseRicerche(std::string_view win1252Text) {
    const std::string utf8 = Win1252ToUtf8(win1252Text);
    auto fresh = std::make_unique<pugi::xml_document>();
    // parse_doctype keeps a document type declaration as a node, so that it
    // can be refused below instead of being skipped unseen. pugixml never
    // reads external entities nor expands declared ones.
    const pugi::xml_parse_result result =
        fresh->load_buffer(utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_doctype,
                           pugi::encoding_utf8);
    if (!result) {
        throw XmlParseError(result.description(),
                            Win1252OffsetOf(win1252Text, static_cast<std::size_t>(result.offset)));
    }
    for (pugi::xml_node child = fresh->first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_doctype) {
            // offset_debug points inside the declaration; report where it starts.
            const std::ptrdiff_t inside = child.offset_debug();
            std::size_t start = utf8.rfind(
                "<!DOCTYPE", inside < 0 ? std::string::npos : static_cast<std::size_t>(inside));
            if (start == std::string::npos) start = 0;
            throw XmlParseError("dichiarazione DOCTYPE non ammessa", Win1252OffsetOf(win1252Text, start));
        }
    }
    if (const std::optional<std::size_t> at = FindBadReference(utf8)) {
        throw XmlParseError("riferimento a un'entità non dichiarata o '&' non seguito da un riferimento",
                            Win1252OffsetOf(win1252Text, *at));
    }
    pugi::xml_node root = fresh->document_element();
    DuplicateAttributeFinder duplicate;
    fresh->traverse(duplicate);
    if (duplicate.element) {
        // offset_debug points at the element's name, just after its '<'.
        const std::ptrdiff_t name = duplicate.element.offset_debug();
        throw XmlParseError("attributo duplicato \"" + duplicate.name + "\"",
                            Win1252OffsetOf(win1252Text, name > 0 ? static_cast<std::size_t>(name - 1) : 0));
    }
    // What the tree above was built from must be XML as any conforming
    // parser reads it: one root element, references only to characters XML
    // allows, no control character in a value.
    if (const std::optional<WellFormednessError> error = FirstWellFormednessError(utf8))
        throw XmlParseError(error->description, Win1252OffsetOf(win1252Text, error->offset));
    if (std::string_view(root.name()) != kRootName) {
        throw RicercheRootError(std::string("il documento non è un Ricerche (elemento radice \"") +
                                root.name() + "\")");
    }
    document_ = std::move(fresh);
}

TXMLRicercheType RicercheDocument::GetRicerche() const {
    pugi::xml_node root = document_->document_element();
    if (root && std::string_view(root.name()) != kRootName) return TXMLRicercheType();
    return TXMLRicercheType(root);
}

}  // namespace corvano
