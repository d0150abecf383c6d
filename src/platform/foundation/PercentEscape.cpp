/*
 * Percent-encodes every byte outside a keep set as % followed by two upper-case hex digits. The
 * query form keeps only letters, digits and -._~; the legacy form also keeps !$&'()*+,/:;=?@,
 * minus any extra characters named. Decoding turns each valid %XX into its byte and copies
 * everything else unchanged.
 */
#include "foundation/PercentEscape.h"

namespace foundation {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isLegacyKept(unsigned char c) {
    return isUnreserved(c) || std::string_view("!$&'()*+,/:;=?@").find(static_cast<char>(c)) != std::string_view::npos;
}

template <typename Keep>
std::string escape(std::string_view text, Keep keep) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::string escapeQuery(std::string_view text) { return escape(text, isUnreserved); }

std::string escapeLegacy(std::string_view text) { return escape(text, isLegacyKept); }

// The extra characters are taken out of the legacy keep set; with "=" as extra, "a=b" becomes
// "a%3Db".
std::string escapeLegacy(std::string_view text, std::string_view extraToEscape) {
    return escape(text, [&](unsigned char c) {
        return isLegacyKept(c) && extraToEscape.find(static_cast<char>(c)) == std::string_view::npos;
    });
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it, such as "%G1" or a trailing "%4", is copied as it
        // stands. '+' is not turned into a space, and "%00" yields a zero byte.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace foundation
