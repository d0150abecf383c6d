/*
 * Tests the HTTP client against a local test server. It checks how the client composes a query
 * from JSON parameters, which replies it accepts by status, content type and body, and how
 * transport failures, timeouts and cancellation reach its two callbacks. It also checks how the
 * client drives the shared activity indicator. The fixture resets the indicator around each test
 * and, on tear-down, waits for background work so no request outlives its test. send issues one
 * GET and runs the main loop until a callback has recorded the outcome.
 */
#include "net/HttpClient.h"

#include "net/ActivityIndicator.h"
#include "support/TestServer.h"

#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// An upper bound for waits on real sockets, generous for loaded machines and sanitizer builds; a passing
// test never reaches it.
constexpr double kPatience = 60.0;

using nlohmann::json;
using support::Reply;
using support::TestServer;

// Parameters are appended sorted bytewise by key, so "B" comes before "a" and "a" before "a_". An
// address ending in "?" gets "&" right after it, giving "?&". An address with a query gets "&"
// before the new pairs, and one without gets "?". Null parameters add nothing, and an empty object
// leaves the address as given. A null value gives the bare key and true gives 1. Nested objects
// and arrays expand to key[sub] and key[], with the brackets escaped.
TEST(HttpClientQuery, ComposesTheAddress) {
    const struct {
        const char* what;
        std::string url;
        json params;
        std::string expected;
    } cases[] = {
        {"no query yet", "http://h/api/app2/init", {{"b", "2"}, {"a", "1"}}, "http://h/api/app2/init?a=1&b=2"},
        {"address ending in ?", "http://h/api/app2/addcollects?",
         {{"uid", "u1"}, {"cid", "7"}, {"url", "http://x/y"}, {"t", 1}},
         "http://h/api/app2/addcollects?&cid=7&t=1&uid=u1&url=http%3A%2F%2Fx%2Fy"},
        {"address with a query", "http://h/p?x=0", {{"a", "1"}}, "http://h/p?x=0&a=1"},
        {"no parameters", "http://h/p?", json::object(), "http://h/p?"},
        {"null parameters", "http://h/p", nullptr, "http://h/p"},
        {"numbers as their digits", "http://h/p", {{"n", 2}, {"f", 0.01}, {"b", true}}, "http://h/p?b=1&f=0.01&n=2"},
        {"keys sorted bytewise", "http://h/p", {{"b", 1}, {"B", 2}, {"a_", 3}, {"a", 4}},
         "http://h/p?B=2&a=4&a_=3&b=1"},
        {"null value is the bare key", "http://h/p", {{"k", nullptr}, {"a", "1"}}, "http://h/p?a=1&k"},
        {"nested object and array", "http://h/p", {{"o", {{"y", 2}, {"x", 1}}}, {"l", {"a", "b"}}},
         "http://h/p?l%5B%5D=a&l%5B%5D=b&o%5Bx%5D=1&o%5By%5D=2"},
        {"keys and values escaped", "http://h/p", {{"a b", "会 &="}},
         "http://h/p?a%20b=%E4%BC%9A%20%26%3D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(net::HttpClient::composeUrl(c.url, c.params), c.expected);
    }
}

class HttpClientTest : public testing::Test {
protected:
    void SetUp() override { net::ActivityIndicator::shared().reset(); }
    // The indicator is shared across tests, so it is reset on both sides. Tear-down first waits
    // for background work, so a late request cannot change the indicator after the reset.
    void TearDown() override {
        foundation::Background::settle(kPatience);
        net::ActivityIndicator::shared().reset();
    }

    struct Outcome {
        bool done = false;
        int calls = 0;
        bool onMain = false;
        std::optional<net::HttpReply> reply;
        std::optional<net::HttpFailure> failure;
    };

    // Sends one GET and pumps the main loop until a callback ran.
    Outcome send(const net::HttpClient& client, const std::string& url, const json& params = json::object()) {
        // The outcome lives in a shared pointer held by both callbacks, so a callback that runs
        // after the wait gives up still writes into live memory. calls lets tests check that
        // exactly one callback ran, and onMain records whether it ran on the main thread.
        auto outcome = std::make_shared<Outcome>();
        client.GET(
            url, params,
            [outcome](const net::HttpReply& reply) {
                outcome->done = true;
                ++outcome->calls;
                outcome->onMain = foundation::RunLoop::isMainThread();
                outcome->reply = reply;
            },
            [outcome](const net::HttpFailure& failure) {
                outcome->done = true;
                ++outcome->calls;
                outcome->onMain = foundation::RunLoop::isMainThread();
                outcome->failure = failure;
            });
        // If the wait runs past kPatience, the expectation fails but the outcome is still returned
        // to the caller.
        EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return outcome->done; }, kPatience));
        // Settling background work before returning means the next case starts with nothing in
        // flight.
        foundation::Background::settle(kPatience);
        return *outcome;
    }

    TestServer server;
};

TEST_F(HttpClientTest, EachParameterArrivesDecodedExactlyAsSent) {
    server.reply("/api/app2/addplans", Reply::json(json::object()));
    // Each value needs escaping in a query: plus, at sign, space, ampersand, equals, hash,
    // question mark, slash, percent and CR/LF. The empty value and a lone space are included too.
    // The server must decode each one back to the same bytes.
    const std::vector<std::string> values{"a+b@x.com", "会计 学", "a&b=c", "x#y?z/", "100%", "AB+/=\r\n", "", " "};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const auto outcome = send(net::HttpClient(), server.url("api/app2/addplans?"),
                                  {{"content", value}, {"uid", "u1"}});
        ASSERT_TRUE(outcome.reply.has_value());
        const auto seen = server.lastRequest();
        const std::vector<std::pair<std::string, std::string>> expected{{"content", value}, {"uid", "u1"}};
        EXPECT_EQ(seen.pairs, expected) << seen.rawQuery;
        // The address ends in "?", so the raw query starts with "&", matching what composeUrl
        // gives for that form.
        EXPECT_EQ(seen.rawQuery.substr(0, 1), "&");
    }
}

struct ValidationCase {
    const char* what;
    net::HttpClient::ReplyKind kind;
    std::optional<std::set<std::string>> accept;  // absent: the client's default
    Reply reply;
    bool succeeds;
    // The error kind expected when the reply is rejected.
    std::optional<net::ErrorKind> error;
    std::optional<json> object;  // expected parsed object on success
};

TEST_F(HttpClientTest, ValidatesStatusContentTypeAndBody) {
    using Kind = net::HttpClient::ReplyKind;
    const std::set<std::string> appJson{"application/json"};
    const std::set<std::string> html{"text/html"};
    // By default a Json client accepts application/json, text/json and text/javascript, ignoring
    // parameters such as charset. Status 299 passes, while 304 and 404 fail. An empty body passes
    // with no object even without a content type, but a non-empty body with no type fails. Only an
    // object or an array parses. A Raw client takes any type unless limited. A set of acceptable
    // types replaces the default, so a Json client limited to text/html rejects application/json.
    const ValidationCase cases[] = {
        {"json object", Kind::Json, std::nullopt, Reply::json({{"status", 1}}), true, std::nullopt,
         json{{"status", 1}}},
        {"json array", Kind::Json, std::nullopt, Reply::json(json::array({1, 2})), true, std::nullopt,
         json::array({1, 2})},
        {"nulls kept", Kind::Json, std::nullopt, Reply::json({{"update", nullptr}}), true, std::nullopt,
         json{{"update", nullptr}}},
        {"text/json", Kind::Json, std::nullopt, Reply::text("{}", "text/json"), true, std::nullopt, json::object()},
        {"text/javascript", Kind::Json, std::nullopt, Reply::text("{}", "text/javascript"), true, std::nullopt,
         json::object()},
        {"charset parameter ignored", Kind::Json, std::nullopt, Reply::text("{}", "application/json; charset=utf-8"),
         true, std::nullopt, json::object()},
        {"empty body without content type", Kind::Json, std::nullopt, Reply::text("", ""), true, std::nullopt,
         std::nullopt},
        {"empty json body", Kind::Json, std::nullopt, Reply::text("", "application/json"), true, std::nullopt,
         std::nullopt},
        {"status 299", Kind::Json, std::nullopt, Reply::text("{}", "application/json", 299), true, std::nullopt,
         json::object()},
        {"status 404", Kind::Json, std::nullopt, Reply::json({{"status", 0}}, 404), false,
         net::ErrorKind::UnacceptableStatus, std::nullopt},
        {"status 500 raw", Kind::Raw, std::nullopt, Reply::text("oops", "text/html", 500), false,
         net::ErrorKind::UnacceptableStatus, std::nullopt},
        {"status 304", Kind::Json, std::nullopt, Reply::text("", "application/json", 304), false,
         net::ErrorKind::UnacceptableStatus, std::nullopt},
        {"html to a json client", Kind::Json, std::nullopt, Reply::text("<html></html>", "text/html"), false,
         net::ErrorKind::UnacceptableContentType, std::nullopt},
        {"body without content type", Kind::Json, std::nullopt, Reply::text("{}", ""), false,
         net::ErrorKind::UnacceptableContentType, std::nullopt},
        {"not json", Kind::Json, std::nullopt, Reply::text("<html>", "application/json"), false,
         net::ErrorKind::CannotParseResponse, std::nullopt},
        {"top-level number", Kind::Json, std::nullopt, Reply::text("1", "application/json"), false,
         net::ErrorKind::CannotParseResponse, std::nullopt},
        {"top-level null", Kind::Json, std::nullopt, Reply::text("null", "application/json"), false,
         net::ErrorKind::CannotParseResponse, std::nullopt},
        {"top-level text", Kind::Json, std::nullopt, Reply::text("\"ok\"", "application/json"), false,
         net::ErrorKind::CannotParseResponse, std::nullopt},
        {"truncated json", Kind::Json, std::nullopt, Reply::text("{\"status\":", "application/json"), false,
         net::ErrorKind::CannotParseResponse, std::nullopt},
        {"raw accepts any type", Kind::Raw, std::nullopt, Reply::text("<html>", "image/png"), true, std::nullopt,
         std::nullopt},
        {"raw accepts no type", Kind::Raw, std::nullopt, Reply::text("bytes", ""), true, std::nullopt, std::nullopt},
        {"raw limited to json gets html", Kind::Raw, appJson, Reply::text("<p>", "text/html"), false,
         net::ErrorKind::UnacceptableContentType, std::nullopt},
        {"raw limited to json gets json", Kind::Raw, appJson, Reply::json({{"status", 1}}), true, std::nullopt,
         std::nullopt},
        {"json limited to html gets html", Kind::Json, html, Reply::text("{\"status\":1}", "text/html"), true,
         std::nullopt, json{{"status", 1}}},
        {"json limited to html gets json", Kind::Json, html, Reply::json({{"status", 1}}), false,
         net::ErrorKind::UnacceptableContentType, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.reply("/v", c.reply);
        net::HttpClient client(c.kind);
        if (c.accept) {
            client.setAcceptableContentTypes(c.accept);
        }
        const auto outcome = send(client, server.url("v"));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMain);
        ASSERT_EQ(outcome.reply.has_value(), c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(outcome.reply->object, c.object);
            // On success the raw body is kept whatever the reply kind.
            EXPECT_EQ(outcome.reply->body, c.reply.body);
        } else {
            EXPECT_EQ(outcome.failure->error.kind, *c.error) << outcome.failure->error.message;
            // A rejected reply still carries the response, with its status.
            ASSERT_TRUE(outcome.failure->response.has_value());
            EXPECT_EQ(outcome.failure->response->status, c.reply.status);
        }
    }
}

TEST_F(HttpClientTest, TransportFailuresReachTheFailureCallback) {
    server.reply("/drop", Reply::dropped());
    const struct {
        const char* what;
        std::string url;
        net::ErrorKind kind;
    } cases[] = {
        {"dropped connection", server.url("drop"), net::ErrorKind::ConnectionLost},
        {"space in the address", server.url("a b?"), net::ErrorKind::InvalidUrl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = send(net::HttpClient(), c.url, {{"a", "1"}});
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_TRUE(outcome.onMain);
        ASSERT_TRUE(outcome.failure.has_value());
        EXPECT_EQ(outcome.failure->error.kind, c.kind);
        // Failures that happen before any reply carry no response: a dropped connection reports
        // ConnectionLost, and a space in the address reports InvalidUrl.
        EXPECT_FALSE(outcome.failure->response.has_value());
    }
}

TEST_F(HttpClientTest, TimesOutWithItsTimeOut) {
    server.reply("/slow", Reply::json(json::object()).held());
    net::HttpClient client;
    // The default timeout is 60 seconds. Setting it to 0.3 makes the held reply time out well
    // within kPatience.
    EXPECT_EQ(client.timeout(), 60.0);
    client.setTimeout(0.3);
    const auto outcome = send(client, server.url("slow"));
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->error.kind, net::ErrorKind::TimedOut);
    // Releasing the held reply lets the server finish the request before tear-down.
    server.releaseAll();
}

// A request called off on purpose calls neither callback (no screen shows a network error for it), and the
// activity indicator still goes off with the last request.
TEST_F(HttpClientTest, ARequestCalledOffCallsNoCallback) {
    server.reply("/held", Reply::json({{"status", 1}}).held());
    auto& indicator = net::ActivityIndicator::shared();
    int calls = 0;
    net::HttpClient().GET(
        server.url("held"), json::object(), [&calls](const net::HttpReply&) { ++calls; },
        [&calls](const net::HttpFailure&) { ++calls; });
    ASSERT_TRUE(server.waitForHeld(1));
    EXPECT_TRUE(indicator.isVisible());

    // cancelAll ends every transfer in flight. The client treats that as called off on purpose, so
    // neither callback runs, yet the indicator still goes off.
    net::Transport::cancelAll();

    EXPECT_TRUE(foundation::Background::settle(kPatience));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(indicator.isVisible());
}

TEST_F(HttpClientTest, ActivityIndicatorStaysOnWhileAnyRequestRuns) {
    server.reply("/held", Reply::json(json::object()).held());
    auto& indicator = net::ActivityIndicator::shared();
    int finished = 0;
    net::HttpClient client;
    // Two requests go to the same held path; the indicator must stay on until both have ended.
    for (int i = 0; i < 2; ++i) {
        client.GET(server.url("held"), json::object(), [&](const net::HttpReply&) { ++finished; },
                   [&](const net::HttpFailure&) { ++finished; });
    }
    EXPECT_TRUE(indicator.isVisible());
    ASSERT_TRUE(server.waitForHeld(2, kPatience));

    const auto held = server.held();
    // Releasing the second request first shows that the indicator is kept on by any request still
    // running, not by the first one in particular.
    server.release(held[1]);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished == 1; }, kPatience));
    EXPECT_TRUE(indicator.isVisible());

    server.release(held[0]);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished == 2; }, kPatience));
    EXPECT_FALSE(indicator.isVisible());
    // The history is expected as true, true, false: nothing turns the indicator off between the
    // two ends.
    EXPECT_EQ(indicator.history(), (std::vector<bool>{true, true, false}));
}

TEST_F(HttpClientTest, ScreenSwitchingTheIndicatorOffHidesItAtOnce) {
    server.reply("/held", Reply::json(json::object()).held());
    auto& indicator = net::ActivityIndicator::shared();
    bool finished = false;
    net::HttpClient().GET(server.url("held"), json::object(), [&](const net::HttpReply&) { finished = true; },
                          [&](const net::HttpFailure&) { finished = true; });
    ASSERT_TRUE(server.waitForHeld(1, kPatience));
    // A screen may hide the indicator while a request runs; the end of that request must not show
    // it again.
    indicator.setVisible(false);
    EXPECT_FALSE(indicator.isVisible());
    server.releaseAll();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return finished; }, kPatience));
    EXPECT_FALSE(indicator.isVisible());
}

TEST_F(HttpClientTest, LeavesTheIndicatorAloneWhenNotDrivingIt) {
    server.reply("/x", Reply::json(json::object()));
    // The switch is global to the client class, so it is set back to true before the check, so
    // later tests see the default.
    net::HttpClient::setDrivesActivityIndicator(false);
    send(net::HttpClient(), server.url("x"));
    net::HttpClient::setDrivesActivityIndicator(true);
    EXPECT_TRUE(net::ActivityIndicator::shared().history().empty());
}

TEST_F(HttpClientTest, FetchContentsGivesTheBodyOrNothing) {
    // The body holds a zero byte, so it is built with an explicit length of 8; fetchContents must
    // return all 8 bytes.
    server.reply("/avatar.jpg", Reply::text(std::string("\xFF\xD8\xFF\0jpeg", 8), "image/jpeg"));
    server.reply("/missing.jpg", Reply::text("<html>404</html>", "text/html", 404));
    server.reply("/drop", Reply::dropped());
    server.reply("/slow", Reply::json(json::object()).held());

    EXPECT_EQ(net::fetchContents(server.url("avatar.jpg")), std::string("\xFF\xD8\xFF\0jpeg", 8));
    // A 404 reply still gives its body; only a failure to fetch gives nothing.
    EXPECT_EQ(net::fetchContents(server.url("missing.jpg")), "<html>404</html>");
    EXPECT_FALSE(net::fetchContents(server.url("drop")).has_value());
    // The second argument is a timeout in seconds, so the held reply gives nothing after 0.3.
    EXPECT_FALSE(net::fetchContents(server.url("slow"), 0.3).has_value());
    // Addresses that cannot be fetched over HTTP give nothing: a host that does not parse, a file
    // address, and a space in the path.
    EXPECT_FALSE(net::fetchContents("http://(null)").has_value());
    EXPECT_FALSE(net::fetchContents("file:///etc/hostname").has_value());
    EXPECT_FALSE(net::fetchContents(server.url("a b.jpg")).has_value());
    // Releasing the held reply lets its request end before tear-down waits for background work.
    server.releaseAll();
}

} // namespace
