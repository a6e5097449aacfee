#pragma once
// Text that came from a service, made safe to write to a terminal: no byte
// of it can start an escape sequence, move the cursor back or retitle the
// window. ESC, DEL and every other C0 control but LF and TAB (CR included)
// are shown as \xNN, the C1 controls (U+0080 to U+009F) as \uNNNN, and a
// byte that is not part of valid UTF-8 as \xNN.
#include <string>
#include <string_view>

namespace corvano::vrexctl {

std::string TerminalSafe(std::string_view utf8);

// The same for a JSON text: the controls become JSON escapes (\u001b,
// \u0085), so that a string stays the same string for a JSON reader.
std::string JsonTerminalSafe(std::string_view json);

}  // namespace corvano::vrexctl
