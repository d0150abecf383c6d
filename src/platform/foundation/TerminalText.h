#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Text from outside (a server's reply, a stored document, a page) as it may reach a terminal: a control
// character there is a command to the terminal, not a character (ESC [2J clears it, OSC 0 retitles the window,
// OSC 52 writes the clipboard, CR and BS overwrite what is shown). Line feed and tab stay; every other C0
// control and DEL shows in caret form (ESC as ^[, BEL as ^G, CR as ^M, DEL as ^?); a C1 control
// (U+0080-U+009F) and each byte that is not part of well-formed UTF-8 show as U+FFFD. Everything else,
// Chinese included, is unchanged; applying it twice changes nothing more.
std::string terminalText(std::string_view text);

} // namespace foundation
