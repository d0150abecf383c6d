#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Text from outside (a server's reply, a stored document, a page) as it may reach a terminal: a control
// character there is a command to the terminal, not a character (ESC [2J clears it, OSC 0 retitles the window,
// OSC 52 writes the clipboard, CR and BS overwrite what is shown). Line feed and tab stay; every other C0
// control and DEL shows in caret form (ESC as ^[, BEL as ^G, CR as ^M, DEL as ^?); a C1 control
// (U+0080-U+009F) and each byte that is not part of well-formed UTF-8 show as U+FFFD. The bidirectional
// embedding, override and isolate controls (U+202A-U+202E, U+2066-U+2069), which make a terminal that lays
// text out right to left show what follows reversed, show as their code point in ASCII, "<U+202E>": the
// notation pagers use for such characters, which reads as a mark rather than as a word of a title or a digit
// of an amount, is not reordered itself, and says which control it was where U+FFFD would not. Everything
// else, Chinese included, is unchanged; applying it twice changes nothing more.
std::string terminalText(std::string_view text);

} // namespace foundation
