#include "demo/Query.h"

#include <gtest/gtest.h>

namespace {

using demo::QueryPairs;

struct ParseCase {
    const char* name;
    const char* raw;
    QueryPairs expected;
};

// The application writes helper queries as "k=v&…&" and client queries as "?&k=v&…"; both must read the same.
TEST(QueryParsing, SplitsDecodesAndKeepsEveryPair) {
    const ParseCase cases[] = {
        {"helper form with trailing &", "uid=a@b.cn&passwd=x&", {{"uid", "a@b.cn"}, {"passwd", "x"}}},
        {"client form with leading &", "&cid=101&t=1", {{"cid", "101"}, {"t", "1"}}},
        {"empty pieces ignored", "&&a=1&&&b=2&&", {{"a", "1"}, {"b", "2"}}},
        {"duplicates kept in order", "pt=2&uid=u&pt=2&", {{"pt", "2"}, {"uid", "u"}, {"pt", "2"}}},
        {"empty value kept", "zkzh=&mobphone=&", {{"zkzh", ""}, {"mobphone", ""}}},
        {"piece without =", "flag&a=1", {{"flag", ""}, {"a", "1"}}},
        {"split at the first = only", "sign=abc%3D=&x=1", {{"sign", "abc=="}, {"x", "1"}}},
        {"UTF-8 escapes", "key=%E8%AE%A1%E7%AE%97%E6%9C%BA", {{"key", "计算机"}}},
        {"plus stays a plus", "uid=a+b@qirv.cn&x=1+1", {{"uid", "a+b@qirv.cn"}, {"x", "1+1"}}},
        {"escaped plus, slash, CR LF", "b=%2B%2F%0D%0A", {{"b", "+/\r\n"}}},
        {"escaped & and = stay inside the value", "url=a%26b%3Dc", {{"url", "a&b=c"}}},
        {"empty query", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(demo::parseQuery(c.raw), c.expected);
    }
}

TEST(QueryParsing, MalformedEscapesStayAsTheyCame) {
    const std::pair<const char*, const char*> cases[] = {
        {"100%", "100%"}, {"%4", "%4"}, {"%zz1", "%zz1"}, {"a%2", "a%2"}, {"%%41", "%A"}, {"%41%", "A%"},
    };
    for (const auto& [raw, decoded] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(demo::percentDecode(raw), decoded);
    }
}

TEST(QueryParsing, EncodingKeepsOnlyTheUnreservedSetAndRoundTrips) {
    EXPECT_EQ(demo::percentEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(demo::percentEncode("a b+c/d=e&f@g"), "a%20b%2Bc%2Fd%3De%26f%40g");
    EXPECT_EQ(demo::percentEncode("英语"), "%E8%8B%B1%E8%AF%AD");
    const QueryPairs pairs = {{"result", "partner=\"1\"&sign=\"a+b/c=\""}, {"memo", "支付 成功"}, {"e", ""}};
    EXPECT_EQ(demo::parseQuery(demo::encodeQuery(pairs)), pairs);
}

} // namespace
