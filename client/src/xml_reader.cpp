/*
 * Parses a UTF-8 XML text into a tree of XmlElement in one recursive-descent pass. Document skips
 * the leading blanks, comments and processing instructions, reads exactly one root through
 * Element, and accepts only more of these after it. Element reads the start tag and its
 * attributes, then alternates CharData with an end tag, CDATA, a comment, a processing instruction
 * or a child element until its matching end tag. Every error throws std::runtime_error through
 * Fail with the byte offset i_ where it was found, so a caller gets either a whole tree or
 * nothing.
 */
#include "client/src/xml_reader.h"

#include <stdexcept>

#include "common/text_encoding.h"

namespace corvano::client {
namespace {

// Shared empty string that Attribute and ChildText return by reference when nothing matches; it is
// a static object, so the reference stays valid after the call.
const std::string kEmpty;

// Every byte 0x80 and above is accepted, so any multi-byte UTF-8 sequence counts as name
// characters without decoding; digits and '-' are accepted in first position too.
bool IsNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    std::unique_ptr<XmlElement> Document() {
        Misc();
        if (At("<!DOCTYPE")) Fail("a DOCTYPE is not accepted");
        if (!At("<")) Fail("no root element");
        auto root = Element(1);
        Misc();
        if (i_ != s_.size()) Fail("text after the root element");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& why) const {
        throw std::runtime_error("XML at byte " + std::to_string(i_) + ": " + why);
    }
    // True when the input continues with p at i_; substr clamps at the end, so a shorter tail near
    // the end just compares unequal.
    bool At(std::string_view p) const { return s_.substr(i_, p.size()) == p; }
    void SkipSpace() {
        while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
    }
    void SkipPast(std::string_view end, const char* what) {
        const auto at = s_.find(end, i_);
        if (at == std::string_view::npos) Fail(std::string("unterminated ") + what);
        i_ = at + end.size();
    }
    // Blanks, comments and processing instructions (the declaration among them).
    void Misc() {
        // Loops because blanks, comments and processing instructions may follow each other in any
        // order and number; returns at the first byte that is none of them, which may be the end
        // of the input.
        for (;;) {
            SkipSpace();
            if (At("<?")) SkipPast("?>", "processing instruction");
            else if (At("<!--")) SkipPast("-->", "comment");
            else return;
        }
    }
    // Fails on an empty run, so a '<' followed by a blank, '>' or '/' is an error here.
    std::string Name() {
        const std::size_t b = i_;
        while (i_ < s_.size() && IsNameChar(s_[i_])) ++i_;
        if (i_ == b) Fail("a name was expected");
        return std::string(s_.substr(b, i_ - b));
    }
    // Character data up to the next '<' or the quote, references resolved.
    void CharData(std::string& out, char stop) {
        // Neither stop nor '<' is consumed; inside an attribute a bare '<' ends the value early,
        // and the caller's quote check then fails.
        while (i_ < s_.size() && s_[i_] != stop && s_[i_] != '<') {
            if (s_[i_] != '&') {
                out += s_[i_++];
                continue;
            }
            // The ';' must come within 12 bytes of the '&', which bounds both the reference and
            // the digits read below; in "&#x1F600;" it is 8 bytes on.
            const auto semi = s_.find(';', i_);
            if (semi == std::string_view::npos || semi - i_ > 12) Fail("a malformed reference");
            const std::string_view ref = s_.substr(i_ + 1, semi - i_ - 1);
            if (ref == "lt") out += '<';
            else if (ref == "gt") out += '>';
            else if (ref == "amp") out += '&';
            else if (ref == "quot") out += '"';
            else if (ref == "apos") out += '\'';
            else if (ref.size() >= 2 && ref[0] == '#') {
                const bool hex = ref[1] == 'x';
                const std::string_view digits = ref.substr(hex ? 2 : 1);
                if (digits.empty()) Fail("an empty character reference");
                unsigned long cp = 0;
                for (const char d : digits) {
                    int v;
                    if (d >= '0' && d <= '9') v = d - '0';
                    else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                    else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                    else Fail("a malformed character reference");
                    // Checked after each digit, so a long digit run cannot overflow cp;
                    // "&#1114112;" fails at its last digit, where cp reaches 0x110000.
                    cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
                    if (cp > 0x10FFFF) Fail("a character reference beyond Unicode");
                }
                // Zero and the UTF-16 surrogates are no character; the next check refuses controls
                // other than tab, line feed and carriage return, and U+FFFE and U+FFFF.
                if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) Fail("a character reference to no character");
                if ((cp < 0x20 && cp != 0x9 && cp != 0xA && cp != 0xD) || cp == 0xFFFE || cp == 0xFFFF)
                    Fail("a character reference to a character XML does not allow");
                AppendUtf8(out, static_cast<char32_t>(cp));
            } else {
                Fail("an undefined entity");
            }
            // Reached only for an accepted reference, since every other branch throws; scanning
            // goes on after the ';'.
            i_ = semi + 1;
        }
    }
    // Entered with i_ on the '<' of a start tag; the root has depth 1, so at most kMaxXmlDepth
    // levels are accepted and the recursion stays bounded.
    std::unique_ptr<XmlElement> Element(std::size_t depth) {
        if (depth > kMaxXmlDepth) Fail("elements nested too deep");
        auto e = std::make_unique<XmlElement>();
        // begin and end are byte offsets of the whole element, from its '<' to just past its final
        // '>', in the text given to ReadXml.
        e->begin = i_;
        ++i_;  // '<'
        e->name = Name();
        for (;;) {
            // before makes the loop demand a blank ahead of each attribute, so <a x='1'y='2'> is
            // refused.
            const std::size_t before = i_;
            SkipSpace();
            if (At("/>")) {
                i_ += 2;
                e->end = i_;
                return e;
            }
            if (At(">")) {
                ++i_;
                break;
            }
            if (i_ == before) Fail("a blank was expected between attributes");
            std::string name = Name();
            SkipSpace();
            if (!At("=")) Fail("'=' was expected after an attribute name");
            ++i_;
            SkipSpace();
            if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) Fail("a quoted attribute value was expected");
            const char quote = s_[i_++];
            std::string value;
            CharData(value, quote);
            if (i_ >= s_.size() || s_[i_] != quote) Fail("an unterminated attribute value");
            ++i_;
            // Duplicates are found by a linear scan over the attributes read so far.
            for (const auto& a : e->attributes)
                if (a.first == name) Fail("attribute " + name + " repeated");
            e->attributes.emplace_back(std::move(name), std::move(value));
        }
        // Text split by comments, processing instructions, CDATA or children is concatenated into
        // text in document order; children are kept apart, so where each piece of text stood is
        // lost.
        for (;;) {
            CharData(e->text, '<');
            if (i_ >= s_.size()) Fail("element " + e->name + " is not closed");
            if (At("</")) {
                i_ += 2;
                // The end tag must repeat the start tag's name exactly; the blank allowed before
                // '>' accepts "</a >".
                if (Name() != e->name) Fail("the end tag does not match " + e->name);
                SkipSpace();
                if (!At(">")) Fail("'>' was expected");
                ++i_;
                e->end = i_;
                return e;
            }
            if (At("<![CDATA[")) {
                i_ += 9;
                const auto at = s_.find("]]>", i_);
                if (at == std::string_view::npos) Fail("an unterminated CDATA section");
                // CDATA content is appended as is, with no reference resolution, up to the first
                // "]]>".
                e->text.append(s_.substr(i_, at - i_));
                i_ = at + 3;
            } else if (At("<!--")) {
                SkipPast("-->", "comment");
            } else if (At("<?")) {
                SkipPast("?>", "processing instruction");
            } else if (At("<!")) {
                Fail("a declaration inside an element");
            } else {
                e->children.push_back(Element(depth + 1));
            }
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

// Only direct children are searched, and the first with that name in document order wins.
const XmlElement* XmlElement::Child(std::string_view childName) const {
    for (const auto& c : children)
        if (c->name == childName) return c.get();
    return nullptr;
}

const std::string& XmlElement::Attribute(std::string_view attributeName) const {
    for (const auto& a : attributes)
        if (a.first == attributeName) return a.second;
    return kEmpty;
}

// A missing child and a child with no text both give the same empty string.
const std::string& XmlElement::ChildText(std::string_view childName) const {
    const XmlElement* c = Child(childName);
    return c != nullptr ? c->text : kEmpty;
}

// The Parser keeps only a view of utf8, which must outlive the call; the returned tree holds its
// own strings.
std::unique_ptr<XmlElement> ReadXml(std::string_view utf8) { return Parser(utf8).Document(); }

}  // namespace corvano::client
