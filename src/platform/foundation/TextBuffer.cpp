#include "foundation/TextBuffer.h"

#include "foundation/Text.h"

#include <algorithm>

namespace foundation {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
// Valid UTF-8 only: bytes of the character a lead byte starts, and its UTF-16 units.
std::size_t bytesOf(char lead) {
    const auto b = static_cast<unsigned char>(lead);
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}
std::size_t unitsOf(char lead) { return static_cast<unsigned char>(lead) >= 0xF0 ? 2 : 1; }

std::string fourByteText(char32_t c) {
    return {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

std::size_t countUnits(std::string_view valid) {
    std::size_t units = 0;
    for (char byte : valid) {
        if (!isContinuation(byte)) units += unitsOf(byte);
    }
    return units;
}

} // namespace

TextBuffer::TextBuffer(std::string text) : m_text(std::move(text)) {
    m_valid = isValidUtf8(m_text);
    // Text that is not UTF-8 is kept as it came until its first change, and counted as it will read then.
    m_units = m_valid ? countUnits(m_text) : utf16Length(m_text);
}

char32_t TextBuffer::fourByteCharacter(std::size_t byte) const {
    auto at = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(m_text[byte + i])); };
    return ((at(0) & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F);
}

void TextBuffer::makeValid() {
    if (m_valid) return;
    m_text = toUtf8(toUtf16(m_text));
    m_valid = true;
    m_markUnit = 0;
    m_markByte = 0;
}

TextBuffer::Place TextBuffer::locate(std::size_t position) const {
    if (position >= m_units) return {m_text.size(), false};
    // From the nearest known boundary: the start, the end of the last change or the end of the text.
    std::size_t unit = 0;
    std::size_t byte = 0;
    std::size_t distance = position;
    if (m_units - position < distance) {
        unit = m_units;
        byte = m_text.size();
        distance = m_units - position;
    }
    const std::size_t fromMark = m_markUnit > position ? m_markUnit - position : position - m_markUnit;
    if (m_markUnit <= m_units && fromMark < distance) {
        unit = m_markUnit;
        byte = m_markByte;
    }
    while (unit < position) {
        const std::size_t units = unitsOf(m_text[byte]);
        if (unit + units > position) return {byte, true};
        unit += units;
        byte += bytesOf(m_text[byte]);
    }
    while (unit > position) {
        do {
            --byte;
        } while (byte > 0 && isContinuation(m_text[byte]));
        const std::size_t units = unitsOf(m_text[byte]);
        if (unit - units < position) return {byte, true};
        unit -= units;
    }
    return {byte, false};
}

std::size_t TextBuffer::replace(std::size_t start, std::size_t count, std::string_view replacement) {
    makeValid();
    start = std::min(start, m_units);
    count = std::min(count, m_units - start);
    std::string normalized;
    if (!isValidUtf8(replacement)) {
        normalized = toUtf8(toUtf16(replacement));
        replacement = normalized;
    }
    const std::size_t inserted = countUnits(replacement);
    const Place from = locate(start);
    const Place to = count == 0 ? from : locate(start + count);
    const std::size_t toByte = to.insidePair ? to.byte + 4 : to.byte;
    if (from.insidePair && to.insidePair && replacement.empty()) {
        // The first half of one pair and the second half of another meet again: one character.
        const char32_t joined = 0x10000 + (((fourByteCharacter(from.byte) - 0x10000) >> 10) << 10) +
                                ((fourByteCharacter(to.byte) - 0x10000) & 0x3FF);
        m_text.replace(from.byte, toByte - from.byte, fourByteText(joined));
        m_units -= count;
        m_markUnit = start - 1;
        m_markByte = from.byte;
        return 0;
    }
    // A half of a cut surrogate pair that stays cannot be written as UTF-8: it reads as U+FFFD.
    std::string middle;
    middle.reserve(replacement.size() + 2 * kReplacementCharacter.size());
    if (from.insidePair) middle += kReplacementCharacter;
    middle += replacement;
    if (to.insidePair) middle += kReplacementCharacter;
    m_text.replace(from.byte, toByte - from.byte, middle);
    m_units = m_units - count + inserted;
    m_markUnit = start + inserted;
    m_markByte = from.byte + (from.insidePair ? kReplacementCharacter.size() : 0) + replacement.size();
    return inserted;
}

std::size_t TextBuffer::unitsOfCharacterBefore(std::size_t position) const {
    if (position == 0) return 0;
    if (!m_valid) return TextBuffer(toUtf8(toUtf16(m_text))).unitsOfCharacterBefore(position);
    const Place place = locate(std::min(position, m_units));
    // Right after the first half of a pair only that half goes.
    if (place.insidePair || place.byte == 0) return 1;
    std::size_t byte = place.byte;
    do {
        --byte;
    } while (byte > 0 && isContinuation(m_text[byte]));
    return unitsOf(m_text[byte]);
}

} // namespace foundation
