/*
 * Fetches the gateway's status JSON over HTTP and renders it as indented "name: value" lines. A
 * small recursive-descent Parser builds a Value tree that keeps member order and the text of
 * numbers. PrintStatusReadably moves the health object to the top as a capitalised verdict with
 * its reasons and folds registry_history into one totals line. It then hands the rest to the
 * recursive Print, where numbers under time, start_time and minute become local dates. FetchStatus
 * returns the body, or an exit code with a message.
 */
#include "tools/vrexctl/status_view.h"

#include <cctype>
#include <ctime>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include <httplib.h>

#include "platform/local_time.h"

namespace corvano::vrexctl {
namespace {

// A parsed JSON value; numbers keep their text.
struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind;
    std::string text;  // number text, string (UTF-8), "true"/"false"
    std::vector<std::pair<std::string, Value>> members;  // object members in order, or array items (empty names)
    // Defined below the class: members holds Values, complete only there.
    Value();
};
Value::Value() : kind(Kind::Null) {}

// Reads one JSON value from s_ by advancing i_; depth_ counts open values so that nesting past 64
// fails with JsonSyntaxError rather than recursing without bound.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}
    // The whole input must be a single value: trailing whitespace is skipped, and anything else
    // fails, e.g. "{} x".
    Value Document() {
        Value v = Parse();
        Space();
        if (i_ != s_.size()) Fail("text after the document");
        return v;
    }

private:
    // The message carries i_, the byte offset where reading stopped.
    [[noreturn]] void Fail(const std::string& what) {
        throw JsonSyntaxError{"the status is not valid JSON: " + what + " at byte " + std::to_string(i_)};
    }
    void Space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    // Skips whitespace before comparing, so callers need not call Space before punctuation.
    bool Take(char c) {
        Space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("'") + c + "' expected");
    }
    Value Parse() {
        // Every value counts, scalars included, so the top-level value is depth 1 and a 65th level
        // fails.
        if (++depth_ > 64) Fail("nesting too deep");
        Space();
        if (i_ >= s_.size()) Fail("unexpected end");
        Value v;
        const char c = s_[i_];
        if (c == '{' || c == '[') {
            const bool object = c == '{';
            v.kind = object ? Value::Kind::Object : Value::Kind::Array;
            ++i_;
            // An empty container closes at once; otherwise members are read while a comma follows,
            // so "[1,]" fails in Parse with "unexpected character".
            if (!Take(object ? '}' : ']')) {
                do {
                    std::string name;
                    if (object) {
                        // String does not skip whitespace itself, so it is skipped here before a
                        // member name.
                        Space();
                        name = String();
                        Expect(':');
                    }
                    v.members.emplace_back(std::move(name), Parse());
                } while (Take(','));
                Expect(object ? '}' : ']');
            }
        } else if (c == '"') {
            v.kind = Value::Kind::String;
            v.text = String();
        } else if (s_.substr(i_, 4) == "true" || s_.substr(i_, 5) == "false") {
            v.kind = Value::Kind::Bool;
            v.text = c == 't' ? "true" : "false";
            i_ += v.text.size();
        } else if (s_.substr(i_, 4) == "null") {
            // The default Value is already Kind::Null, so only the position moves.
            i_ += 4;
        } else {
            const std::size_t start = i_;
            while (i_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[i_]) != std::string_view::npos) ++i_;
            if (i_ == start) Fail("unexpected character");
            v.kind = Value::Kind::Number;
            v.text = std::string(s_.substr(start, i_ - start));
        }
        --depth_;
        return v;
    }
    std::string String() {
        if (i_ >= s_.size() || s_[i_] != '"') Fail("string expected");
        ++i_;
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte ends the loop, and the unterminated check below then
            // fails.
            if (i_ >= s_.size()) break;
            c = s_[i_++];
            switch (c) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (i_ + 4 > s_.size()) Fail("short \\u escape");
                    const unsigned cp = std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16);
                    i_ += 4;
                    // Control characters and the replacement character are all the server escapes.
                    if (cp < 0x80) {
                        out += static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        out += static_cast<char>(0xC0 | (cp >> 6));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (cp >> 12));
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    }
                    break;
                }
                default: out += c;
            }
        }
        if (i_ >= s_.size()) Fail("unterminated string");
        ++i_;
        return out;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;
};

// Numbers under these names are shown as local dates, at any depth of the tree.
bool IsTime(std::string_view name) { return name == "time" || name == "start_time" || name == "minute"; }

// std::stoll stops at a dot, so "12.5" is taken as 12 seconds.
std::string LocalTime(const std::string& seconds) {
    const std::tm tm = corvano::LocalTime(static_cast<std::time_t>(std::stoll(seconds)));
    char buf[32];
    std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
    return buf;
}

// Null prints as "none"; bools and strings print their text.
std::string Scalar(std::string_view name, const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "none";
        case Value::Kind::Number: return IsTime(name) ? LocalTime(v.text) : v.text;
        default: return v.text;
    }
}

// Writes an object's members or an array's items with two spaces per indent level. Array items get
// "- " bullets. An empty container stays on its own line as "none" for an array and "-" for an
// object.
void Print(std::ostream& out, const Value& v, int indent) {
    const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
    for (const auto& [name, member] : v.members) {
        const bool item = v.kind == Value::Kind::Array;
        const std::string head = pad + (item ? "- " : name + ": ");
        if (member.kind == Value::Kind::Object || member.kind == Value::Kind::Array) {
            if (member.members.empty()) {
                out << head << (member.kind == Value::Kind::Array ? "none" : "-") << "\n";
            } else if (item && member.kind == Value::Kind::Object) {
                // "- a: 1" then the other members under it.
                out << pad << "-";
                // Each member is wrapped in a one-member object so the recursive call prints it
                // with its name at the next level. For example, [{"a":1,"b":2}] prints "- a: 1"
                // and then "  b: 2".
                bool first = true;
                for (const auto& [n, m] : member.members) {
                    Value one;
                    one.kind = Value::Kind::Object;
                    one.members.emplace_back(n, m);
                    if (first && m.kind != Value::Kind::Object && m.kind != Value::Kind::Array) {
                        out << " " << n << ": " << Scalar(n, m) << "\n";
                    } else {
                        // A container as first member leaves the bullet alone on its line.
                        if (first) out << "\n";
                        Print(out, one, indent + 1);
                    }
                    first = false;
                }
            } else {
                // A non-empty container gets a header line, and its contents follow one level
                // deeper.
                out << pad << (item ? "-" : name + ":") << "\n";
                Print(out, member, indent + 1);
            }
        } else {
            out << head << Scalar(name, member) << "\n";
        }
    }
}

}  // namespace

void PrintStatusReadably(std::ostream& out, std::string_view json) {
    Value doc = Parser(json).Document();
    // A document that parses but is not an object, such as a bare array, is rejected here.
    if (doc.kind != Value::Kind::Object) throw JsonSyntaxError{"the status is not a JSON object"};
    // The verdict first, in capitals, each reason on a line of its own.
    for (auto it = doc.members.begin(); it != doc.members.end(); ++it) {
        if (it->first != "health" || it->second.kind != Value::Kind::Object) continue;
        // Returns the text of the first member with that name; a missing name or a container
        // member gives an empty string.
        const auto field = [](const Value& object, std::string_view name) {
            for (const auto& [n, m] : object.members)
                if (n == name) return m.text;
            return std::string();
        };
        std::string verdict = field(it->second, "verdict");
        // Uppercases byte by byte through std::toupper in the current C locale.
        for (char& c : verdict) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out << "health: " << verdict << "\n";
        for (const auto& [name, member] : it->second.members)
            if (name == "reasons")
                for (const auto& [unused, reason] : member.members)
                    out << "  - " << field(reason, "level") << ": " << field(reason, "text") << "\n";
        doc.members.erase(it);
        break;
    }
    // The per-minute history is for the page's plot: here its sum over the hour.
    for (auto& [name, member] : doc.members) {
        if (name != "registry_history" || member.kind != Value::Kind::Array) continue;
        long long calls = 0, failures = 0;
        for (const auto& [unused, minute] : member.members)
            for (const auto& [n, m] : minute.members) {
                if (n == "calls") calls += std::stoll(m.text);
                if (n == "failures") failures += std::stoll(m.text);
            }
        name = "registry_last_hour";
        // Resetting first drops the minute items before the member becomes a string.
        member = Value();
        member.kind = Value::Kind::String;
        member.text = std::to_string(calls) + " calls, " + std::to_string(failures) + " failed";
    }
    Print(out, doc, 0);
}

StatusFetch FetchStatus(const std::string& host, uint16_t port, std::chrono::seconds timeout) {
    httplib::Client client(host, port);
    // The same limit applies to connecting and to each read.
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    const std::string where = host + ":" + std::to_string(port);
    // The endpoint answers only a Host that names the address it was
    // reached at (an IPv6 one in brackets) or localhost.
    const bool v6 = host.find(':') != std::string::npos;
    auto res = client.Get("/status", {{"Host", (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port)}});
    // No response at all yields exit code 2, with httplib's name for the error.
    if (!res) {
        return {2, "", "no status page at " + where + " (" + httplib::to_string(res.error()) +
                           "; is StatusPort set in VrexWsService.ini and the gateway running?)"};
    }
    // HTTP 421 gets its own hint; any other non-200 status gives exit code 5 with just the code.
    if (res->status == 421)
        return {5, "", "the status page at " + where +
                           " answered HTTP 421: it answers only requests made to the address it listens on "
                           "(StatusBindAddress) or to localhost; give that address with --host"};
    if (res->status != 200) return {5, "", "the status page at " + where + " answered HTTP " + std::to_string(res->status)};
    return {0, res->body, ""};
}

}  // namespace corvano::vrexctl
