#pragma once
// JSON text: strings, and objects built field by field.
#include <string>
#include <string_view>

namespace corvano {

// A JSON string literal of UTF-8 text: quotes, backslashes and control
// characters escaped; a byte that is not part of valid UTF-8 becomes U+FFFD,
// so the output is always valid JSON.
std::string JsonString(std::string_view utf8);

// {"a":1,"b":"x"}: fields are added in order; values are JSON text already.
class JsonObject {
public:
    JsonObject& Field(std::string_view name, std::string_view jsonValue);
    JsonObject& Text(std::string_view name, std::string_view utf8) { return Field(name, JsonString(utf8)); }
    JsonObject& Number(std::string_view name, long long value) { return Field(name, std::to_string(value)); }
    JsonObject& Bool(std::string_view name, bool value) { return Field(name, value ? "true" : "false"); }
    std::string str() const { return "{" + body_ + "}"; }

private:
    std::string body_;
};

}  // namespace corvano
