// Reading a reply and measuring its texts builds no second copy of a long text; what comes out is what the
// full conversions give.
#include "foundation/Text.h"
#include "foundation/Values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fd = foundation;
using foundation::Json;

namespace {

// About 100 KB of text as it stands in a JSON body: piece repeated, between quotes.
std::string longLiteral(const std::string& piece) {
    std::string text;
    while (text.size() < 100 * 1024)
        text += piece;
    return "\"" + text + "\"";
}

struct ParseCase {
    const char* name;
    std::string body;
    friend void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }
};

class ParseJsonLikeTheLibrary : public testing::TestWithParam<ParseCase> {};

// The reader moves texts into the value instead of copying them, and reads long texts beside the lexer;
// the value is the one nlohmann's own parser makes of the same body, and a body it refuses is refused.
TEST_P(ParseJsonLikeTheLibrary, GivesTheSameValue) {
    const std::string& body = GetParam().body;
    const Json expected = Json::parse(body, nullptr, false);
    const auto parsed = fd::parseJson(body);
    if (expected.is_discarded() || !(expected.is_object() || expected.is_array())) {
        EXPECT_FALSE(parsed);
        return;
    }
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(*parsed == expected);
    EXPECT_EQ(parsed->dump(), expected.dump());
}

std::vector<ParseCase> parseCases() {
    return {
        ParseCase{"Envelope",
                  R"({"status":1,"msg":"成功","data":[{"kcmc":"越秀区第七中学考点","zwh":12,"kclng":113.26},{}]})"},
        ParseCase{"TextsOfEveryKindInArraysAndObjects",
                  R"([["a","",{"k":"v","e":""}],{"x":["y",{"z":"w"}]},"\"quoted\"","tab\tnew\nline"])"},
        ParseCase{"EscapesAndSurrogatePairs", R"({"s":"\u8003\u8bd5 \ud83d\ude00 \\ \/ \b\f\r"})"},
        ParseCase{"TheLastOfARepeatedKeyWins", R"({"msg":"first","msg":"second","data":[1],"data":[2,3]})"},
        ParseCase{"Numbers", R"([0,-1,18446744073709551615,-9223372036854775808,1.5,-0.0,1e300,2E-3,10])"},
        ParseCase{"LiteralsAndEmptyContainers", R"({"t":true,"f":false,"n":null,"a":[],"o":{}})"},
        ParseCase{"WhiteSpaceAround", " \r\n\t{ \"a\" : [ 1 , 2 ] }\n"},
        ParseCase{"ABareTextIsNoReply", R"("only a text")"}, ParseCase{"TrailingGarbage", R"({"a":1} {"b":2})"},
        ParseCase{"UnclosedText", R"({"a":"open)"}, ParseCase{"ALoneSurrogateEscape", R"({"a":"\ud83d"})"},
        ParseCase{"InvalidUtf8InAText", "{\"a\":\"\xC3\x28\"}"}, ParseCase{"AMissingValue", R"({"a":})"},
        ParseCase{"NumberOverflow", R"([1e400])"}, ParseCase{"AWebPage", "<html><body>502 Bad Gateway</body></html>"},
        // Long texts are read beside the lexer: every escape, character and error the lexer knows comes out
        // the same.
        ParseCase{"ALongText", "{\"desc\":\"" + std::string(1u << 20, 'x') + "\"}"},
        ParseCase{"LongTextsAmongShortOnes", R"({"status":1,"data":[{"kcmc":)" + longLiteral("越秀区第七中学考点 ") +
                                                 R"(,"zwh":"12","kmmc":)" + longLiteral("Bring the ticket. ") +
                                                 R"(},"short",)" + longLiteral("x") + "]}"},
        ParseCase{"ALongTextWithEveryEscape",
                  "[" + longLiteral(R"(\" \\ \/ \b \f \n \r \t \u8003\u8BD5 \ud83d\ude00 \u0000 \u00e9 )") + "]"},
        ParseCase{"ALongTextOfEveryWidth", "[" + longLiteral("a\xC3\xA9\xE8\x80\x83\xF0\x9F\x98\x80\x7F") + "]"},
        ParseCase{"ALongKey", "{" + longLiteral("key") + R"(:1,"b":)" + longLiteral("v") + "}"},
        ParseCase{"TheLastOfARepeatedLongKeyWins", "{" + longLiteral("k") + ":1," + longLiteral("k") + ":2}"},
        ParseCase{"ALongTextAlone", longLiteral("only a text")},
        ParseCase{"ALongTextWithAControlCharacter", "[" + longLiteral("tab\tinside") + "]"},
        ParseCase{"ALongTextWithAForbiddenEscape", "[" + longLiteral(R"(\x41)") + R"(,"\q"])"},
        ParseCase{"ALongTextWithALoneHighSurrogate", "[" + longLiteral(R"(\ud83d )") + "]"},
        ParseCase{"ALongTextWithALoneLowSurrogate", "[" + longLiteral(R"(\ude00)") + "]"},
        ParseCase{"ALongTextWithShortHex", "[" + longLiteral("a") + "," + longLiteral(R"(\u12G4)") + "]"},
        ParseCase{"ALongTextWithIllFormedUtf8", "[" + longLiteral("\xE0\x80\x80") + "]"},
        ParseCase{"ALongTextWithASurrogateInUtf8", "[" + longLiteral("\xED\xA0\x80") + "]"},
        ParseCase{"ALongTextPastU10FFFF", "[" + longLiteral("\xF4\x90\x80\x80") + "]"},
        ParseCase{"ALongTextCutShort", "[" + longLiteral("a\xE8\x80") + "]"},
        ParseCase{"AnUnclosedLongText", "[\"" + std::string(100 * 1024, 'a')},
        ParseCase{"ALongTextEndingInABackslash", "[\"" + std::string(100 * 1024, 'a') + "\\\"]"},
        ParseCase{"ALongTextInsideABrokenToken", "[tru" + longLiteral("e") + "]"},
        ParseCase{"ALongTextThenGarbage", "{\"a\":" + longLiteral("t") + "} x"},
        ParseCase{"ALongTextAfterAnEscapedQuote", R"(["\"",)" + longLiteral("t") + "]"},
        ParseCase{"ALongTextAsDeepAsTheLimit",
                  std::string(fd::kMaxNestingDepth, '[') + longLiteral("t") + std::string(fd::kMaxNestingDepth, ']')},
        // Replies whose "data" list a reader takes element by element.
        ParseCase{"RowsOfEveryKind",
                  R"({"status":1,"data":[{"id":1,"children":[{"id":2}]},[3,[4]],"t",5,null,{}],"n":2})"},
        ParseCase{"AnEmptyList", R"({"data":[],"status":1})"},
        ParseCase{"ANestedDataIsNoRowList", R"({"x":{"data":[1,2]},"data":{"data":[3]}})"},
        ParseCase{"AListAtTheTopIsNoRowList", R"([{"data":[1]},{"data":[2]}])"},
        ParseCase{"ALaterListReplacesTheRows", R"({"data":[1,2,3],"msg":"x","data":[4]})"},
        ParseCase{"ALaterTextReplacesTheRows", R"({"data":[1,2,3],"data":"none"})"},
        ParseCase{"ARowWithALongText",
                  R"({"data":[{"t":)" + longLiteral("考点 ") + R"(},)" + longLiteral("x") + "]}"},
        ParseCase{"ABrokenRowAfterGoodOnes", R"({"data":[{"a":1},{"b":2},{"c":]})"},
        ParseCase{"RowsAsDeepAsTheLimit", "{\"data\":[" + std::string(fd::kMaxNestingDepth - 2, '[') +
                                              std::string(fd::kMaxNestingDepth - 2, ']') + "]}"},
    };
}

INSTANTIATE_TEST_SUITE_P(Values, ParseJsonLikeTheLibrary, testing::ValuesIn(parseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class ParseJsonTakingRows : public testing::TestWithParam<ParseCase> {};

// With "data"'s elements taken one by one, the reader gets exactly the elements the library's value holds
// under the top-level "data" (the last one, when the key is repeated), in order, and the value is the
// library's with that list empty; a body refused whole is refused, whatever was taken before.
TEST_P(ParseJsonTakingRows, TakesTheLibrarysRowsAndLeavesTheRest) {
    const std::string& body = GetParam().body;
    Json expected = Json::parse(body, nullptr, false);
    Json taken = Json::array();
    int begins = 0;
    const auto parsed = fd::parseJson(body, {"data",
                                             [&] {
                                                 ++begins;
                                                 taken = Json::array();
                                             },
                                             [&](Json&& row) { taken.push_back(std::move(row)); }});
    if (expected.is_discarded() || !(expected.is_object() || expected.is_array())) {
        EXPECT_FALSE(parsed);
        return;
    }
    ASSERT_TRUE(parsed);
    if (expected.is_object() && expected.contains("data") && expected["data"].is_array()) {
        EXPECT_EQ(taken.dump(), expected["data"].dump());
        expected["data"] = Json::array();
    } else {
        EXPECT_TRUE(taken.empty()) << taken.dump();
    }
    EXPECT_EQ(parsed->dump(), expected.dump());
    if (!expected.is_object() || !expected.contains("data")) {
        EXPECT_EQ(begins, 0);
    }
}

// A row nested past the limit makes the reply unreadable, as it does when the rows are kept in the value.
TEST(ParseJsonTakingRowsDepth, ARowDeeperThanTheLimitIsRefused) {
    const std::string body = "{\"data\":[1," + std::string(fd::kMaxNestingDepth - 1, '[') +
                             std::string(fd::kMaxNestingDepth - 1, ']') + "]}";
    EXPECT_FALSE(fd::parseJson(body));
    EXPECT_FALSE(fd::parseJson(body, {"data", nullptr, [](Json&&) {}}));
}

INSTANTIATE_TEST_SUITE_P(Values, ParseJsonTakingRows, testing::ValuesIn(parseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct Utf16Case {
    const char* name;
    std::string text;
    friend void PrintTo(const Utf16Case& c, std::ostream* out) { *out << c.name; }
};

class Utf16Counting : public testing::TestWithParam<Utf16Case> {};

// Counting and the first units are what converting the whole text gives, without converting it.
TEST_P(Utf16Counting, AgreesWithTheWholeConversion) {
    const std::string& text = GetParam().text;
    const std::u16string units = fd::toUtf16(text);
    EXPECT_EQ(fd::utf16Length(text), units.size());
    for (std::size_t count : {0, 1, 2, 3, 9, 10, 11, 64}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(fd::utf16Prefix(text, count), fd::toUtf8(std::u16string_view(units).substr(0, count)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Text, Utf16Counting,
    testing::Values(Utf16Case{"Empty", ""}, Utf16Case{"Ascii", "2016-12-06 22:40:00"},
                    Utf16Case{"Chinese", "二〇一六年十二月六日晚上十点四十分"},
                    // An emoji is two units: a cut between them leaves half a pair, which reads as U+FFFD.
                    Utf16Case{"EmojisAcrossTheCut", "2016-12-0\xF0\x9F\x98\x80\xF0\x9F\x98\x80 end"},
                    Utf16Case{"InvalidBytes", "ab\xC3\x28\x80\x80\xFF\xE8\x80 tail and more text"},
                    Utf16Case{"TruncatedSequenceAtTheEnd", "abcdefghi\xE8\x80"},
                    Utf16Case{"ContinuationBytesFirst", "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80 x"},
                    Utf16Case{"ALongText", std::string(1u << 20, 'y') + "考"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
