#pragma once
// Text from clients and the registry as it may go into a log: one line, and
// nothing a terminal acts on. A log followed with `tail -f` or read with
// `less -R` must not clear the screen, move the cursor, set the window title
// or forge a line of its own because a plate or an answer carried an escape
// sequence.
#include <string>
#include <string_view>

namespace corvano {

// `utf8` with CR and LF written as a blank (one message, one line), every
// other C0 control character but TAB and DEL as "\xNN" (ESC is "\x1b"), and
// the C1 controls U+0080..U+009F as "\uNNNN", as vrexctl shows them on the
// terminal. Bytes that are not UTF-8 are left for the code-page conversion.
std::string LogSafeText(std::string_view utf8);

}  // namespace corvano
