#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// Digests and Base64 (OpenSSL). Digests return raw bytes; hex() prints them.
std::string md5(std::string_view bytes);
std::string sha1(std::string_view bytes);
// Two hexadecimal digits a byte, lower case unless told otherwise.
std::string hex(std::string_view bytes, bool upperCase = false);
// The bytes of text up to its first zero byte (how a C string of it reads).
std::string_view upToFirstZero(std::string_view text);

// Base64 with padding. With lineBreaks, a CR LF follows every 64 characters, none after the last line.
std::string base64Encode(std::string_view bytes, bool lineBreaks = false);
// Decodes Base64, ignoring CR, LF, spaces and tabs; nothing when the text is not Base64.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace foundation
