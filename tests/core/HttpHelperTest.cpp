/*
 * Tests HttpHelper's query building, its masking of addresses for the console, real requests
 * against a local TestServer, and its network-reachability checks. The HttpHelperTest fixture's
 * send() wraps one get() call with a shared completion record, then waits until background work
 * settles before reading it. TearDown releases every held reply, settles the background work and
 * restores the 15-second time-out, so no request from one case can complete into the next.
 * HttpHelperReachabilityTest resets the run loop, the reachability monitor and the HUD around each
 * case, and routes every presented message into a vector.
 */
#include "core/HttpHelper.h"
#include "kit/Hud.h"

#include "net/Reachability.h"
#include "support/TestServer.h"

#include "foundation/Console.h"
#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// An upper bound for waits on real sockets, generous for loaded machines and sanitizer builds; a passing
// test never reaches it.
constexpr double kPatience = 60.0;

using nlohmann::json;
using support::Reply;
using support::TestServer;

// nlohmann::json objects keep their keys sorted, so {uk, uid} goes out with uid first. Every pair
// ends in '&', and an empty or null object gives no text at all. Key and value are both
// percent-escaped byte by byte in UTF-8: a space becomes %20, '&' becomes %26 and '=' becomes %3D,
// so a value can never split the query.
TEST(HttpHelperQuery, WritesEachPairFollowedByAnAmpersand) {
    const struct {
        const char* what;
        json params;
        std::string expected;
    } cases[] = {
        {"two pairs in the object's order", {{"uk", "K1"}, {"uid", "u1"}}, "uid=u1&uk=K1&"},
        {"empty object", json::object(), ""},
        {"absent object", nullptr, ""},
        {"number as its digits", {{"page", 2}, {"price", 0.01}}, "page=2&price=0.01&"},
        {"null value left out", {{"a", "1"}, {"b", nullptr}}, "a=1&"},
        {"value that would split the query", {{"k", "a&b=c"}}, "k=a%26b%3Dc&"},
        {"text that would break the address", {{"key", "会计 学"}}, "key=%E4%BC%9A%E8%AE%A1%20%E5%AD%A6&"},
        {"key escaped too", {{"a b", "1"}}, "a%20b=1&"},
    };
    // SCOPED_TRACE puts the case's description into any failure message raised inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HttpHelper::parseParams(c.params), c.expected);
    }
}

TEST(HttpHelperQuery, LogMasksSecretValuesOnly) {
    // A long address (a long search text) is logged as its first 4 KB and its length, a secret past the cut
    // masked all the same, and no character cut in two.
    const std::string longText = "http://h/p?key=" + std::string(10000, 'a');
    // Adds the 6 bytes "&uk=K1", for 10022 bytes in all; the secret lies past byte 4096, so only
    // the cut keeps it out of the line.
    const std::string secretPastTheCut = longText + "&uk=K1";
    std::string wide = "http://h/";
    while (wide.size() < 5000)
        wide += "会";
    // Only the values of passwd, newpasswd and uk become "***", even when empty. Keys that merely
    // contain "uk", and a bare "uk" with no '=', stay as they are. An imageBase64 value is
    // replaced by the count of its escaped characters, here 26.
    const struct {
        std::string url;
        std::string expected;
    } cases[] = {
        {longText, longText.substr(0, 4096) + "… (10015 bytes)"},
        {secretPastTheCut, longText.substr(0, 4096) + "… (10022 bytes)"},
        {wide, wide.substr(0, 4095) + "… (" + std::to_string(wide.size()) + " bytes)"},
        {"http://h/kvt/appAction_getLogin.action?pt=2&passwd=abc&uid=u%40x&",
         "http://h/kvt/appAction_getLogin.action?pt=2&passwd=***&uid=u%40x&"},
        {"http://h/kvt/appAction_updatePassword.action?newpasswd=n1&passwd=p1&uid=u1&uk=K1&",
         "http://h/kvt/appAction_updatePassword.action?newpasswd=***&passwd=***&uid=u1&uk=***&"},
        {"http://h/kvt/appAction_querySeat.action?uid=u1&uk=K1&",
         "http://h/kvt/appAction_querySeat.action?uid=u1&uk=***&"},
        {"http://h/p?uka=1&xuk=2&uk", "http://h/p?uka=1&xuk=2&uk"},
        {"http://h/api/app2/init", "http://h/api/app2/init"},
        {"http://h/p?", "http://h/p?"},
        {"http://h/kvt/appAction_savePicture.action?imageBase64=%2F9j%2F4AAQ%0D%0AAB%3D%3D&uid=u1&uk=K1",
         "http://h/kvt/appAction_savePicture.action?imageBase64=(26 characters)&uid=u1&uk=***"},
        {"http://h/p?imageBase64=&uk=", "http://h/p?imageBase64=(0 characters)&uk=***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HttpHelper::maskedForLog(c.url), c.expected);
    }
}

// One request's completion, as the helper delivered it.
struct Completion {
    // Counts how often the completion ran, so a case can require exactly one call.
    int calls = 0;
    // Whether the last call ran on the main thread; every failure case expects it ran elsewhere.
    bool onMain = false;
    HttpHelper::Response response;
    std::optional<std::string> data;
    std::optional<net::Error> error;
};

class HttpHelperTest : public testing::Test {
protected:
    // Every case starts from the 15-second time-out that AddressKeepsItsShape checks on each
    // outgoing request.
    void SetUp() override { HttpHelper::setTimeout(15.0); }
    void TearDown() override {
        // Held replies are released first, so the settle below can end; otherwise it would wait
        // out the full patience.
        server.releaseAll();
        foundation::Background::settle(kPatience);
        // Restored because FailuresCompleteOnceWithAnErrorAndNoBody sets its own time-out per
        // case.
        HttpHelper::setTimeout(15.0);
    }

    // Sends one request and waits until its background work has ended.
    Completion send(const std::string& url, const json& params) {
        // Both live in shared_ptrs the callback holds, so a completion arriving after send() has
        // returned still writes to live memory.
        auto completion = std::make_shared<Completion>();
        auto mutex = std::make_shared<std::mutex>();
        HttpHelper::get(url, params,
                        [completion, mutex](const HttpHelper::Response& response,
                                            const std::optional<std::string>& data,
                                            const std::optional<net::Error>& error) {
                            // The callback runs on a background thread; the lock pairs with the
                            // one at the return, so the copy sees every field written.
                            std::lock_guard lock(*mutex);
                            ++completion->calls;
                            completion->onMain = foundation::RunLoop::isMainThread();
                            completion->response = response;
                            completion->data = data;
                            completion->error = error;
                        });
        // A settle that times out fails the case instead of hanging it, and send() still returns
        // whatever was recorded.
        EXPECT_TRUE(foundation::Background::settle(kPatience));
        std::lock_guard lock(*mutex);
        return *completion;
    }

    TestServer server;
    // Keeps the helper's address lines out of the test output.
    foundation::ConsoleCapture quiet;
};

// The helper appends parseParams' text to the address exactly as given, so a fixed "pt=2&" stays
// first, a pt among the parameters goes out a second time, and empty parameters leave the trailing
// "?".
TEST_F(HttpHelperTest, AddressKeepsItsShape) {
    server.reply("/kvt/appAction_getLogin.action", Reply::json({{"status", 1}}));
    server.reply("/api/app2/news", Reply::json({{"status", 1}}));
    const struct {
        const char* what;
        std::string address;
        json params;
        std::string sent;  // the composed address after the server's base
    } cases[] = {
        {"fixed pt=2& stays first", "kvt/appAction_getLogin.action?pt=2&", {{"uid", "u1"}, {"passwd", "p"}},
         "kvt/appAction_getLogin.action?pt=2&passwd=p&uid=u1&"},
        {"a duplicated pt goes out twice", "kvt/appAction_getLogin.action?pt=2&", {{"pt", 2}, {"uid", "u1"}},
         "kvt/appAction_getLogin.action?pt=2&pt=2&uid=u1&"},
        {"empty parameters leave the address ending in ?", "api/app2/news?", json::object(), "api/app2/news?"},
    };
    std::vector<net::Request> sent;
    // The observer sees each request the transport receives, with its address, method and
    // time-out; it captures the local vector by reference, which is why it is cleared at the end.
    net::Transport::setObserver([&](const net::Request& request) { sent.push_back(request); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        const auto completion = send(server.url(c.address), c.params);
        ASSERT_FALSE(completion.error.has_value());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].url, server.url(c.sent));
        EXPECT_EQ(sent[0].timeoutSeconds, 15.0);
        EXPECT_EQ(sent[0].method, "GET");
        // Checks the server's side as well: the target it received matches the composed address
        // after the base.
        const auto seen = server.lastRequest();
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.target, "/" + c.sent);
    }
    net::Transport::setObserver(nullptr);
}

// Each value goes through parseParams, across the socket and through the server's own decoding,
// and must come back unchanged: '+', '&', '#', '%', CR and LF all have to be escaped for that.
TEST_F(HttpHelperTest, EachValueArrivesDecodedExactlyAsSent) {
    server.reply("/api/app2/addfb", Reply::json({{"status", "1"}}));
    const std::vector<std::string> values{"a+b@x.com", "会计 学", "a&b=c", "x#y?z/", "100%", "AB+/=\r\n"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const auto completion = send(server.url("api/app2/addfb?"), {{"content", value}, {"uid", "u1"}});
        ASSERT_FALSE(completion.error.has_value()) << completion.error->message;
        const auto seen = server.lastRequest();
        const std::vector<std::pair<std::string, std::string>> expected{{"content", value}, {"uid", "u1"}};
        EXPECT_EQ(seen.pairs, expected) << seen.rawQuery;
    }
}

// The console gets exactly one line, with the three secrets masked, while the request itself
// carries their real values.
TEST_F(HttpHelperTest, ConsoleLineMasksSecretsButTheServerGetsThem) {
    server.reply("/kvt/appAction_updatePassword.action", Reply::json({{"status", 1}}));
    foundation::ConsoleCapture console;
    send(server.url("kvt/appAction_updatePassword.action?"),
         {{"uid", "u1"}, {"uk", "K1"}, {"passwd", "0cc175b9"}, {"newpasswd", "92eb5ffe"}});

    const std::string expected =
        server.url("kvt/appAction_updatePassword.action?") + "newpasswd=***&passwd=***&uid=u1&uk=***&";
    EXPECT_EQ(console.lines(), std::vector<std::string>{expected});
    EXPECT_FALSE(console.contains("0cc175b9"));
    EXPECT_FALSE(console.contains("92eb5ffe"));
    EXPECT_FALSE(console.contains("K1"));

    const auto seen = server.lastRequest();
    EXPECT_EQ(seen.param("passwd"), "0cc175b9");
    EXPECT_EQ(seen.param("newpasswd"), "92eb5ffe");
    EXPECT_EQ(seen.param("uk"), "K1");
}

// An HTTP error status is no transfer error: the response keeps status 500 and the body arrives as
// data.
TEST_F(HttpHelperTest, HttpErrorStatusArrivesAsABody) {
    server.reply("/kvt/appAction_querySeat.action", Reply::text("<html>500</html>", "text/html", 500));
    const auto completion = send(server.url("kvt/appAction_querySeat.action?"), {{"uid", "u1"}});
    EXPECT_EQ(completion.calls, 1);
    EXPECT_FALSE(completion.error.has_value());
    ASSERT_TRUE(completion.response.has_value());
    EXPECT_EQ(completion.response->status, 500);
    EXPECT_EQ(completion.data, "<html>500</html>");
}

// Each failure calls the completion once, off the main thread, with an error of the expected kind
// and with neither data nor response.
TEST_F(HttpHelperTest, FailuresCompleteOnceWithAnErrorAndNoBody) {
    server.reply("/drop", Reply::dropped());
    server.reply("/slow", Reply::json({{"status", 1}}).held());
    const struct {
        const char* what;
        std::string address;
        json params;
        net::ErrorKind kind;
        double timeout;
    } cases[] = {
        {"dropped connection", server.url("drop?"), json::object(), net::ErrorKind::ConnectionLost, 15},
        // A shortened time-out against a reply the server holds back.
        {"no reply within the time-out", server.url("slow?"), json::object(), net::ErrorKind::TimedOut, 0.3},
        {"address the strict parser refuses", server.url("a b?"), {{"k", "v"}}, net::ErrorKind::InvalidUrl, 15},
        {"nothing listening", "http://127.0.0.1:1/x?", json::object(), net::ErrorKind::CannotConnect, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 0.3 seconds against a reply the server never releases gives TimedOut; the other cases
        // keep 15 seconds.
        HttpHelper::setTimeout(c.timeout);
        const auto completion = send(c.address, c.params);
        EXPECT_EQ(completion.calls, 1);
        EXPECT_FALSE(completion.onMain);
        ASSERT_TRUE(completion.error.has_value());
        EXPECT_EQ(completion.error->kind, c.kind) << completion.error->message;
        EXPECT_FALSE(completion.data.has_value());
        EXPECT_FALSE(completion.response.has_value());
    }
}

// Requests called off on purpose (the person quits) reach no screen: their finish never runs, so no screen
// shows a network error, and nothing stays in flight. A request that already ended is not touched.
TEST_F(HttpHelperTest, RequestsCalledOffRunNoFinish) {
    server.reply("/held", Reply::json({{"status", 1}}).held());
    server.reply("/quick", Reply::json({{"status", 1}}));
    // One request completes before any cancellation, so the counts below start from a clean state.
    const auto ended = send(server.url("quick?"), json::object());
    ASSERT_EQ(ended.calls, 1);
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i)
        HttpHelper::get(server.url("held?"), {{"n", i}},
                        [&finished](const HttpHelper::Response&, const std::optional<std::string>&,
                                    const std::optional<net::Error>&) { ++finished; });
    // All three must reach the server and be held before anything is cancelled.
    ASSERT_TRUE(server.waitForHeld(3));
    // One called off on its own (a search a newer text supersedes): its transfer ends, the others stay out.
    auto search = std::make_shared<net::Cancellation>();
    // The fourth argument gives this request its own Cancellation token, apart from the three
    // above.
    HttpHelper::get(
        server.url("held?"), {{"n", 3}},
        [&finished](const HttpHelper::Response&, const std::optional<std::string>&, const std::optional<net::Error>&) {
            ++finished;
        },
        search);
    ASSERT_TRUE(server.waitForHeld(4));
    // Four transfers are outstanding: the three untokened ones and the tokened one.
    ASSERT_EQ(net::Transport::outstanding(), 4u);
    search->cancel();
    // runUntil keeps the main loop running while waiting for the cancelled transfer to end, which
    // leaves exactly the other three.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([] { return net::Transport::outstanding() == 3; }, kPatience));

    // cancelAll calls off the remaining three at once.
    net::Transport::cancelAll();

    EXPECT_TRUE(foundation::Background::settle(kPatience));
    // Neither way of calling off a request runs its finish, and no background work or transfer is
    // left behind.
    EXPECT_EQ(finished.load(), 0);
    EXPECT_EQ(foundation::Background::inFlight(), 0u);
    EXPECT_EQ(net::Transport::outstanding(), 0u);
}

// The requests wait on the network thread, not on workers, so their completions may share a worker.
TEST_F(HttpHelperTest, EachRequestCompletesOnceOnABackgroundThreadInAnyOrder) {
    // The handler echoes each request's n in its reply and holds that reply back, so the test
    // decides when each one finishes.
    server.handle("/api/app2/acts", [](const support::RecordedRequest& request) {
        return Reply::json({{"status", 1}, {"n", *request.param("n")}}).held();
    });
    struct Seen {
        std::string n;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Seen> seen;
    for (const char* n : {"0", "1", "2"}) {
        HttpHelper::get(server.url("api/app2/acts?"), {{"n", n}},
                        [&](const HttpHelper::Response&, const std::optional<std::string>& data,
                            const std::optional<net::Error>&) {
                            std::lock_guard lock(mutex);
                            // A body without n gives "?", so a missing reply shows up as a wrong
                            // value rather than a crash.
                            seen.push_back({json::parse(data.value_or("{}")).value("n", "?"),
                                            std::this_thread::get_id()});
                        });
    }
    ASSERT_TRUE(server.waitForHeld(3, kPatience));
    auto seenCount = [&] {
        std::lock_guard lock(mutex);
        return seen.size();
    };
    // Release in an order of the test's choosing; each completion follows its own reply.
    std::map<std::string, std::size_t> indexOf;
    // The server's indices follow arrival order, which need not match the order of sending, so
    // they are looked up by n.
    for (const auto& request : server.requests()) {
        indexOf[*request.param("n")] = request.index;
    }
    std::size_t released = 0;
    // Each release waits for its completion before the next, so seen must list 2, 0, 1 if
    // completions follow replies rather than sending order.
    for (const char* n : {"2", "0", "1"}) {
        ASSERT_TRUE(server.release(indexOf.at(n)));
        ++released;
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return seenCount() == released; }, kPatience));
    }
    ASSERT_TRUE(foundation::Background::settle(kPatience));

    ASSERT_EQ(seen.size(), 3u) << "each request completes exactly once";
    EXPECT_EQ(seen[0].n, "2");
    EXPECT_EQ(seen[1].n, "0");
    EXPECT_EQ(seen[2].n, "1");
    for (const auto& s : seen) EXPECT_NE(s.thread, std::this_thread::get_id()) << "never the main thread";
}

// The helper's requests are served by long-lived workers; these cases hold replies back to show that no
// request waits behind another and that completions may block.
TEST_F(HttpHelperTest, HeldRepliesHoldBackNoOtherRequest) {
    // More held replies than the pool keeps idle workers, so the pool has to grow to serve the last one.
    constexpr std::size_t kHeld = 12;
    // Every acts request is held; news answers at once and carries "fast" so its body can be
    // recognised.
    server.reply("/api/app2/acts", Reply::json({{"status", 1}}).held());
    server.reply("/api/app2/news", Reply::json({{"status", 1}, {"fast", true}}));
    std::atomic<int> slowDone{0};
    for (std::size_t i = 0; i < kHeld; ++i) {
        HttpHelper::get(server.url("api/app2/acts?"), {{"n", i}},
                        [&](const HttpHelper::Response&, const std::optional<std::string>&,
                            const std::optional<net::Error>&) { ++slowDone; });
    }
    // All twelve have to be waiting at the server before the fast request goes out.
    ASSERT_TRUE(server.waitForHeld(kHeld, kPatience));

    std::atomic<bool> fastDone{false};
    std::optional<std::string> fastBody;
    HttpHelper::get(server.url("api/app2/news?"), json::object(),
                    [&](const HttpHelper::Response&, const std::optional<std::string>& data,
                        const std::optional<net::Error>&) {
                        fastBody = data;
                        fastDone = true;
                    });
    // The fast request must complete while all twelve held ones are still waiting.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return fastDone.load(); }, kPatience));
    EXPECT_EQ(json::parse(fastBody.value_or("{}")).value("fast", false), true);
    EXPECT_EQ(server.held().size(), kHeld) << "every held reply still outstanding";
    EXPECT_EQ(slowDone.load(), 0);

    // Releasing them lets each held request complete exactly once.
    server.releaseAll();
    ASSERT_TRUE(foundation::Background::settle(kPatience));
    EXPECT_EQ(slowDone.load(), static_cast<int>(kHeld)) << "each held request completes once";
}

TEST_F(HttpHelperTest, CompletionsRunTogetherAndMayWaitOnTheMainQueue) {
    server.reply("/api/app2/acts", Reply::json({{"status", 1}}));
    // Each completion waits until the other one has started, then hands a note to the main thread and waits
    // for it there. Completions served one after the other would never see each other.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::vector<std::string> notes;
    std::atomic<int> sawBoth{0};
    auto finish = [&](const std::string& name) {
        return [&, name](const HttpHelper::Response&, const std::optional<std::string>&,
                         const std::optional<net::Error>&) {
            {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                if (changed.wait_for(lock, std::chrono::seconds(20), [&] { return started == 2; })) ++sawBoth;
            }
            // MainQueue::sync blocks the worker until the block has run on the main thread.
            foundation::MainQueue::sync([&, name] {
                EXPECT_TRUE(foundation::RunLoop::isMainThread());
                notes.push_back(name);
            });
        };
    };
    HttpHelper::get(server.url("api/app2/acts?"), {{"n", 1}}, finish("first"));
    HttpHelper::get(server.url("api/app2/acts?"), {{"n", 2}}, finish("second"));
    // Settle has to return with both main-thread blocks done, since notes must then hold both
    // names.
    ASSERT_TRUE(foundation::Background::settle(kPatience));
    EXPECT_EQ(sawBoth.load(), 2) << "the two completions overlapped";
    // The two notes may arrive in either order, so they are sorted before comparing.
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::string>{"first", "second"}));
}

TEST_F(HttpHelperTest, RequestsOneAfterAnotherReuseTheSameWorkers) {
    server.reply("/kvt/appAction_querySeat.action", Reply::json({{"status", 1}}));
    // A thread-local count of the requests a thread has completed: a thread started per request would
    // always report 1.
    constexpr int kRequests = 40;
    // The largest per-thread count seen over all requests; above 1 means some thread completed
    // more than one.
    int mostOnOneThread = 0;
    for (int i = 0; i < kRequests; ++i) {
        std::atomic<int> served{0};
        HttpHelper::get(server.url("kvt/appAction_querySeat.action?"), {{"uid", "u1"}},
                        [&](const HttpHelper::Response&, const std::optional<std::string>&,
                            const std::optional<net::Error>&) {
                            // thread_local gives each worker thread its own counter.
                            static thread_local int completedHere = 0;
                            served = ++completedHere;
                        });
        // Settling after each request makes them run strictly one after another.
        ASSERT_TRUE(foundation::Background::settle(kPatience));
        mostOnOneThread = std::max(mostOnOneThread, served.load());
    }
    // Fewer workers than requests, so threads were reused rather than started per request.
    ASSERT_LT(foundation::Background::workerCount(), static_cast<std::size_t>(kRequests));
    EXPECT_GT(mostOnOneThread, 1);
}

TEST_F(HttpHelperTest, TheReplyOfAnEndedServerStillCompletesOnce) {
    // Three requests are held by a server that is then destroyed while they wait.
    auto gone = std::make_unique<TestServer>();
    gone->reply("/api/app2/acts", Reply::json({{"status", 1}}).held());
    std::atomic<int> calls{0};
    for (int i = 0; i < 3; ++i) {
        HttpHelper::get(gone->url("api/app2/acts?"), {{"n", i}},
                        [&](const HttpHelper::Response&, const std::optional<std::string>&,
                            const std::optional<net::Error>&) { ++calls; });
    }
    ASSERT_TRUE(gone->waitForHeld(3, kPatience));
    gone.reset();
    ASSERT_TRUE(foundation::Background::settle(kPatience));
    // Each of the three still completes exactly once after its server ends.
    EXPECT_EQ(calls.load(), 3);
}

// The process may end while requests are on their way: a reply that arrives while the program is already
// ending hands its completion to a main queue that must still be there.
TEST(HttpHelperShutdown, ProcessEndsCleanlyWithRequestsInFlight) {
    // The threadsafe style re-runs the test binary for the child, which suits a process with
    // background threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            foundation::ConsoleCapture quiet;
            auto* server = new TestServer;  // outlives the exit, as a server in another process would
            server->reply("/api/app2/acts", Reply::json({{"status", 1}}).delayed(0.05));
            server->reply("/api/app2/news", Reply::json({{"status", 1}}).held());
            for (const char* path : {"api/app2/acts?", "api/app2/news?"}) {
                HttpHelper::get(server->url(path), json::object(),
                                [](const HttpHelper::Response&, const std::optional<std::string>&,
                                   const std::optional<net::Error>&) {
                                    // Each completion posts to both the main queue and the run
                                    // loop, which are then in use during exit.
                                    foundation::MainQueue::async([] {});
                                    foundation::RunLoop::main().post({});
                                });
            }
            server->waitForHeld(1, kPatience);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

class HttpHelperReachabilityTest : public testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main().reset();
        net::Reachability::shared().reset();
        kit::Hud::resetShared();
        // Messages are collected here instead of being shown, so a case can check what would have
        // appeared.
        HttpHelper::setPresenter([this](const std::string& message) { presented.push_back(message); });
    }
    void TearDown() override {
        HttpHelper::setPresenter(nullptr);
        kit::Hud::resetShared();
        net::Reachability::shared().reset();
    }
    std::vector<std::string> presented;
};

// Before the first report the status is Unknown: NetWorkIsOK says no and shows nothing, while
// isNetWorkReachable also says no and presents its message.
TEST_F(HttpHelperReachabilityTest, BeforeTheFirstReportBothTestsSayNo) {
    net::Reachability::shared().startMonitoring();
    EXPECT_FALSE(HttpHelper::NetWorkIsOK());
    EXPECT_TRUE(presented.empty()) << "the silent test shows nothing";
    EXPECT_FALSE(HttpHelper::isNetWorkReachable());
    EXPECT_EQ(presented, std::vector<std::string>{"没有网络"});
    EXPECT_EQ(net::Reachability::shared().status(), net::ReachabilityStatus::Unknown);
}

TEST_F(HttpHelperReachabilityTest, AnswersFollowTheReportedStatus) {
    const struct {
        net::ReachabilityStatus network;
        bool ok;
    } cases[] = {
        {net::ReachabilityStatus::ViaWiFi, true},
        {net::ReachabilityStatus::ViaMobile, true},
        {net::ReachabilityStatus::NotReachable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(net::toString(c.network));
        net::Reachability::shared().reset();
        presented.clear();
        // The status is set before monitoring starts, and runUntilIdle delivers that first report
        // before either check runs.
        net::Reachability::shared().setNetwork(c.network);
        net::Reachability::shared().startMonitoring();
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(HttpHelper::NetWorkIsOK(), c.ok);
        EXPECT_EQ(HttpHelper::isNetWorkReachable(), c.ok);
        // Only the unreachable case presents a message, and it is only the one from
        // isNetWorkReachable.
        EXPECT_EQ(presented.size(), c.ok ? 0u : 1u);
    }
}

// With no presenter, the message becomes an image entry in the shared HUD's history instead.
TEST_F(HttpHelperReachabilityTest, WithoutAPresenterTheMessageGoesToTheHud) {
    HttpHelper::setPresenter(nullptr);
    EXPECT_FALSE(HttpHelper::isNetWorkReachable());
    EXPECT_TRUE(presented.empty());
    const auto& history = kit::Hud::shared().history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.back().kind, kit::Hud::Kind::Image);
    EXPECT_EQ(history.back().text, "没有网络");
}

} // namespace
