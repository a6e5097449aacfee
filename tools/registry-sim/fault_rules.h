#pragma once
// Fault injection rules of registry-sim, one per line (file) or argument:
//
//   SELECTOR ACTION [ARGUMENTS]
//
// SELECTOR: "*" (every request), "plate=X" (the plate, chassis or licence
// number in the request), "account=USER", "service=PORT_TYPE".
// ACTION:
//   errorlist [CODE [DESCRIPTION...]]  the registry's error list; without a
//                                      code, the file PORT_TYPE.errore.xml
//   fault [CODE [FAULTSTRING...]]      a SOAP fault (HTTP 500); without a code,
//                                      the file PORT_TYPE.fault.xml
//   http500                            HTTP 500 with a plain text body
//   http STATUS                        that HTTP status (100-599) with a plain
//                                      text body (502, 503, 504: a gateway or
//                                      proxy before a registry that is down)
//   delay MILLISECONDS                 waits, then goes on with the next rules
//   malformed                          HTTP 200 with a body that is not XML
//   reset                              the connection is dropped mid-answer
//   endless [BYTES]                    a well-formed answer of about BYTES bytes
//                                      (a "K", "M" or "G" suffix counts KiB, MiB,
//                                      GiB), streamed, its bulk inside an element
//                                      the contract does not list; without BYTES
//                                      it never ends
// The first matching rule other than "delay" decides. Lines starting with "#"
// and blank lines are ignored.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvano::sim {

struct FaultRule {
    enum class Selector { Any, Plate, Account, Service } selector = Selector::Any;
    std::string value;
    enum class Action { ErrorList, Fault, Http500, HttpStatus, Delay, Malformed, Reset, Endless } action = Action::Fault;
    std::string code;   // errorlist / fault; http: the status
    std::string text;   // description / faultstring
    long delayMs = 0;   // delay
    size_t size = 0;    // endless: bytes of the whole answer; 0 never ends
};

struct RequestFacts {
    std::string service;
    std::string account;
    std::string plate;
};

// Parses one rule; std::nullopt for a blank or comment line. Throws
// std::invalid_argument with the reason for a bad rule.
std::optional<FaultRule> ParseFaultRule(std::string_view line);

// Parses a whole file; bad lines are reported in `problems` ("line N: ...") and skipped.
std::vector<FaultRule> ParseFaultRules(std::string_view text, std::vector<std::string>& problems);

bool Matches(const FaultRule& rule, const RequestFacts& facts);

}  // namespace corvano::sim
