/*
 * Checks the strict URL parser in four ways. It confirms which texts the parser rejects and that
 * every allowed character survives a round trip through absoluteString(). It also checks how
 * parsed URLs split into scheme, host, port, path, query and fragment, and which schemes count as
 * HTTP.
 */
#include "net/Url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Refused {
    const char* what;
    std::string text;
};

TEST(Url, RefusesWhatTheStrictParserRefuses) {
    // Each case differs from a valid URL by one offending character or sequence, so the rejection
    // is due to that part alone. The zero-byte case passes its length, 18, explicitly, because a C
    // string would end at the \0.
    const Refused cases[] = {
        {"empty text", ""},
        {"a space", "http://a.example/x y"},
        {"a line feed", "http://a.example/x\ny"},
        {"a carriage return", "http://a.example/x\r"},
        {"a tab", "http://a.example/\tx"},
        {"a double quote", "http://a.example/\"x\""},
        {"a less-than sign", "http://a.example/<x"},
        {"a greater-than sign", "http://a.example/x>"},
        {"a backslash", "http://a.example\\x"},
        {"a caret", "http://a.example/^"},
        {"a backquote", "http://a.example/`"},
        {"a brace", "http://a.example/{x}"},
        {"a bar", "http://a.example/a|b"},
        {"Chinese text", "http://a.example/?q=会计"},
        {"a zero byte", std::string("http://a.example/\0x", 18)},
        {"a lone percent", "http://a.example/?q=100%"},
        {"a percent with one hex digit", "http://a.example/?q=%4"},
        {"a percent with a non-hex digit", "http://a.example/?q=%4G"},
        {"a second hash", "http://a.example/#a#b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(net::Url::parse(c.text).has_value()) << c.text;
    }
}

TEST(Url, AcceptsEveryCharacterOfTheAllowedSet) {
    // Percent escapes are kept as written (%2F is not decoded), because absoluteString() must give
    // back the exact input text.
    const std::string text = "http://u@a.example:8080/AZaz09-_.!~*'();/?:@&=+$,[]%2F%aa#frag";
    const auto url = net::Url::parse(text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->absoluteString(), text);
}

struct Parts {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<int> port;
    const char* path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

TEST(Url, SplitsIntoItsParts) {
    // An absent part is nullopt, while a present but empty part is an empty string: "p?#" gives an
    // empty query and an empty fragment, while no '?' gives nullopt. The host drops the brackets
    // of an IPv6 literal, and the path is "" when nothing follows the authority. Text without a
    // scheme parses as a relative path with an empty scheme and host.
    const Parts cases[] = {
        {"http://10.0.0.1:8080/kvt/appAction_querySeat.action?uid=u1&uk=K1&", "http", "10.0.0.1", 8080,
         "/kvt/appAction_querySeat.action", std::string("uid=u1&uk=K1&"), std::nullopt},
        {"http://a.example/api/app2/addcollects?", "http", "a.example", std::nullopt, "/api/app2/addcollects",
         std::string(""), std::nullopt},
        {"http://a.example/api/app2/init", "http", "a.example", std::nullopt, "/api/app2/init", std::nullopt,
         std::nullopt},
        {"https://a.example", "https", "a.example", std::nullopt, "", std::nullopt, std::nullopt},
        {"Korvel://safepay/?result=%7B%7D", "Korvel", "safepay", std::nullopt, "/", std::string("result=%7B%7D"),
         std::nullopt},
        {"http://a.example/p#top", "http", "a.example", std::nullopt, "/p", std::nullopt, std::string("top")},
        {"http://a.example/p?#", "http", "a.example", std::nullopt, "/p", std::string(""), std::string("")},
        {"http://[::1]:9000/x", "http", "::1", 9000, "/x", std::nullopt, std::nullopt},
        {"http://(null)", "http", "(null)", std::nullopt, "", std::nullopt, std::nullopt},
        {"news/list?id=3", "", "", std::nullopt, "news/list", std::string("id=3"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = net::Url::parse(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(Url, HttpSchemesOnly) {
    // Scheme comparison ignores case, so HTTP passes. Text without a scheme still parses, but it
    // is not HTTP.
    EXPECT_TRUE(net::Url::parse("HTTP://a.example/")->isHttp());
    EXPECT_TRUE(net::Url::parse("https://a.example/")->isHttp());
    EXPECT_FALSE(net::Url::parse("ftp://a.example/")->isHttp());
    EXPECT_FALSE(net::Url::parse("file:///etc/passwd")->isHttp());
    EXPECT_FALSE(net::Url::parse("a.example/x")->isHttp());
}

} // namespace
