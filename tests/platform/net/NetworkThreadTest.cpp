// The network thread: transfers wait there, not on the workers of the background pool, and pictures keep to
// their own number of transfers at a time.
#include "foundation/RunLoop.h"
#include "net/Transport.h"

#include "support/SilentHost.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>

namespace {

using foundation::Background::Lane;
using support::Reply;
using support::SilentHost;
using support::TestServer;

constexpr std::size_t kPictures = 30;

// The threads of this process, as the kernel counts them.
std::size_t threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
    return 0;
}

// A news page's pictures from a host that has gone quiet, started by picture work as the image loader does.
// Each completion counts itself.
class StalledPictures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(foundation::Background::settle(30));
        std::promise<void> begun;
        foundation::Background::run(Lane::Pictures, [this, &begun] {
            for (std::size_t i = 0; i < kPictures; ++i) {
                net::Request request;
                request.url = silent.url("pic/" + std::to_string(i) + ".jpg");
                request.origin = "image";
                request.timeoutSeconds = 60;
                net::Transport::begin(request, [this](net::Result result) {
                    if (!result.ok()) ++failed;
                    ++landed;
                });
            }
            begun.set_value();
        });
        begun.get_future().wait();
        // The work that started them has ended: what the pictures' lane counts now is the transfers alone.
        ASSERT_TRUE(foundation::RunLoop::main().runUntilWoken(
            [] { return foundation::Background::inFlight(Lane::Pictures) == kPictures; }, 30));
        ASSERT_TRUE(silent.waitForAccepted(net::CurlTransport::kMostPictureTransfers));
    }

    // The host drops its connections: the open transfers fail, those still waiting are refused.
    void TearDown() override {
        silent.close();
        EXPECT_TRUE(foundation::Background::settle(30));
        EXPECT_EQ(landed.load(), kPictures);
        EXPECT_EQ(failed.load(), kPictures);
    }

    // An unrelated request (the news list), waited for on the main thread.
    net::Result unrelatedRequest() {
        server.reply("/api/app2/news", Reply::json({{"status", 1}, {"data", nlohmann::json::array()}}));
        std::promise<net::Result> outcome;
        auto reply = outcome.get_future();
        net::Request request;
        request.url = server.url("api/app2/news?page=1");
        request.origin = "helper";
        net::Transport::begin(request, [&outcome](net::Result result) { outcome.set_value(std::move(result)); });
        if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return net::Result{std::nullopt, {}, net::Error{net::ErrorKind::TimedOut, "no reply"}};
        return reply.get();
    }

    SilentHost silent;
    TestServer server;
    std::atomic<std::size_t> landed{0};
    std::atomic<std::size_t> failed{0};
};

// A request unrelated to the pictures goes out and comes back while every picture is still stalled, and at
// most six pictures are open at the silent host; the rest wait their turn on the network thread.
TEST_F(StalledPictures, NeitherHoldBackAnotherRequestNorPassTheirLimit) {
    const net::Result reply = unrelatedRequest();
    ASSERT_TRUE(reply.ok()) << reply.error->message;
    EXPECT_EQ(reply.response->status, 200);
    EXPECT_EQ(server.requestCount(), 1u);

    EXPECT_EQ(landed.load(), 0u);
    EXPECT_EQ(silent.accepted(), net::CurlTransport::kMostPictureTransfers);
    const auto load = net::CurlTransport::load();
    EXPECT_EQ(load.openPictures, net::CurlTransport::kMostPictureTransfers);
    EXPECT_EQ(load.waitingPictures, kPictures - net::CurlTransport::kMostPictureTransfers);
}

// The stalled transfers hold no worker: the pool can still run as many pieces of work at once as it has
// workers at most (each here waits until all have started), and the process stays far below 64 threads.
TEST_F(StalledPictures, HoldNoWorkerOfThePool) {
    std::mutex mutex;
    std::condition_variable allStarted;
    std::size_t started = 0;
    std::atomic<std::size_t> metTheOthers{0};
    for (std::size_t i = 0; i < foundation::Background::kMostWorkers; ++i) {
        foundation::Background::run(Lane::Work, [&] {
            std::unique_lock lock(mutex);
            ++started;
            allStarted.notify_all();
            if (allStarted.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return started == foundation::Background::kMostWorkers; }))
                ++metTheOthers;
        });
    }
    EXPECT_TRUE(foundation::Background::settleWork(30));
    EXPECT_EQ(metTheOthers.load(), foundation::Background::kMostWorkers);
    EXPECT_LT(threadCount(), 64u);
    EXPECT_EQ(landed.load(), 0u);
}

// Picture work is counted apart: the other work settles while the pictures are still out, and the pictures'
// own count holds every one of them.
TEST_F(StalledPictures, CountInTheirOwnLane) {
    EXPECT_EQ(foundation::Background::inFlight(Lane::Pictures), kPictures);
    EXPECT_TRUE(foundation::Background::settleWork(30));
    EXPECT_EQ(foundation::Background::inFlight(Lane::Work), 0u);
    EXPECT_GE(foundation::Background::inFlight(), kPictures);
}

// A process that ends with transfers on the network thread ends cleanly (the sanitizers check what is left).
TEST(NetworkThread, TheProcessEndsCleanlyWithTransfersInFlight) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SilentHost silent;
            TestServer server;
            server.reply("/held", Reply::json({{"status", 1}}).held());
            for (int i = 0; i < 10; ++i) {
                net::Request request;
                request.url = i % 2 == 0 ? silent.url("p.jpg") : server.url("held");
                request.origin = i % 2 == 0 ? "image" : "helper";
                net::Transport::begin(request, [](net::Result) {});
            }
            silent.waitForAccepted(5);
            server.waitForHeld(5);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
