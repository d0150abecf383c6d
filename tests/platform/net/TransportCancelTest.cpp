// Calling requests off: wherever a request is when it is called off, its completion runs once, with
// ErrorKind::Cancelled, and nothing of it stays counted in flight or held on the network thread.
#include "foundation/RunLoop.h"
#include "net/Transport.h"

#include "support/SilentHost.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using foundation::Background::Lane;
using support::Reply;
using support::SilentHost;
using support::TestServer;

constexpr std::size_t kPictureTurns = net::CurlTransport::kMostPictureTransfers;

// What came back for each request started, in the order started; several completions for one request show
// as more than one entry under its number.
class Landings {
public:
    net::Transport::Completion completionFor(std::size_t number) {
        return [this, number](net::Result result) {
            std::lock_guard lock(m_mutex);
            m_results.emplace_back(number, std::move(result));
            m_landed.notify_all();
        };
    }
    // Waits (real time, at most 30 s) until the request's completion has run.
    bool waitFor(std::size_t number) const {
        std::unique_lock lock(m_mutex);
        return m_landed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::any_of(m_results.begin(), m_results.end(), [&](const auto& r) { return r.first == number; });
        });
    }
    bool landedTwice() const {
        std::lock_guard lock(m_mutex);
        std::set<std::size_t> seen;
        for (const auto& [n, result] : m_results)
            if (!seen.insert(n).second) return true;
        return false;
    }
    std::vector<net::Result> of(std::size_t number) const {
        std::lock_guard lock(m_mutex);
        std::vector<net::Result> out;
        for (const auto& [n, result] : m_results)
            if (n == number) out.push_back(result);
        return out;
    }
    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_results.size();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_landed;
    std::vector<std::pair<std::size_t, net::Result>> m_results;
};

class TransportCancel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(foundation::Background::settle(30)); }
    void TearDown() override {
        server.releaseAll();
        silent.close();
        EXPECT_TRUE(foundation::Background::settle(30));
        EXPECT_EQ(net::Transport::outstanding(), 0u);
        EXPECT_FALSE(landings.landedTwice()) << "every request ends once";
    }

    // Starts a request through the shared engine, as the application does; pictures as picture work.
    std::shared_ptr<net::Cancellation> start(std::size_t number, const std::string& url, Lane lane = Lane::Work) {
        auto cancellation = std::make_shared<net::Cancellation>();
        net::Request request;
        request.url = url;
        request.origin = lane == Lane::Pictures ? "image" : "helper";
        request.timeoutSeconds = 60;
        request.cancellation = cancellation;
        std::promise<void> begun;
        foundation::Background::run(lane, [&] {
            net::Transport::begin(request, landings.completionFor(number));
            begun.set_value();
        });
        begun.get_future().wait();
        return cancellation;
    }

    // Six pictures holding every picture turn on the silent host, numbered from firstNumber.
    std::vector<std::shared_ptr<net::Cancellation>> stallPictureTurns(std::size_t firstNumber) {
        std::vector<std::shared_ptr<net::Cancellation>> stalled;
        for (std::size_t i = 0; i < kPictureTurns; ++i)
            stalled.push_back(
                start(firstNumber + i, silent.url("stalled/" + std::to_string(i) + ".jpg"), Lane::Pictures));
        EXPECT_TRUE(silent.waitForAccepted(kPictureTurns));
        return stalled;
    }

    // The request ended exactly once, called off, and nothing of it is left in flight.
    void expectCancelledOnce(std::size_t number) {
        ASSERT_TRUE(landings.waitFor(number)) << "request " << number;
        const auto results = landings.of(number);
        ASSERT_EQ(results.size(), 1u) << "request " << number;
        ASSERT_FALSE(results[0].ok());
        EXPECT_EQ(results[0].error->kind, net::ErrorKind::Cancelled) << results[0].error->message;
        EXPECT_FALSE(results[0].response.has_value());
    }

    static bool waitForLoad(const std::function<bool(const net::CurlTransport::Load&)>& done) {
        return foundation::RunLoop::main().runUntil([&] { return done(net::CurlTransport::load()); }, 30);
    }

    TestServer server;
    SilentHost silent;
    Landings landings;
};

TEST_F(TransportCancel, CalledOffBeforeItIsSentItNeverLeavesTheProcess) {
    server.reply("/news", Reply::json({{"status", 1}}));
    auto cancellation = std::make_shared<net::Cancellation>();
    cancellation->cancel();
    net::Request request;
    request.url = server.url("news");
    request.cancellation = cancellation;
    net::Transport::begin(request, landings.completionFor(0));
    expectCancelledOnce(0);
    EXPECT_TRUE(foundation::Background::settle(30));
    EXPECT_EQ(foundation::Background::inFlight(), 0u);
    EXPECT_EQ(server.requestCount(), 0u);
}

// In flight, on a reply held back and on a host that never answers: the request ends at once, without waiting
// for its time-out, and its connection is closed.
TEST_F(TransportCancel, CalledOffInFlightItEndsAtOnceAndClosesItsConnection) {
    server.reply("/held", Reply::json({{"status", 1}}).held());
    auto held = start(0, server.url("held"));
    ASSERT_TRUE(server.waitForHeld(1));
    auto picture = start(1, silent.url("quiet.jpg"), Lane::Pictures);
    ASSERT_TRUE(silent.waitForAccepted(1));

    held->cancel();
    picture->cancel();

    expectCancelledOnce(0);
    expectCancelledOnce(1);
    EXPECT_TRUE(foundation::Background::settle(30)) << "the pictures' lane counts nothing of it either";
    EXPECT_EQ(foundation::Background::inFlight(), 0u);
    EXPECT_TRUE(silent.waitForClosedByClient(1));
    EXPECT_TRUE(waitForLoad([](const auto& load) { return load.open == 0; }));
}

// A picture waiting for its turn is dropped from the queue without ever connecting; a picture called off while
// open gives its turn to the next one waiting.
TEST_F(TransportCancel, PicturesCalledOffGiveUpTheirTurns) {
    auto stalled = stallPictureTurns(0);
    auto waitingFirst = start(10, silent.url("waiting/0.jpg"), Lane::Pictures);
    start(11, silent.url("waiting/1.jpg"), Lane::Pictures);
    ASSERT_TRUE(waitForLoad([](const auto& load) { return load.waitingPictures == 2; }));

    waitingFirst->cancel();
    expectCancelledOnce(10);
    ASSERT_TRUE(waitForLoad([](const auto& load) { return load.waitingPictures == 1; }));
    EXPECT_EQ(silent.accepted(), kPictureTurns) << "the cancelled picture never connected";

    stalled.front()->cancel();
    expectCancelledOnce(0);
    EXPECT_TRUE(silent.waitForAccepted(kPictureTurns + 1)) << "the next waiting picture took the free turn";
    EXPECT_TRUE(waitForLoad([](const auto& load) { return load.waitingPictures == 0 && load.openPictures == 6; }));
    EXPECT_TRUE(landings.of(11).empty()) << "still open on the silent host";
    EXPECT_TRUE(foundation::RunLoop::main().runUntilWoken(
        [] { return foundation::Background::inFlight(Lane::Pictures) == kPictureTurns; }, 30))
        << "only the six open pictures are counted";
}

// Called off after its completion ran, a request keeps the outcome it had: cancelling it does nothing.
TEST_F(TransportCancel, CalledOffAfterItEndedItKeepsItsOutcome) {
    server.reply("/news", Reply::json({{"status", 1}}));
    auto cancellation = start(0, server.url("news"));
    ASSERT_TRUE(foundation::Background::settle(30));
    cancellation->cancel();
    ASSERT_TRUE(foundation::Background::settle(30));
    const auto results = landings.of(0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok());
    EXPECT_EQ(results[0].response->status, 200);
}

// The person quits: every request still out ends, wherever it is: held replies, open and waiting pictures, and
// a blocking send() on a thread of its own. Requests that ended before are left as they were.
TEST_F(TransportCancel, CancelAllEndsEveryRequestStillOut) {
    server.reply("/done", Reply::json({{"status", 1}}));
    server.reply("/held", Reply::json({{"status", 1}}).held());
    start(0, server.url("done"));
    ASSERT_TRUE(foundation::Background::settle(30));
    start(1, server.url("held"));
    start(2, server.url("held"));
    stallPictureTurns(10);
    start(20, silent.url("waiting.jpg"), Lane::Pictures);
    ASSERT_TRUE(server.waitForHeld(2));
    auto sent = std::async(std::launch::async, [&] {
        net::Request request;
        request.url = server.url("held");
        return net::Transport::send(request);
    });
    ASSERT_TRUE(server.waitForHeld(3));
    ASSERT_TRUE(waitForLoad([](const auto& load) { return load.waitingPictures == 1; }));
    ASSERT_EQ(net::Transport::outstanding(), 3 + kPictureTurns + 1);

    net::Transport::cancelAll();

    for (std::size_t number : {std::size_t{1}, std::size_t{2}, std::size_t{20}})
        expectCancelledOnce(number);
    for (std::size_t i = 0; i < kPictureTurns; ++i)
        expectCancelledOnce(10 + i);
    const net::Result blocking = sent.get();
    ASSERT_FALSE(blocking.ok());
    EXPECT_EQ(blocking.error->kind, net::ErrorKind::Cancelled);
    ASSERT_EQ(landings.of(0).size(), 1u);
    EXPECT_TRUE(landings.of(0)[0].ok());
    EXPECT_TRUE(foundation::Background::settle(30));
    EXPECT_EQ(foundation::Background::inFlight(), 0u);
    EXPECT_EQ(net::Transport::outstanding(), 0u);
    EXPECT_TRUE(silent.waitForClosedByClient(kPictureTurns));
    EXPECT_EQ(silent.accepted(), kPictureTurns) << "the waiting picture never connected";
}

// An engine put in for a test may leave cancellation alone; what begin() hands back is still the cancel,
// however the engine ends the request.
class HoldingEngine : public net::Transport {
public:
    net::Result perform(const net::Request&) override { return {}; }
    void start(const net::Request&, Completion completion) override {
        std::lock_guard lock(m_mutex);
        m_held.push_back(std::move(completion));
    }
    // Answers every held request with a plain 200 on the pool.
    void answerAll() {
        std::vector<Completion> held;
        {
            std::lock_guard lock(m_mutex);
            held.swap(m_held);
        }
        for (auto& completion : held)
            foundation::Background::run([completion = std::move(completion)] {
                net::Result result;
                result.response = net::Response{};
                result.response->status = 200;
                completion(std::move(result));
            });
    }

private:
    std::mutex m_mutex;
    std::vector<Completion> m_held;
};

TEST_F(TransportCancel, AnEngineThatIgnoresCancellationStillEndsTheRequestAsCancelled) {
    auto engine = std::make_shared<HoldingEngine>();
    auto saved = net::Transport::shared();
    net::Transport::setShared(engine);
    auto cancelled = start(0, "http://127.0.0.1:9/cancelled");
    start(1, "http://127.0.0.1:9/kept");
    cancelled->cancel();
    engine->answerAll();
    ASSERT_TRUE(foundation::Background::settle(30));
    net::Transport::setShared(saved);

    expectCancelledOnce(0);
    const auto kept = landings.of(1);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].ok());
}

} // namespace
