/*
 * Checks foundation::TextBuffer, an editable text addressed in UTF-16 units, against the
 * whole-text functions of Text.h. Each parameterised case builds a buffer from an initial UTF-8
 * text, then runs its steps in order on both the buffer and a reference string rewritten by
 * utf16Replace. After every step the buffer's text must equal the step's expected text and the
 * reference, its length must equal utf16Length of the reference, and replace must return the unit
 * count of what it inserted. Steps carry over, so each one edits what the earlier steps left. A
 * separate test checks unitsOfCharacterBefore, the unit count a backward delete takes.
 */
#include "foundation/TextBuffer.h"

#include "foundation/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fd = foundation;

namespace {

// One replace after another on the same buffer, each against utf16Replace on the whole text (what the
// buffer must give) and the text it must read as, since the buffer starts its walks from where the last
// change ended.
struct Step {
    // Offset in UTF-16 units, where each emoji in the table counts as two.
    std::size_t start;
    std::size_t count;
    std::string replacement;
    // Checked together with the utf16Replace reference, so the table also fixes what utf16Replace
    // itself must give.
    std::string expected;
};

struct BufferCase {
    std::string name;
    std::string initial;
    std::vector<Step> steps;
};

// Makes gtest print only the case name for a failing parameter, not its initial text and steps.
void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class TextBufferEdits : public testing::TestWithParam<BufferCase> {};

TEST_P(TextBufferEdits, GiveWhatAReplaceOfTheWholeTextGives) {
    fd::TextBuffer buffer(GetParam().initial);
    std::string reference = GetParam().initial;
    EXPECT_EQ(buffer.length(), fd::utf16Length(reference));
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(std::to_string(step.start) + "," + std::to_string(step.count) + " " + step.replacement);
        reference = fd::utf16Replace(reference, step.start, step.count, step.replacement);
        // The return is the number of UTF-16 units inserted, for example 2 for "😀" and 0 for a
        // pure deletion.
        const std::size_t inserted = buffer.replace(step.start, step.count, step.replacement);
        EXPECT_EQ(inserted, fd::utf16Length(step.replacement));
        EXPECT_EQ(buffer.text(), step.expected);
        EXPECT_EQ(buffer.text(), reference);
        EXPECT_EQ(buffer.length(), fd::utf16Length(reference));
    }
}

// UTF-8 of U+FFFD, which the buffer reads in place of a lone surrogate or a byte that is not
// UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// In "a😀b😀c", inserting "x" at 2 falls between the halves of the first pair, so each half reads as
// U+FFFD around the x. In "a😀b😀𝄞c", deleting units 5 and 6 removes the second half of one pair and
// the first half of the next, and the two halves left meet as one new character. A start of 100 on
// "abc" clamps to 3 and appends.
INSTANTIATE_TEST_SUITE_P(
    Foundation, TextBufferEdits,
    testing::Values(
        BufferCase{"TypingAtTheEndAndInTheMiddle", "",
                   {{0, 0, "a", "a"}, {1, 0, "中", "a中"}, {2, 0, "😀", "a中😀"}, {4, 0, "b", "a中😀b"},
                    {1, 0, "x", "ax中😀b"}, {5, 0, "y", "ax中😀yb"}}},
        BufferCase{"DeletingBackwardWholePairs", "a😀中😀",
                   {{4, 2, "", "a😀中"}, {3, 1, "", "a😀"}, {1, 2, "", "a"}, {0, 1, "", ""}}},
        BufferCase{"RangesThatCutAPairLeaveReplacementCharacters", "a😀b😀c",
                   {{2, 0, "x", "a" + kReplacement + "x" + kReplacement + "b😀c"},
                    {6, 2, "", "a" + kReplacement + "x" + kReplacement + "b" + kReplacement},
                    {0, 3, "", kReplacement + "b" + kReplacement}}},
        BufferCase{"ARangeFromInsideOnePairToInsideAnother", "😀😀😀",
                   {{1, 4, "-", kReplacement + "-" + kReplacement}}},
        BufferCase{"HalvesThatMeetAgainMakeOneCharacter", "a😀b😀𝄞c",
                   {{2, 0, "", "a😀b😀𝄞c"}, {5, 2, "", "a😀b🔞c"}, {2, 3, "", "a🔞c"}}},
        BufferCase{"RangesPastTheEndAreClamped", "abc",
                   {{100, 5, "d", "abcd"}, {2, 100, "", "ab"}, {1, 0, "😀", "a😀b"}}},
        BufferCase{"TextThatIsNotUtf8ReadsAsReplacementCharacters", "a\xFF" "b",
                   {{3, 0, "c", "a" + kReplacement + "bc"}, {0, 0, "\xC3", kReplacement + "a" + kReplacement + "bc"}}},
        BufferCase{"FarFromTheLastChangeAndBackAgain", "一二三四五六七八九十",
                   {{10, 0, "!", "一二三四五六七八九十!"}, {1, 1, "2", "一2三四五六七八九十!"},
                    {9, 2, "", "一2三四五六七八九"}, {8, 0, "😀", "一2三四五六七八😀九"}}}),
    [](const auto& info) { return info.param.name; });

// "a😀中" is four units: a at 0, the pair at 1 and 2, 中 at 3. Before offset 2, between the halves,
// one unit goes; before 3, just after the pair, both go; before 4, one. On bytes that are not
// UTF-8 the answer is one unit, and the stored bytes stay as given, while the TextThatIsNotUtf8
// case shows that a replace rewrites them as U+FFFD.
TEST(TextBuffer, ABackwardDeleteTakesAWholePairOrOneUnit) {
    fd::TextBuffer buffer("a😀中");
    EXPECT_EQ(buffer.unitsOfCharacterBefore(0), 0u);
    EXPECT_EQ(buffer.unitsOfCharacterBefore(1), 1u);
    EXPECT_EQ(buffer.unitsOfCharacterBefore(2), 1u) << "between the halves only the first half goes";
    EXPECT_EQ(buffer.unitsOfCharacterBefore(3), 2u);
    EXPECT_EQ(buffer.unitsOfCharacterBefore(4), 1u);
    fd::TextBuffer notUtf8("\xF0\x9F\x98");
    EXPECT_EQ(notUtf8.unitsOfCharacterBefore(1), 1u);
    EXPECT_EQ(notUtf8.text(), "\xF0\x9F\x98") << "asking changes nothing";
}

} // namespace
