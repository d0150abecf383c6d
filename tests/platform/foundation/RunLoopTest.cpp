#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace Background = foundation::Background;
using foundation::ManualClock;
using foundation::RunLoop;
namespace MainQueue = foundation::MainQueue;

class RunLoopTest : public testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<ManualClock>();
        loop().reset();
        loop().setClock(clock);
    }
    void TearDown() override { loop().reset(); }
    static RunLoop& loop() { return RunLoop::main(); }
    std::shared_ptr<ManualClock> clock;
};

TEST_F(RunLoopTest, RepeatingTimerStaysOnItsGridWhateverTheSteps) {
    std::vector<double> firings;
    loop().scheduleTimer(900, true, [&] { firings.push_back(loop().now()); });
    loop().advance(899.5);
    EXPECT_TRUE(firings.empty());
    loop().advance(0.5);
    loop().advance(1000);  // passes 1800 on the way
    loop().advance(900);   // reaches 2700
    EXPECT_EQ(firings, (std::vector<double>{900, 1800, 2700}));
}

// A clock that is not the manual one but moves only when told: the loop finds its timers late, as a real
// loop does whose thread was held up, without the test waiting for real time.
class LateClock : public foundation::Clock {
public:
    double now() const override { return m_now; }
    double wallNow() const override { return m_now; }
    void moveTo(double t) { m_now = t; }

private:
    double m_now = 0;
};

// A repeating timer that missed many firings fires once, then on its own grid at the first point after now:
// whether the manual clock jumped far ahead or a loop on another clock came back late.
TEST_F(RunLoopTest, ARepeatingTimerThatMissedManyFiringsFiresOnceAndKeepsItsPhase) {
    struct Case {
        const char* name;
        bool manual;
    };
    for (const Case& c : {Case{"manual clock, one long advance", true}, Case{"a loop that comes back late", false}}) {
        SCOPED_TRACE(c.name);
        loop().reset();
        auto late = std::make_shared<LateClock>();
        auto manual = std::make_shared<ManualClock>();
        if (c.manual) loop().setClock(manual);
        else loop().setClock(late);
        auto moveBy = [&](double seconds) {
            if (c.manual) {
                loop().advance(seconds);
            } else {
                late->moveTo(late->now() + seconds);
                loop().runUntilIdle();
            }
        };
        moveBy(100);  // the timer's grid: 100 + k * 900
        std::vector<double> firings;
        loop().scheduleTimer(900, true, [&] { firings.push_back(loop().now()); });
        moveBy(9'000'000);  // 10,000 grid points pass
        ASSERT_EQ(firings.size(), 1u);
        EXPECT_DOUBLE_EQ(firings[0], c.manual ? 1000 : 9'000'100) << "the first due time, or when the loop got to it";
        moveBy(899);  // now 9,000,999: the next grid point after 9,000,100 is 9,001,000
        EXPECT_EQ(firings.size(), 1u);
        moveBy(1);
        ASSERT_EQ(firings.size(), 2u);
        EXPECT_DOUBLE_EQ(firings[1], 9'001'000);
        moveBy(900);
        EXPECT_EQ(firings.size(), 3u) << "on time again, one firing a period";
    }
}

TEST_F(RunLoopTest, AdvanceFiresDueWorkInOrderOfDueTimeAndRunsWhatItPosts) {
    std::vector<std::string> order;
    loop().postAfter(0.8, [&] { order.push_back("0.8"); });
    loop().postAfter(0.5, [&] {
        order.push_back("0.5");
        MainQueue::async([&] { order.push_back("posted by 0.5"); });
    });
    loop().postAfter(2.0, [&] { order.push_back("2.0"); });
    loop().advance(1.0);
    EXPECT_EQ(order, (std::vector<std::string>{"0.5", "posted by 0.5", "0.8"}));
    EXPECT_DOUBLE_EQ(loop().now(), 1.0);
    EXPECT_EQ(loop().pendingTimerCount(), 1u);
}

TEST_F(RunLoopTest, CancelledAndSuspendedTimersDoNotFire) {
    int fired = 0;
    auto cancelled = loop().postAfter(1, [&] { ++fired; });
    auto suspended = loop().scheduleTimer(10, true, [&] { ++fired; });
    loop().cancel(cancelled);
    loop().setSuspended(suspended, true);
    loop().advance(25);
    EXPECT_EQ(fired, 0);
    loop().setSuspended(suspended, false);
    loop().advance(5);  // next grid point: 30
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, SyncFromBackgroundWaitsForTheMainThreadAndRunsInlineOnIt) {
    bool inline_ran = false;
    MainQueue::sync([&] { inline_ran = RunLoop::isMainThread(); });
    EXPECT_TRUE(inline_ran);

    std::atomic<bool> sawMain{false};
    std::atomic<bool> after{false};
    Background::run([&] {
        EXPECT_FALSE(RunLoop::isMainThread());
        MainQueue::sync([&] { sawMain = RunLoop::isMainThread(); });
        after = true;
    });
    ASSERT_TRUE(Background::settle(5));
    EXPECT_TRUE(sawMain);
    EXPECT_TRUE(after);
}

TEST_F(RunLoopTest, WallClockFollowsTheManualClock) {
    clock->setWall(1000);
    loop().advance(5);
    EXPECT_DOUBLE_EQ(loop().wallNow(), 1005);
}

// settle() sleeps until a post or a wake-up and never polls: a finished work that woke the loop before its
// count dropped would let it sleep to its limit, which shows as a wait that ended by time. Many rounds, since
// that order loses the race only now and then. (The limit is far beyond any work here.)
TEST_F(RunLoopTest, SettleIsWokenByTheLastBackgroundWorkEndingAndNeverSleepsToItsLimit) {
    const auto endedByTime = loop().waitsEndedByTime();
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> ran{0};
        for (int i = 0; i <= round % 3; ++i) Background::run([&] { ++ran; });
        ASSERT_TRUE(Background::settle(10)) << "round " << round;
        ASSERT_EQ(loop().waitsEndedByTime(), endedByTime) << "round " << round;
        ASSERT_EQ(ran.load(), round % 3 + 1);
        ASSERT_EQ(Background::inFlight(), 0u);
    }
}

// A wait-until that only a wake() can end: woken from a background thread, it returns; the wake leaves no task.
TEST_F(RunLoopTest, WakeEndsAWaitWithoutLeavingATask) {
    std::atomic<bool> flag{false};
    Background::run([&] {
        flag = true;
        loop().wake();
    });
    const auto endedByTime = loop().waitsEndedByTime();
    ASSERT_TRUE(loop().runUntilWoken([&] { return flag.load(); }, 10));
    ASSERT_TRUE(Background::settle(10));
    EXPECT_EQ(loop().waitsEndedByTime(), endedByTime);
    EXPECT_FALSE(loop().hasPendingTasks());
}
