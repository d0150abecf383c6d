#include "core/UIColorHex.h"

#include "foundation/Text.h"

#include <cctype>
#include <string>

namespace UIColor {
namespace {

// Reads a pair of characters as a hexadecimal number the way a scanner does: leading white space skipped,
// reading stops at the first character that is not a hexadecimal digit ("5G" reads 5, "ZZ" reads 0).
unsigned hexPair(const std::string& pair) {
    std::size_t at = 0;
    while (at < pair.size() && std::isspace(static_cast<unsigned char>(pair[at]))) ++at;
    unsigned value = 0;
    for (; at < pair.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(pair[at]);
        if (!std::isxdigit(c)) break;
        value = value * 16 + static_cast<unsigned>(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    return value;
}

double component(const std::string& pair) {
    // The phone divides in single precision.
    return static_cast<double>(static_cast<float>(hexPair(pair)) / 255.0f);
}

} // namespace

kit::Color colorWithHexString(std::string_view text, double alpha) {
    std::string digits = foundation::asciiUppercase(foundation::trimWhitespaceAndNewlines(text));
    if (foundation::utf16Length(digits) < 6) return kit::Color::clearColor();
    if (digits.rfind("0X", 0) == 0) digits.erase(0, 2);
    if (digits.rfind("#", 0) == 0) digits.erase(0, 1);
    if (foundation::utf16Length(digits) != 6) return kit::Color::clearColor();
    return {component(foundation::utf16Substring(digits, 0, 2)), component(foundation::utf16Substring(digits, 2, 2)),
            component(foundation::utf16Substring(digits, 4, 2)), alpha};
}

kit::Color colorWithHexString(std::string_view text) { return colorWithHexString(text, 1.0); }

} // namespace UIColor
