/*
 * Table-driven checks of the four account input validators: each test lists strings with the
 * verdict it expects, and a loop passes each string to the validator under a SCOPED_TRACE, so a
 * failure names the string that broke it.
 */
#include "ui/InputPatterns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One table row: the input text and whether the validator should accept it. All four tests share
// it.
struct Case {
    std::string text;
    bool accepted;
};

// The rows require the whole string to match, so a trailing space fails. A domain without a dot
// ("a@b") fails, and so do two dots in a row. Letters from non-Latin scripts are accepted in both
// the name and the domain.
TEST(InputPatternsTest, EmailAddresses) {
    const Case cases[] = {
        {"zhangwei@example.com", true},
        {"a.b-c+d@x-y.example.cn", true},
        {"张伟@例子.中国", true},  // letters of any script are word characters
        {"u_1@q.cn", true},
        {"a@b", false},
        {"@b.cn", false},
        {"a@.cn", false},
        {"a b@c.cn", false},
        {"a@b.cn ", false},
        {"a..b@c.cn", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(account::isEmail(c.text), c.accepted);
    }
}

// By prefix, 130, 139, 140, 145, 150, 170, 179 and 189 pass, while 144, 154, 120, 160 and 190
// fail. Ten or twelve digits fail, and so does a letter in place of the last digit.
TEST(InputPatternsTest, MobileNumbers) {
    const Case cases[] = {
        {"13912345678", true},  {"13012345678", true},  {"14512345678", true},  {"14012345678", true},
        {"15012345678", true},  {"17012345678", true},  {"17912345678", true},  {"18912345678", true},
        {"14412345678", false}, {"15412345678", false}, {"12012345678", false}, {"16012345678", false},
        {"19012345678", false}, {"1391234567", false},  {"139123456789", false}, {"1391234567a", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(account::isMobileNumber(c.text), c.accepted);
    }
}

// Full-width digits are refused along with letters, so only ASCII digits count toward the twelve.
TEST(InputPatternsTest, TicketNumbersAreExactlyTwelveDigits) {
    const Case cases[] = {
        {"010116100123", true}, {"01011610012", false}, {"0101161001234", false},
        {"ABCDEFGHIJKL", false}, {"01011610012a", false}, {"０１０１１６１００１２３", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(account::isTicketNumber(c.text), c.accepted);
    }
}

// Space, tab, newline and one multibyte character are accepted. Two spaces, a letter followed by a
// space, a lone letter and empty text are refused.
TEST(InputPatternsTest, OnlyALoneWhiteSpaceCharacterIsSpace) {
    const Case cases[] = {{" ", true}, {"\t", true}, {"\n", true}, {"\xE3\x80\x80", true},
                          {"  ", false}, {"a ", false}, {"", false}, {"a", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(account::isSpace(c.text), c.accepted);
    }
}

}  // namespace
