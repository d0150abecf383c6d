/*
 * Checks the three percent-escaping functions. escapeQuery escapes everything except letters,
 * digits and -._~. escapeLegacy, called with no extra set, leaves more punctuation readable. Its
 * extra set adds characters that it must escape as well. percentDecode reverses both, and it
 * treats malformed input as literal text.
 */
#include "foundation/PercentEscape.h"

#include <gtest/gtest.h>

namespace fd = foundation;

TEST(PercentEscapeTest, QueryAndLegacyTable) {
    struct Row {
        const char* raw;
        const char* query;
        const char* legacy;
    };
    // Each row lists a raw text, its query form and its legacy form. For example, "x#y?z/" becomes
    // "x%23y%3Fz%2F" as a query but keeps ? and / in legacy form. Non-ASCII text is escaped one
    // UTF-8 byte at a time.
    const Row rows[] = {
        {"a+b@x.com", "a%2Bb%40x.com", "a+b@x.com"},
        {"会计 学", "%E4%BC%9A%E8%AE%A1%20%E5%AD%A6", "%E4%BC%9A%E8%AE%A1%20%E5%AD%A6"},
        {"a&b=c", "a%26b%3Dc", "a&b=c"},
        {"x#y?z/", "x%23y%3Fz%2F", "x%23y?z/"},
        {"100%", "100%25", "100%25"},
        {"AB+/=\r\n", "AB%2B%2F%3D%0D%0A", "AB+/=%0D%0A"},
        {"Az09-._~", "Az09-._~", "Az09-._~"},
        {"!$'()*,:;", "%21%24%27%28%29%2A%2C%3A%3B", "!$'()*,:;"},
        {"\"<>\\^`{|}[]", "%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D", "%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(fd::escapeQuery(row.raw), row.query);
        EXPECT_EQ(fd::escapeLegacy(row.raw), row.legacy);
        // Whatever either escaper produces, decoding must give the raw text back.
        EXPECT_EQ(fd::percentDecode(fd::escapeQuery(row.raw)), row.raw);
        EXPECT_EQ(fd::percentDecode(fd::escapeLegacy(row.raw)), row.raw);
    }
}

TEST(PercentEscapeTest, QueryEscapingKeepsZeroBytesAndHighBytes) {
    // The length argument keeps the embedded zero byte, which a C-string constructor would cut
    // off.
    std::string raw("a\0b\xff", 4);
    EXPECT_EQ(fd::escapeQuery(raw), "a%00b%FF");
    // Lowercase hex digits decode the same as uppercase ones.
    EXPECT_EQ(fd::percentDecode("a%00b%ff"), raw);
}

TEST(PercentEscapeTest, LegacyWithExtraSetEscapesTheSignersCharacters) {
    // These extra characters are escaped even where legacy mode would keep them. Unreserved
    // characters still pass through, as the last expectation shows.
    const std::string extra = "!*'();:@&=+$,/?%#[]";
    EXPECT_EQ(fd::escapeLegacy("partner=\"2088\"&seller_id=a@b.com", extra),
              "partner%3D%222088%22%26seller_id%3Da%40b.com");
    EXPECT_EQ(fd::escapeLegacy("ab+/=", extra), "ab%2B%2F%3D");
    EXPECT_EQ(fd::escapeLegacy("-._~Az9", extra), "-._~Az9");
}

TEST(PercentEscapeTest, DecodingLeavesPlusAndBrokenEscapesAlone) {
    // A plus sign stays a plus and does not become a space.
    EXPECT_EQ(fd::percentDecode("a+b"), "a+b");
    EXPECT_EQ(fd::percentDecode("%E4%bc%9a"), "会");
    EXPECT_EQ(fd::percentDecode("100%"), "100%");
    EXPECT_EQ(fd::percentDecode("%4"), "%4");
    // An escape without two hex digits is copied as it stands, and decoding resumes right after
    // it.
    EXPECT_EQ(fd::percentDecode("%zz%41"), "%zzA");
}
