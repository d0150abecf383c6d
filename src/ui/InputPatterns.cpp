/*
 * Each check is a single regular-expression match of the typed text.
 */
#include "ui/InputPatterns.h"

#include "foundation/Regex.h"

namespace account {

bool isEmail(std::string_view text) {
    return foundation::RegexMatcher::matches("^\\w+([-+.]\\w+)*@\\w+([-.]\\w+)*\\.\\w+([-.]\\w+)*$", text);
}

bool isMobileNumber(std::string_view text) {
    // In the 14 and 15 ranges, [^4,\D] admits any digit but 4; the comma only adds another
    // excluded character.
    return foundation::RegexMatcher::matches(
        "^((13[0-9])|(14[^4,\\D])|(15[^4,\\D])|(18[0-9]))\\d{8}$|^1(7[0-9])\\d{8}$", text);
}

bool isSpace(std::string_view text) { return foundation::RegexMatcher::matches("^\\s", text); }

bool isTicketNumber(std::string_view text) { return foundation::RegexMatcher::matches("^[0-9]{12}$", text); }

}  // namespace account
