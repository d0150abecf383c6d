#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace foundation {

// The text of a field being edited: UTF-8, changed at UTF-16 positions as the phone's keyboard changes it.
// The result of each change is exactly utf16Replace's (invalid UTF-8 reads as U+FFFD; a range that cuts a
// surrogate pair leaves U+FFFD for each half that stays alone, and two halves that meet make one character),
// but a change costs what it passes over, not the
// whole text: the buffer keeps the UTF-16 length and where its last change ended, so typing or pasting at
// the caret and deleting before it stay linear over any number of keystrokes.
class TextBuffer {
public:
    TextBuffer() = default;
    // Counts the text's units once.
    explicit TextBuffer(std::string text);

    const std::string& text() const { return m_text; }
    // In UTF-16 units.
    std::size_t length() const { return m_units; }

    // Replaces units [start, start + count), clamped to the text, with replacement. Returns the units the
    // replacement put in.
    std::size_t replace(std::size_t start, std::size_t count, std::string_view replacement);
    // How many units a backward delete at position takes: 2 after a whole surrogate pair, else 1 (0 at the
    // start).
    std::size_t unitsOfCharacterBefore(std::size_t position) const;

private:
    // Where the character holding unit position starts, in bytes, and whether position falls between the
    // two halves of a surrogate pair (then the character is 4 bytes from there).
    struct Place {
        std::size_t byte = 0;
        bool insidePair = false;
    };
    Place locate(std::size_t position) const;
    // The character of the 4-byte sequence at byte.
    char32_t fourByteCharacter(std::size_t byte) const;
    void makeValid();

    std::string m_text;
    std::size_t m_units = 0;
    // A character boundary whose unit and byte offsets are both known (where the last change ended).
    std::size_t m_markUnit = 0;
    std::size_t m_markByte = 0;
    bool m_valid = true;
};

} // namespace foundation
