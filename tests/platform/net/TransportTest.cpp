/*
 * Exercises the libcurl-backed transport against a local test server. Most checks run twice: once
 * through the blocking perform() path and once through start(), whose result comes back through a
 * callback. Each test registers canned replies on a TestServer, sends a request through a small
 * helper, and checks the Result. A good Result is ok() with a response and a body; a failed one
 * has an error kind, no response and an empty body. Later tests shorten the transport's
 * process-wide limits through a scope object that restores them on exit. They also read the
 * server's record of requests to check methods, targets, headers and client ports.
 */
#include "net/Transport.h"

#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using support::Reply;
using support::TestServer;

// The two ways into the libcurl engine: perform() on the calling thread, and start() through the network
// thread with the outcome on a pool worker. Every limit holds either way.
enum class Engine { Waiting, Started };
// The tests loop over this array so that each check runs once per engine, Waiting first and then
// Started.
constexpr Engine kEngines[] = {Engine::Waiting, Engine::Started};

const char* nameOf(Engine engine) {
    return engine == Engine::Waiting ? "perform()" : "start()";
}

// A fresh CurlTransport is built for each call. For Started, the callback fulfils a promise and
// the caller blocks on its future, so both engines hand back a Result synchronously. The lambda
// may capture the promise by reference only because landed.get() does not return until the
// callback has run.
net::Result through(Engine engine, const net::Request& request) {
    net::CurlTransport transport;
    if (engine == Engine::Waiting) return transport.perform(request);
    std::promise<net::Result> outcome;
    auto landed = outcome.get_future();
    transport.start(request, [&outcome](net::Result result) { outcome.set_value(std::move(result)); });
    return landed.get();
}

// Sends a plain GET with the given silence time-out in seconds. The defaults are 10 seconds and
// the blocking engine.
net::Result get(const std::string& url, double timeout = 10.0, Engine engine = Engine::Waiting) {
    net::Request request;
    request.url = url;
    request.timeoutSeconds = timeout;
    return through(engine, request);
}

TEST(CurlTransport, DeliversStatusHeadersContentTypeAndBody) {
    TestServer server;
    server.reply("/kvt/appAction_querySeat.action",
                 Reply::json({{"status", 1}, {"data", nlohmann::json::array()}}).withHeader("X-Seat", "7"));

    for (const Engine engine : kEngines) {
        SCOPED_TRACE(nameOf(engine));
        // The query ends with a trailing '&', and the server's recorded target must keep it byte
        // for byte, so the transport must not normalise the URL.
        const auto result = get(server.url("kvt/appAction_querySeat.action?uid=u1&uk=K1&"), 10.0, engine);

        ASSERT_TRUE(result.ok()) << result.error->message;
        EXPECT_EQ(result.response->status, 200);
        // The server sent X-Seat, and the lookup succeeds in lower case, so header lookup ignores
        // case.
        EXPECT_EQ(result.response->header("x-seat"), "7");
        EXPECT_EQ(result.response->contentType, "application/json");
        EXPECT_EQ(result.response->mimeType(), "application/json");
        EXPECT_EQ(nlohmann::json::parse(result.body),
                  (nlohmann::json{{"status", 1}, {"data", nlohmann::json::array()}}));

        const auto seen = server.lastRequest();
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.target, "/kvt/appAction_querySeat.action?uid=u1&uk=K1&");
        // A bare GET must add no cookie, content type or cache-control header of its own.
        EXPECT_FALSE(seen.header("Cookie").has_value());
        EXPECT_FALSE(seen.header("Content-Type").has_value());
        EXPECT_FALSE(seen.header("Cache-Control").has_value());
    }
}

TEST(CurlTransport, HttpErrorStatusesArriveAsOrdinaryBodies) {
    const struct {
        int status;
        const char* contentType;
        const char* body;
    } cases[] = {
        {404, "text/html", "<html>not found</html>"},
        {500, "application/json", "{\"status\":0,\"msg\":\"服务器错误\"}"},
        {503, "text/plain", "busy"},
        {201, "application/json", "{}"},
    };
    TestServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Each round registers /x again, so the server answers with the current case's reply. The
        // 201 case checks that a non-200 success status also passes straight through.
        server.reply("/x", Reply::text(c.body, c.contentType, c.status));
        const auto result = get(server.url("x"));
        // A 4xx or 5xx status is still ok(); only failures at the transport level become errors.
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.response->status, c.status);
        EXPECT_EQ(result.response->mimeType(), c.contentType);
        EXPECT_EQ(result.body, c.body);
    }
}

TEST(CurlTransport, ReplyWithoutContentTypeHasNone) {
    TestServer server;
    // With an empty content-type argument, both contentType and mimeType() come back as empty
    // optionals, not as empty strings.
    server.reply("/bare", Reply::text("plain bytes", ""));
    const auto result = get(server.url("bare"));
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result.response->contentType.has_value());
    EXPECT_FALSE(result.response->mimeType().has_value());
    EXPECT_EQ(result.body, "plain bytes");
}

TEST(CurlTransport, MimeTypeDropsParametersAndCase) {
    TestServer server;
    server.reply("/t", Reply::text("{}", "Application/JSON; charset=UTF-8"));
    const auto result = get(server.url("t"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response->contentType, "Application/JSON; charset=UTF-8");
    // mimeType() lower-cases the value and cuts it at the ';', while contentType keeps the raw
    // header value unchanged.
    EXPECT_EQ(result.response->mimeType(), "application/json");
}

TEST(CurlTransport, FollowsRedirectsToTheFinalReply) {
    TestServer server;
    server.reply("/old", Reply::text("", "text/plain", 302).withHeader("Location", "/new"));
    server.reply("/new", Reply::text("moved here", "text/plain"));
    const auto result = get(server.url("old"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response->status, 200);
    EXPECT_EQ(result.body, "moved here");
    // response->url holds the final address after the redirect, not the one that was requested.
    EXPECT_EQ(result.response->url, server.url("new"));
}

TEST(CurlTransport, FailuresComeBackAsErrorsWithoutAResponse) {
    TestServer server;
    server.reply("/drop", Reply::dropped());
    TestServer closed;
    // The URL is taken before stop(), so its port was once valid, but nothing listens on it when
    // the request is made.
    const std::string closedUrl = closed.url("x");
    closed.stop();

    const struct {
        const char* what;
        std::string url;
        net::ErrorKind kind;
    } cases[] = {
        {"dropped connection", server.url("drop"), net::ErrorKind::ConnectionLost},
        {"nobody listening", closedUrl, net::ErrorKind::CannotConnect},
        {"a space in the address", server.url("a b"), net::ErrorKind::InvalidUrl},
        {"Chinese in the address", server.url("?q=会计"), net::ErrorKind::InvalidUrl},
        {"empty address", "", net::ErrorKind::InvalidUrl},
        {"another scheme", "ftp://127.0.0.1/x", net::ErrorKind::UnsupportedUrl},
        {"no scheme", "127.0.0.1/x", net::ErrorKind::UnsupportedUrl},
    };
    // Every case runs under both engines, so the dropped connection reaches the server twice, and
    // the total request count is checked only after both loops.
    for (const Engine engine : kEngines) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " through " + nameOf(engine));
            const auto result = get(c.url, 10.0, engine);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->kind, c.kind) << result.error->message;
            EXPECT_FALSE(result.response.has_value());
            EXPECT_TRUE(result.body.empty());
        }
    }
    // Only the dropped one reached a server, once per engine; refused addresses never leave the process.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST(CurlTransport, TimesOutWhenNoDataComesForTheTimeOut) {
    TestServer server;
    // held() keeps the reply back until releaseAll(), so the 0.3-second silence time-out is what
    // ends each request.
    server.reply("/slow", Reply::json({{"status", 1}}).held());
    for (const Engine engine : kEngines) {
        SCOPED_TRACE(nameOf(engine));
        const auto result = get(server.url("slow"), 0.3, engine);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->kind, net::ErrorKind::TimedOut) << result.error->message;
        EXPECT_FALSE(result.response.has_value());
    }
    server.releaseAll();
}

TEST(Transport, ObserverSeesEveryRequestBeforeItIsSent) {
    TestServer server;
    server.reply("/x", Reply::json(nlohmann::json::object()));
    std::vector<net::Request> seen;
    // The observer is process-wide state. It is therefore cleared before any assertion below, so
    // that a failing ASSERT cannot leave it installed for later tests. seen stores copies, so
    // changing origin to "image" after send() must not alter the first record.
    net::Transport::setObserver([&](const net::Request& request) { seen.push_back(request); });
    net::Request request;
    request.url = server.url("x?a=1");
    request.timeoutSeconds = 15;
    request.origin = "helper";
    // send() and begin() are the static blocking and callback entry points, and the observer must
    // see requests from both.
    const auto result = net::Transport::send(request);
    std::promise<net::Result> outcome;
    auto landed = outcome.get_future();
    request.origin = "image";
    net::Transport::begin(request, [&outcome](net::Result started) { outcome.set_value(std::move(started)); });
    const auto startedResult = landed.get();
    net::Transport::setObserver(nullptr);

    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(startedResult.ok());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].url, request.url);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].timeoutSeconds, 15);
    EXPECT_EQ(seen[0].origin, "helper");
    EXPECT_EQ(seen[1].origin, "image");
}

} // namespace

namespace {

// Shortens the transport's limits for one test and puts the previous ones back.
class LimitsScope {
public:
    // Saves the current limits before replacing them. The destructor puts them back, so a failing
    // assertion cannot leak shortened limits into later tests.
    explicit LimitsScope(const net::CurlTransport::Limits& limits) : m_saved(net::CurlTransport::limits()) {
        net::CurlTransport::setLimits(limits);
    }
    ~LimitsScope() { net::CurlTransport::setLimits(m_saved); }

private:
    net::CurlTransport::Limits m_saved;
};

} // namespace

TEST(CurlTransport, EveryRequestHasADeadlineAndABodyLimit) {
    const net::CurlTransport::Limits defaults;
    // 32u * 1024u * 1024u is 33554432 bytes, the default body cap.
    EXPECT_EQ(defaults.deadlineSeconds, 60.0);
    EXPECT_EQ(defaults.maxBodyBytes, 32u * 1024u * 1024u);
}

// Servers that never finish: a reply that trickles keeps the silence time-out from ever firing, so only the
// deadline ends it; one that sends without end, or declares a body past the limit, ends at the limit.
TEST(CurlTransport, EndlessRepliesEndAsErrors) {
    // This is an unterminated JSON prefix, so a trickled body built on it never forms a complete
    // document.
    const std::string head = R"({"status":1,"msg":")";
    struct Case {
        const char* name;
        Reply reply;
        net::CurlTransport::Limits limits;
        std::optional<net::ErrorKind> error; // absent: the reply arrives
    };
    // Limits are written as {deadlineSeconds, maxBodyBytes}. 32u << 20 is 32 MiB and 64u << 10 is
    // 65536 bytes. The last case sends exactly 65536 bytes and must succeed, so a body equal to
    // maxBodyBytes is allowed.
    const Case cases[] = {
        {"a byte now and then outlasts no silence time-out but the deadline",
         Reply::text(head).trickled(0.05),
         {0.5, 32u << 20},
         net::ErrorKind::TimedOut},
        {"headers, then nothing, before the deadline",
         Reply::text("").trickled(60.0),
         {0.3, 32u << 20},
         net::ErrorKind::TimedOut},
        {"a stream without length past the limit",
         Reply::text(head).trickled(0, 4096),
         {60.0, 64u << 10},
         net::ErrorKind::TooLarge},
        {"a declared length past the limit",
         Reply::text(std::string(100u << 10, 'x'), "text/plain"),
         {60.0, 64u << 10},
         net::ErrorKind::TooLarge},
        {"a body just at the limit",
         Reply::text(std::string(64u << 10, 'x'), "text/plain"),
         {60.0, 64u << 10},
         std::nullopt},
    };
    for (const Engine engine : kEngines) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " through " + nameOf(engine));
            // A new server is created for each case and each engine, so one case's endless reply
            // cannot linger into the next.
            TestServer server;
            server.reply("/endless", c.reply);
            LimitsScope scope(c.limits);

            // The silence time-out is far longer than the deadline: only the limits can end these.
            const auto result = get(server.url("endless"), 30.0, engine);

            if (!c.error) {
                ASSERT_TRUE(result.ok()) << result.error->message;
                // Only the at-the-limit case reaches this point, and its body length equals the
                // limit exactly.
                EXPECT_EQ(result.body.size(), c.limits.maxBodyBytes);
                continue;
            }
            ASSERT_FALSE(result.ok());
            EXPECT_FALSE(result.response.has_value());
            EXPECT_EQ(result.error->kind, *c.error) << result.error->message;
        }
    }
}

// A thread's requests go through one kept easy handle: nothing of one request (its method, its limits, its
// failure, its reply's headers) reaches the next, and each request still has a connection of its own.
TEST(CurlTransport, RequestsOnOneThreadShareNoStateAndNoConnection) {
    TestServer server;
    server.reply("/a", Reply::json({{"n", 1}}).withHeader("X-Once", "1"));
    server.reply("/big", Reply::text(std::string(4096, 'x'), "text/plain"));
    server.reply("/b", Reply::json({{"n", 2}}));

    net::Request deletion;
    deletion.url = server.url("a");
    deletion.method = "DELETE";
    // This temporary transport is separate from the one get() builds. The DELETE method and its
    // reply headers must still not carry over to the requests that follow on this thread.
    const auto deleted = net::CurlTransport().perform(deletion);
    ASSERT_TRUE(deleted.ok()) << deleted.error->message;
    EXPECT_EQ(deleted.response->header("X-Once"), "1");
    {
        // 1024 bytes is less than the 4096-byte body, so this request fails with TooLarge. The
        // limit is restored at the closing brace, before the next request.
        LimitsScope small({60.0, 1024});
        const auto tooLarge = get(server.url("big"));
        ASSERT_FALSE(tooLarge.ok());
        EXPECT_EQ(tooLarge.error->kind, net::ErrorKind::TooLarge) << tooLarge.error->message;
    }
    const auto plain = get(server.url("b"));
    ASSERT_TRUE(plain.ok()) << plain.error->message;
    EXPECT_EQ(plain.response->status, 200);
    EXPECT_EQ(nlohmann::json::parse(plain.body), (nlohmann::json{{"n", 2}}));
    // The earlier reply's X-Once header must not appear on this response.
    EXPECT_FALSE(plain.response->header("X-Once").has_value());

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "DELETE");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[2].method, "GET");
    // Three distinct client ports mean each request opened its own connection, even after a
    // successful request whose connection could have been reused.
    EXPECT_NE(seen[0].remotePort, seen[1].remotePort);
    EXPECT_NE(seen[1].remotePort, seen[2].remotePort);
    EXPECT_NE(seen[0].remotePort, seen[2].remotePort);
}

// The network thread's transfers share no connection either: each request opens its own, as perform() does.
TEST(CurlTransport, StartedRequestsShareNoConnection) {
    TestServer server;
    server.reply("/a", Reply::json({{"n", 1}}).withHeader("X-Once", "1"));
    server.reply("/b", Reply::json({{"n", 2}}));
    const auto first = get(server.url("a"), 10.0, Engine::Started);
    const auto second = get(server.url("b"), 10.0, Engine::Started);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.response->header("X-Once"), "1");
    EXPECT_FALSE(second.response->header("X-Once").has_value());
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    // Two different ports show that started transfers do not reuse a connection either.
    EXPECT_NE(seen[0].remotePort, seen[1].remotePort);
}
