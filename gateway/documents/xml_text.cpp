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
    // The conversion reads the text character by character: bytes that are
    // not UTF-8 become U+FFFD, and U+FFFE and U+FFFF, not XML characters
    // either, are left out.
    return Utf8ToWin1252(text, Unmappable::CharRef);
}

}  // namespace corvano
