#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Background = foundation::Background;
using foundation::RunLoop;

namespace {

constexpr double kPatience = 60.0;

// Work reaches the pool while an idle worker watches the queue, while all idle workers sleep, while every
// worker is busy, and from the workers themselves; each piece must run exactly once, off the main thread.
TEST(BackgroundPool, EveryPostRunsOnceWhateverItsWorkersAreDoing) {
    RunLoop::main().bindToCurrentThread();
    constexpr int kRounds = 60;
    constexpr int kMostPerRound = 5;
    std::array<std::atomic<int>, kRounds * kMostPerRound * 2> ran{};
    std::atomic<int> onMain{0};
    std::atomic<int> posted{0};
    auto piece = [&](int slot) {
        return [&, slot] {
            if (RunLoop::isMainThread()) ++onMain;
            ++ran[static_cast<std::size_t>(slot)];
        };
    };
    for (int round = 0; round < kRounds; ++round) {
        const int count = round % kMostPerRound + 1;
        for (int i = 0; i < count; ++i) {
            const int slot = (round * kMostPerRound + i) * 2;
            ++posted;
            // Every other piece hands a follow-up to the pool from its worker.
            Background::run([&, slot, follow = (i % 2 == 0)] {
                piece(slot)();
                if (follow) {
                    ++posted;
                    Background::run(piece(slot + 1));
                }
            });
        }
        // Some rounds let every worker go idle before the next; others post into a busy pool.
        if (round % 3 == 0) {
            ASSERT_TRUE(Background::settle(kPatience));
        }
    }
    ASSERT_TRUE(Background::settle(kPatience));

    int total = 0;
    for (const auto& count : ran) {
        EXPECT_LE(count.load(), 1);
        total += count.load();
    }
    EXPECT_EQ(total, posted.load()) << "each piece ran exactly once";
    EXPECT_EQ(onMain.load(), 0);
    EXPECT_EQ(Background::inFlight(), 0u);
}

// More blocked work than the pool's bound: the pool stops growing at its bound, the work beyond it waits in
// the queue, and once the blocked work is let go every piece still runs, each once.
TEST(BackgroundPool, WorkBeyondTheBoundWaitsForAFreeWorkerAndStillRuns) {
    RunLoop::main().bindToCurrentThread();
    ASSERT_TRUE(Background::settle(kPatience));
    constexpr std::size_t kPosted = Background::kMostWorkers + 6;
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<std::size_t> started{0};
    std::array<std::atomic<int>, kPosted> ran{};
    for (std::size_t i = 0; i < kPosted; ++i) {
        Background::run([&, i] {
            ++started;
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return open; });
            ++ran[i];
        });
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return started.load() >= Background::kMostWorkers; }, kPatience));
    EXPECT_EQ(started.load(), Background::kMostWorkers) << "no more work started than the pool has workers";
    EXPECT_LE(Background::workerCount(), Background::kMostWorkers);
    EXPECT_EQ(Background::inFlight(), kPosted);
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    ASSERT_TRUE(Background::settle(kPatience));
    for (std::size_t i = 0; i < kPosted; ++i) EXPECT_EQ(ran[i].load(), 1) << "piece " << i;
    EXPECT_LE(Background::workerCount(), Background::kMostWorkers);
}

} // namespace
