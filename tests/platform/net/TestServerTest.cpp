// The scripted server every screen test stands on: what it records and how it answers.
#include "support/TestServer.h"

#include "net/Transport.h"

#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// An upper bound for waits on real sockets, generous for loaded machines and sanitizer builds; a passing
// test never reaches it.
constexpr double kPatience = 60.0;

using support::Reply;
using support::TestServer;

// Uses a fresh CurlTransport rather than the shared engine, so the call blocks and returns its
// result on the calling thread, with a 10 s time-out.
net::Result get(const std::string& url) {
    net::Request request;
    request.url = url;
    request.timeoutSeconds = 10;
    return net::CurlTransport().perform(request);
}

TEST(TestServer, RecordsRawQueryAndDecodedPairsInOrder) {
    TestServer server;
    server.reply("/q", Reply::json(nlohmann::json::object()));
    // The query has a repeated key, percent-encoded bytes, '+' for a space, an encoded '&', a key
    // with no '=' and a trailing '&'.
    ASSERT_TRUE(get(server.url("q?pt=2&b=%E4%BC%9A+x&a=1%262&pt=2&flag&")).ok());

    const auto seen = server.lastRequest();
    EXPECT_EQ(seen.path, "/q");
    EXPECT_TRUE(seen.hasQuery);
    // The raw query is kept byte for byte, while the pairs are decoded and kept in order with
    // duplicates; the key with no '=' gets an empty value, and the empty segment after the
    // trailing '&' adds no pair.
    EXPECT_EQ(seen.rawQuery, "pt=2&b=%E4%BC%9A+x&a=1%262&pt=2&flag&");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"pt", "2"}, {"b", "会 x"}, {"a", "1&2"}, {"pt", "2"}, {"flag", ""}};
    EXPECT_EQ(seen.pairs, expected);
    // paramCount counts every occurrence of a key; param gives the decoded value, or nullopt when
    // the key is absent.
    EXPECT_EQ(seen.paramCount("pt"), 2u);
    EXPECT_EQ(seen.param("a"), "1&2");
    EXPECT_FALSE(seen.param("c").has_value());
}

TEST(TestServer, TellsAnEmptyQueryFromNone) {
    TestServer server;
    server.reply("/q", Reply::json(nlohmann::json::object()));
    ASSERT_TRUE(get(server.url("q?")).ok());
    ASSERT_TRUE(get(server.url("q")).ok());
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    // A bare '?' still counts as a query, only an empty one.
    EXPECT_TRUE(seen[0].hasQuery);
    EXPECT_EQ(seen[0].rawQuery, "");
    EXPECT_FALSE(seen[1].hasQuery);
}

TEST(TestServer, AnswersSequencesHandlersAndUnscriptedPaths) {
    TestServer server;
    // The sequence answers in order and keeps repeating its last reply once it runs out, as the
    // third /seq request shows.
    server.replySequence("/seq", {Reply::text("one", "text/plain"), Reply::text("two", "text/plain", 500)});
    // A handler builds each reply from the recorded request; when v is missing it answers "?".
    server.handle("/echo", [](const support::RecordedRequest& request) {
        return Reply::text(request.param("v").value_or("?"), "text/plain");
    });

    EXPECT_EQ(get(server.url("seq")).body, "one");
    const auto second = get(server.url("seq"));
    EXPECT_EQ(second.body, "two");
    EXPECT_EQ(second.response->status, 500);
    EXPECT_EQ(get(server.url("seq")).body, "two");
    EXPECT_EQ(get(server.url("echo?v=hello")).body, "hello");
    EXPECT_EQ(get(server.url("nowhere")).response->status, 404);

    // After unscript the path answers 404, yet requestsTo still counts every /seq request,
    // including the one made after the sequence ran out.
    server.unscript("/echo");
    EXPECT_EQ(get(server.url("echo?v=hello")).response->status, 404);
    EXPECT_EQ(server.requestsTo("/seq").size(), 3u);
}

TEST(TestServer, ReleasesHeldRepliesInAnyOrder) {
    TestServer server;
    server.handle("/held", [](const support::RecordedRequest& request) {
        return Reply::text(*request.param("n"), "text/plain").held();
    });

    std::mutex mutex;
    std::vector<std::string> arrived;
    std::vector<std::thread> clients;
    // Each client starts only once the one before it is held, so held index i matches n = i.
    for (const char* n : {"0", "1", "2"}) {
        clients.emplace_back([&, n] {
            const auto result = get(server.url(std::string("held?n=") + n));
            std::lock_guard lock(mutex);
            arrived.push_back(result.body);
        });
        // One at a time, so that request index i carries n = i.
        ASSERT_TRUE(server.waitForHeld(clients.size(), kPatience));
    }
    EXPECT_EQ(server.held(), (std::vector<std::size_t>{0, 1, 2}));

    auto arrivedCount = [&] {
        std::lock_guard lock(mutex);
        return arrived.size();
    };
    std::size_t released = 0;
    // The replies are released in the order 2, 0, 1, and after each release the test waits for
    // that many bodies, so the arrival order follows the release order.
    for (const std::size_t index : {2u, 0u, 1u}) {
        ASSERT_TRUE(server.release(index));
        ++released;
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return arrivedCount() == released; }, kPatience));
    }
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_EQ(arrived, (std::vector<std::string>{"2", "0", "1"}));
    // An index that has already been released cannot be released again.
    EXPECT_FALSE(server.release(0));
}

TEST(TestServer, StoppingLetsHeldRepliesGo) {
    auto server = std::make_unique<TestServer>();
    server->reply("/held", Reply::json(nlohmann::json::object()).held());
    std::thread client([url = server->url("held")] { get(url); });
    ASSERT_TRUE(server->waitForHeld(1, kPatience));
    // stop lets the held reply go, so the client's blocking get returns and join does not hang;
    // the test passes by finishing.
    server->stop();
    client.join();
    SUCCEED();
}

TEST(TestServer, ServesWhatTheScriptSays) {
    TestServer server;
    const struct {
        const char* what;
        Reply reply;
        int status;
        std::optional<std::string> contentType;
        std::string body;
    } cases[] = {
        {"json", Reply::json({{"status", 1}}), 200, "application/json", "{\"status\":1}"},
        {"html page", Reply::text("<html></html>"), 200, "text/html; charset=utf-8", "<html></html>"},
        {"no content type", Reply::text("x", ""), 200, std::nullopt, "x"},
        {"empty, no content type", Reply::text("", ""), 200, std::nullopt, ""},
        {"error status", Reply::text("oops", "text/plain", 500), 500, "text/plain", "oops"},
        {"delayed", Reply::json(nlohmann::json::object()).delayed(0.05), 200, "application/json", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the script for /s.
        server.reply("/s", c.reply);
        const auto result = get(server.url("s"));
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.response->status, c.status);
        EXPECT_EQ(result.response->contentType, c.contentType);
        EXPECT_EQ(result.body, c.body);
    }
}

} // namespace
