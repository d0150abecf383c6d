/*
 * Checks that RegexMatcher::matches takes a pattern text and a subject and reports whether the
 * whole subject matches. The matching treats \d, \w and \s as Unicode classes. A pattern that
 * fails to compile matches nothing. Many threads can match the same patterns at once with
 * consistent results.
 */
#include "foundation/Regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using foundation::RegexMatcher;

namespace {
// [^4,\\D] takes any digit but 4, so 144 and 154 are refused. The second alternative admits 170
// through 179.
const char* const kMobile = "^((13[0-9])|(14[^4,\\D])|(15[^4,\\D])|(18[0-9]))\\d{8}$|^1(7[0-9])\\d{8}$";
const char* const kEmail = "^\\w+([-+.]\\w+)*@\\w+([-.]\\w+)*\\.\\w+([-.]\\w+)*$";
// Because the whole text must match, ^\\s accepts exactly one whitespace character, including
// U+3000.
const char* const kOneSpace = "^\\s";

struct Case {
    const char* pattern;
    const char* text;
    bool matches;
};
} // namespace

TEST(RegexTest, PatternsOfTheFormsMatchTheWholeText) {
    const Case cases[] = {
        {kMobile, "13812345678", true},
        {kMobile, "14712345678", true},
        {kMobile, "14412345678", false},
        {kMobile, "15412345678", false},
        {kMobile, "15912345678", true},
        {kMobile, "17012345678", true},
        {kMobile, "17912345678", true},
        {kMobile, "18012345678", true},
        {kMobile, "16012345678", false},
        {kMobile, "1381234567", false},
        {kMobile, "138123456789", false},
        {kMobile, "1381234567a", false},
        {kMobile, "14,12345678", false},
        {kMobile, " 13812345678", false},
        // \d is Unicode-aware: full-width digits are digits.
        {kMobile, "138１２３４５６７８", true},
        {kEmail, "a@b.cn", true},
        {kEmail, "first.last+tag@mail-host.example.com", true},
        {kEmail, "张三@例子.中国", true},
        {kEmail, "a@b", false},
        {kEmail, "@b.cn", false},
        {kEmail, "a b@c.cn", false},
        {kEmail, "a@b.cn ", false},
        {kEmail, "a..b@c.cn", false},
        {kOneSpace, " ", true},
        {kOneSpace, "\t", true},
        {kOneSpace, "\u3000", true},
        {kOneSpace, "", false},
        {kOneSpace, "  ", false},
        {kOneSpace, " a", false},
        {kOneSpace, "a", false},
    };
    // The trace shows both pattern and text when a row fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on \"" + c.text + "\"");
        EXPECT_EQ(RegexMatcher::matches(c.pattern, c.text), c.matches);
    }
}

TEST(RegexTest, BrokenPatternMatchesNothing) {
    // A pattern that does not compile gives false, even on empty text, instead of throwing.
    EXPECT_FALSE(RegexMatcher::matches("([a-", "a"));
    EXPECT_FALSE(RegexMatcher::matches("([a-", ""));
}

TEST(RegexTest, ManyThreadsShareTheCompiledPatterns) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The expected result alternates with i + t, so threads keep asking for differing
                // answers from the same pattern at once.
                bool mobile = RegexMatcher::matches(kMobile, (i + t) % 2 ? "13812345678" : "14412345678");
                if (mobile != ((i + t) % 2 == 1)) ++wrong;
                if (!RegexMatcher::matches(kEmail, "a@b.cn")) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}
