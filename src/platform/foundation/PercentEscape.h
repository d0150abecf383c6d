#pragma once

#include <string>
#include <string_view>

namespace foundation {

// Percent-escaping of UTF-8 text, byte by byte, with upper-case hexadecimal digits.

// The one set for query keys and values: only A-Z a-z 0-9 - . _ ~ stay as they are, so that every value
// reaches the server decoded exactly as it was sent, as one parameter.
std::string escapeQuery(std::string_view text);

// The phone's old escaping, still used for whole outgoing map addresses: keeps A-Z a-z 0-9 and
// ! $ & ' ( ) * + , - . / : ; = ? @ _ ~ (so "&", "=", "+" and "/" pass through unescaped).
std::string escapeLegacy(std::string_view text);
// The old escaping, with the characters of extraToEscape escaped as well (the order signer passes
// "!*'();:@&=+$,/?%#[]").
std::string escapeLegacy(std::string_view text, std::string_view extraToEscape);

// Replaces every "%XX" (either case) with its byte. A "%" not followed by two hexadecimal digits stays as
// it is; "+" stays a plus sign.
std::string percentDecode(std::string_view text);

} // namespace foundation
