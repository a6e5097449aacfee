#include "gateway/documents/xml_text.h"

#include "common/text_encoding.h"

namespace corvano {
namespace {

class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override {
        out_.append(static_cast<const char*>(data), size);
    }

private:
    std::string& out_;
};

}  // namespace

std::string XmlText(pugi::xml_node element) {
    std::string text;
    StringWriter writer(text);
    element.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return text;
}

std::string ToWin1252Xml(pugi::xml_node element) {
    std::string text;
    StringWriter writer(text);
    element.print(writer, "", pugi::format_raw | pugi::format_skip_control_chars, pugi::encoding_utf8);
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\xEF' && i + 2 < text.size() && text[i + 1] == '\xBF' &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
            i += 2;
            continue;
        }
        text[kept++] = text[i];
    }
    text.resize(kept);
    return Utf8ToWin1252(text, Unmappable::CharRef);
}

}  // namespace corvano
