#include "foundation/TerminalText.h"

namespace foundation {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at i (2 to 4), or 0 when the bytes there are not one.
std::size_t wellFormedLength(std::string_view text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) length = 3, high = 0x9F;  // no surrogates
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;  // nothing past U+10FFFF
    else return 0;
    if (i + length > text.size()) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!isContinuation(at(i + k))) return 0;
    return length;
}

// The bidirectional embedding, override and isolate controls (U+202A-U+202E, U+2066-U+2069), whose UTF-8
// forms are E2 80 AA-AE and E2 81 A6-A9: a terminal that lays text out right to left obeys them, and shows
// a title or an amount after one reversed.
bool isBidiControl(std::string_view character) {
    if (character.size() != 3 || static_cast<unsigned char>(character[0]) != 0xE2) return false;
    const auto second = static_cast<unsigned char>(character[1]);
    const auto third = static_cast<unsigned char>(character[2]);
    return (second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// The code point a bidirectional control stands for, named as "<U+202E>".
std::string bidiMark(std::string_view character) {
    const auto second = static_cast<unsigned char>(character[1]);
    const auto third = static_cast<unsigned char>(character[2]);
    const unsigned codePoint = 0x2000u | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string mark = "<U+";
    for (int shift = 12; shift >= 0; shift -= 4) mark.push_back(kHex[(codePoint >> shift) & 0xF]);
    mark.push_back('>');
    return mark;
}

// Whether the byte at i can pass as it is: printable ASCII, line feed, tab.
bool plainAscii(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t'; }

} // namespace

std::string terminalText(std::string_view text) {
    std::size_t i = 0;
    // Most text is plain: it is copied without being rebuilt.
    while (i < text.size() && plainAscii(static_cast<unsigned char>(text[i]))) ++i;
    if (i == text.size()) return std::string(text);

    std::string out(text.substr(0, i));
    out.reserve(text.size() + 8);
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (plainAscii(c)) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out.push_back('^');
            out.push_back(static_cast<char>(c ^ 0x40));
            ++i;
        } else if (const std::size_t length = wellFormedLength(text, i); length == 0) {
            out += kReplacement;
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080-U+009F: CSI, OSC and the other C1 controls a terminal obeys like their ESC forms.
            out += kReplacement;
            i += length;
        } else if (isBidiControl(text.substr(i, length))) {
            out += bidiMark(text.substr(i, length));
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace foundation
