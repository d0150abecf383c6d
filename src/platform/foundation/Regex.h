#pragma once

#include <string_view>

namespace foundation {

// Whole-string regular-expression match (ICU): the pattern must match all of the text, as the phone's
// "SELF MATCHES" predicate does. \w, \d and \s are Unicode-aware (Chinese letters are \w, U+3000 is \s).
// Patterns are compiled once and kept; callable from any thread. A pattern that does not compile
// matches nothing.
class RegexMatcher {
public:
    static bool matches(std::string_view pattern, std::string_view text);
};

} // namespace foundation
