#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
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

} // namespace
