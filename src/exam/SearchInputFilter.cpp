/*
 * Tells whether a search-bar replacement consists only of refused punctuation, walking its code
 * points after converting it to UTF-16.
 */
#include "exam/SearchInputFilter.h"

#include "foundation/Text.h"

#include <string>

namespace {

const std::u32string& fullWidthMarks() {
    static const std::u32string marks = U"～｀！@＃¥％……&＊（）——＋｛｝］［“”：；‘’？／》。《，";
    return marks;
}

} // namespace

bool isRefusedSearchCharacter(char32_t c) {
    if (c < 0x80) {
        // These four ranges cover every printable ASCII character that is neither a letter nor a
        // digit; the space (0x20) is outside them and passes.
        const bool punctuation = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                                 (c >= 0x7B && c <= 0x7E);
        return punctuation && c != U'\\' && c != U'|';
    }
    return fullWidthMarks().find(c) != std::u32string::npos;
}

bool shouldRefuseSearchReplacement(std::string_view replacement) {
    if (replacement.empty()) return false;
    const std::u16string units = foundation::toUtf16(replacement);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // A high surrogate joins with the next unit: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. A high surrogate at the very end is checked on its own.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        // A single accepted character lets the whole replacement through.
        if (!isRefusedSearchCharacter(c)) return false;
    }
    return true;
}
