// Text from outside reaches the terminal without a control character the console did not make: every class
// of control shows as a visible mark and the text around it stays.
#include "foundation/TerminalText.h"

#include <gtest/gtest.h>

namespace {

using foundation::terminalText;

const std::string kMark = "\xEF\xBF\xBD"; // U+FFFD

struct ControlCase {
    const char* name;
    std::string text;
    std::string shown;
    friend void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }
};

class TerminalText : public testing::TestWithParam<ControlCase> {};

TEST_P(TerminalText, ShowsControlsAsMarksAndKeepsTheRest) {
    const auto& c = GetParam();
    const std::string shown = terminalText(c.text);
    EXPECT_EQ(shown, c.shown);
    // What was shown once shows the same again: the marks are no controls themselves.
    EXPECT_EQ(terminalText(shown), shown);
    for (unsigned char byte : shown) {
        EXPECT_TRUE(byte >= 0x20 || byte == '\n' || byte == '\t') << "control byte " << int(byte);
        EXPECT_NE(byte, 0x7F);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Foundation, TerminalText,
    testing::Values(
        ControlCase{"PlainChineseAndAsciiUnchanged", "越秀区第七中学考点 12 号", "越秀区第七中学考点 12 号"},
        ControlCase{"LineFeedAndTabStay", "第一行\n第二行\t备注", "第一行\n第二行\t备注"},
        ControlCase{"EmojiStays", "好\xF0\x9F\x98\x80了", "好\xF0\x9F\x98\x80了"},
        ControlCase{"ClearScreen", "提交\x1B[2J成功", "提交^[[2J成功"},
        ControlCase{"WindowTitleOsc0", "\x1B]0;owned\x07考试", "^[]0;owned^G考试"},
        ControlCase{"ClipboardOsc52WithStringTerminator", "\x1B]52;c;cm0gLXJm\x1B\\通知", "^[]52;c;cm0gLXJm^[\\通知"},
        ControlCase{"Bell", "叮\x07", "叮^G"},
        ControlCase{"CarriageReturnOverwritingTheLine", "已支付\r未支付", "已支付^M未支付"},
        ControlCase{"BackspaceErasingCharacters", "成功\b\b失败", "成功^H^H失败"},
        ControlCase{"NulAndOtherC0", std::string("a\0b\x01\x1F", 5), "a^@b^A^_"},
        ControlCase{"VerticalTabAndFormFeed", "a\vb\fc", "a^Kb^Lc"},
        ControlCase{"Delete", "删除\x7F", "删除^?"},
        ControlCase{"C1ControlSequenceIntroducer", "考\xC2\x9B" "2J点", "考" + kMark + "2J点"},
        ControlCase{"C1OperatingSystemCommand", "\xC2\x9D" "0;t\xC2\x9C", kMark + "0;t" + kMark},
        ControlCase{"FirstAndLastC1", "\xC2\x80\xC2\x9F", kMark + kMark},
        ControlCase{"LatinJustPastC1Stays", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
        ControlCase{"RightToLeftOverrideReversingAnAmount", "应付 \u202E00.051\u202C 元",
                    "应付 <U+202E>00.051<U+202C> 元"},
        ControlCase{"EveryEmbeddingAndOverride", "\u202A\u202B\u202C\u202D\u202E",
                    "<U+202A><U+202B><U+202C><U+202D><U+202E>"},
        ControlCase{"EveryIsolate", "\u2066a\u2069\u2067b\u2069\u2068c\u2069",
                    "<U+2066>a<U+2069><U+2067>b<U+2069><U+2068>c<U+2069>"},
        ControlCase{"NeighboursOfTheBidiControlsStay", "\u2029\u202F\u2065\u206A", "\u2029\u202F\u2065\u206A"},
        ControlCase{"BidiControlCutShortIsBrokenUtf8", "\xE2\x80", kMark + kMark},
        ControlCase{"StrayContinuationByte", "a\x80z", "a" + kMark + "z"},
        ControlCase{"RawC1ByteAsLatin1", "a\x9B" "2Jz", "a" + kMark + "2Jz"},
        ControlCase{"OverlongEscape", "\xC1\x9B[2J", kMark + kMark + "[2J"},
        ControlCase{"Surrogate", "\xED\xA0\x80", kMark + kMark + kMark},
        ControlCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80", kMark + kMark + kMark + kMark},
        ControlCase{"TruncatedCharacterAtTheEnd", "考\xE8\x80", "考" + kMark + kMark},
        ControlCase{"EmptyText", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
