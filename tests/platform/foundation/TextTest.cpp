/*
 * Tests the string helpers of Text.h, which take and return UTF-8 but measure in UTF-16 units,
 * with each surrogate pair counting as two. They cover length, substring, prefix and replace by
 * unit ranges, conversion between UTF-8 and UTF-16, Unicode trimming, case folding and
 * case-insensitive search, per-character filters, and UTF-8 validation. Starts and counts past the
 * end are clamped to the text rather than failing. A cut through a pair, and each byte that is not
 * UTF-8, comes back as U+FFFD. Each test calls the free functions directly and shares no state.
 */
#include "foundation/Text.h"

#include <gtest/gtest.h>

namespace fd = foundation;

// "a😀b" is four UTF-16 units: a, the surrogate pair of the emoji, b.
TEST(TextTest, LengthCountsUtf16Units) {
    EXPECT_EQ(fd::utf16Length(""), 0u);
    EXPECT_EQ(fd::utf16Length("abc"), 3u);
    EXPECT_EQ(fd::utf16Length("会计学"), 3u);
    EXPECT_EQ(fd::utf16Length("a😀b"), 4u);
    // Three characters outside the BMP at two units each, joined by two one-unit joiners: 3 × 2 +
    // 2 = 8.
    EXPECT_EQ(fd::utf16Length("👨‍👩‍👧"), 8u);
    // Invalid UTF-8 counts as one replacement character a bad byte, and never crashes.
    EXPECT_EQ(fd::utf16Length("a\xff"), 2u);
}

TEST(TextTest, SubstringAndPrefixAreClampedToTheText) {
    struct Row {
        const char* text;
        std::size_t start;
        std::size_t length;
        const char* expected;
    };
    // A start equal to the length (4) or past it gives "". A length past the end stops at the end.
    // Starting at 1 with length 1 takes only the high half of the pair.
    const Row rows[] = {
        {"a😀b", 0, 1, "a"},
        {"a😀b", 1, 2, "😀"},
        {"a😀b", 3, 1, "b"},
        {"a😀b", 3, 100, "b"},
        {"a😀b", 4, 1, ""},
        {"a😀b", 100, 1, ""},
        {"会计学考试", 1, 2, "计学"},
        // Cutting through the pair leaves a lone surrogate, which comes back as U+FFFD.
        {"a😀b", 1, 1, "\xEF\xBF\xBD"},
        {"a😀b", 2, 2, "\xEF\xBF\xBD" "b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " " + std::to_string(row.start) + "+" + std::to_string(row.length));
        EXPECT_EQ(fd::utf16Substring(row.text, row.start, row.length), row.expected);
    }
    // utf16Prefix counts plain units and may split a pair; 4 units is exactly two emoji here. A
    // count past the length returns the whole text.
    EXPECT_EQ(fd::utf16Prefix("😀😀😀", 4), "😀😀");
    EXPECT_EQ(fd::utf16Prefix("ab", 10), "ab");
}

// A cut for a reader falls one unit earlier rather than through a surrogate pair.
TEST(TextTest, PrefixKeepingPairsNeverSplitsACharacter) {
    struct Row {
        const char* text;
        std::size_t count;
        const char* expected;
    };
    // A count that would end between two halves drops the whole pair. "2026-12-0" is nine units
    // and the emoji takes units 9 and 10, so a count of 10 stops after the 0.
    const Row rows[] = {
        {"a😀b", 0, ""},
        {"a😀b", 1, "a"},
        {"a😀b", 2, "a"},
        {"a😀b", 3, "a😀"},
        {"a😀b", 4, "a😀b"},
        {"a😀b", 9, "a😀b"},
        {"😀", 1, ""},
        {"会计学考试", 3, "会计学"},
        {"2026-12-0😀5", 10, "2026-12-0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " " + std::to_string(row.count));
        EXPECT_EQ(fd::utf16PrefixKeepingPairs(row.text, row.count), row.expected);
    }
}

TEST(TextTest, ReplaceWorksInUtf16RangesAndClamps) {
    // Units 1 and 2 cover the whole pair, so the emoji goes with no replacement character left. A
    // start of 11 on an 11-unit text appends. A start of 100 clamps to the end.
    EXPECT_EQ(fd::utf16Replace("a😀b", 1, 2, "x"), "axb");
    EXPECT_EQ(fd::utf16Replace("13800138000", 11, 0, "1"), "138001380001");
    EXPECT_EQ(fd::utf16Replace("abc", 1, 0, "😀"), "a😀bc");
    EXPECT_EQ(fd::utf16Replace("abc", 2, 100, ""), "ab");
    EXPECT_EQ(fd::utf16Replace("abc", 100, 5, "d"), "abcd");
    EXPECT_EQ(fd::utf16Replace("", 0, 0, "会"), "会");
}

TEST(TextTest, ConversionsRoundTrip) {
    // Empty, ASCII, CJK with a space, one pair, and a byte-escaped sequence of several characters
    // all come back byte for byte.
    for (const char* text : {"", "abc", "会计 学", "a😀b", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fd::toUtf8(fd::toUtf16(text)), text);
    }
    // A character outside the BMP becomes a high surrogate followed by a low surrogate.
    EXPECT_EQ(fd::toUtf16("😀"), std::u16string(u"\xD83D\xDE00"));
}

TEST(TextTest, TrimDropsUnicodeWhiteSpaceAndLineBreaks) {
    // CR, LF, tab, the ideographic space U+3000 and the no-break space U+00A0 all count as
    // whitespace at either end. Inner spaces stay, and a text of only whitespace trims to "".
    EXPECT_EQ(fd::trimWhitespaceAndNewlines("  #ff0000\r\n"), "#ff0000");
    EXPECT_EQ(fd::trimWhitespaceAndNewlines("\u3000会计\u00A0\t"), "会计");
    EXPECT_EQ(fd::trimWhitespaceAndNewlines("a b"), "a b");
    EXPECT_EQ(fd::trimWhitespaceAndNewlines(" \n\u3000"), "");
}

TEST(TextTest, CaseInsensitiveContainsFoldsCase) {
    EXPECT_TRUE(fd::containsCaseInsensitive("00015 Yingyu", "yingYU"));
    EXPECT_TRUE(fd::containsCaseInsensitive("ÄRGER", "ärg"));
    EXPECT_TRUE(fd::containsCaseInsensitive("会计学基础", "计学"));
    // Both sides are folded before matching, so the final ς in the needle and the capital Σ in the
    // haystack both become σ.
    EXPECT_TRUE(fd::containsCaseInsensitive("ΣΊΣΥΦΟΣ", "σίσυφος"));
    EXPECT_FALSE(fd::containsCaseInsensitive("abc", "abd"));
    // An empty needle gives false, unlike std::string::find, which finds an empty string anywhere.
    EXPECT_FALSE(fd::containsCaseInsensitive("abc", ""));
}

// The quick paths (ASCII, characters folding leaves alone) give what full Unicode folding gives.
TEST(TextTest, FoldedCaseMatchesFullFolding) {
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"", ""},
        {"00015", "00015"},
        {"Java AB-101", "java ab-101"},
        {"数据结构AB", "数据结构ab"},
        {"英语(二)", "英语(二)"},
        {"Straße", "strasse"},        // one character becomes two
        {"ÄRGER und Ärger", "ärger und ärger"},
        {"\xE2\x84\xAA", "k"},      // the Kelvin sign folds to an ASCII letter
        {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
        {"ＡＢＣ１", "ａｂｃ１"},       // full-width letters fold, full-width digits stay
        {"a\xFF\x80" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},  // bytes that are not UTF-8 become replacement characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fd::foldedCase(c.text), c.folded);
    }
    // Each passes only because the needle is folded too: the Kelvin sign becomes "k" and "ß"
    // becomes "ss", as in the table above.
    EXPECT_TRUE(fd::containsCaseInsensitive("KELVIN", "\xE2\x84\xAA"));
    EXPECT_TRUE(fd::containsCaseInsensitive("STRASSE", "straße"));
}

TEST(TextTest, CharacterSetFiltersWorkPerUnit) {
    // The full-width "８" is kept, so a decimal digit here is not limited to ASCII. The emoji and
    // '-' are dropped whole.
    EXPECT_EQ(fd::keepDecimalDigits("1a3８😀-5"), "13８5");
    EXPECT_EQ(fd::keepCharacters("12\n3x4", "0123456789\n"), "12\n34");
    EXPECT_EQ(fd::removeCharacters("a,b;c~会", ",;~"), "abc会");
    // consistsOf checks every character against the set, so "" passes with nothing to check.
    // asciiUppercase changes only a to z and leaves 会. join of an empty list gives "".
    EXPECT_TRUE(fd::consistsOf("0123", "0123456789"));
    EXPECT_FALSE(fd::consistsOf("01a", "0123456789"));
    EXPECT_TRUE(fd::consistsOf("", "0123456789"));
    EXPECT_EQ(fd::asciiUppercase("#ff00aa会"), "#FF00AA会");
    EXPECT_EQ(fd::join({"2016", "会计"}, " "), "2016 会计");
    EXPECT_EQ(fd::join({}, " "), "");
}

// Overlong forms, surrogates, code points past U+10FFFF, stray continuation bytes, truncated
// sequences and 0xFF are all rejected, while U+10FFFF itself is accepted.
TEST(TextTest, WellFormedUtf8IsToldFromBytesThatAreNot) {
    const struct {
        const char* name;
        std::string text;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII", "resultStatus=9000", true},
        {"Chinese", "越秀区第七中学考点", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"last code point", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation", "\x80", false},
        {"truncated", "\xE8\xB6", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"byte FF", "a\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foundation::isValidUtf8(c.text), c.valid);
    }
}
