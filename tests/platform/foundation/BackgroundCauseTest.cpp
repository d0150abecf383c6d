#include "foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Background = foundation::Background;
using Background::Cause;
using Background::CauseScope;
using Background::Lane;
using foundation::ManualClock;
using foundation::RunLoop;

namespace {

constexpr double kPatience = 30.0;

// Holds the work that waits on it until opened, and counts what came to wait.
class Gate {
public:
    void pass() {
        std::unique_lock lock(m_mutex);
        ++m_waited;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    int waited() {
        std::lock_guard lock(m_mutex);
        return m_waited;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waited = 0;
};

// Opens its gate when it goes, so that a failed check leaves no worker held.
struct Opens {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ~Opens() { gate->open(); }
};

class BackgroundCauseTest : public testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().reset();
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        ASSERT_TRUE(Background::settle(kPatience));
    }
    void TearDown() override {
        EXPECT_TRUE(Background::settle(kPatience));
        RunLoop::main().reset();
    }

    // Pumps the main loop until cause has nothing in flight; whether a wake-up (not the limit) ended the wait.
    static bool waitFor(const Cause& cause) {
        const auto endedByTime = RunLoop::main().waitsEndedByTime();
        const bool done = RunLoop::main().runUntilWoken([&] { return cause.inFlight() == 0; }, kPatience);
        return done && RunLoop::main().waitsEndedByTime() == endedByTime;
    }
};

// A transfer stand-in: counted from now (as a transfer is from its start), its completion run on the pool once
// the gate opens.
void transfer(const std::shared_ptr<Gate>& gate, std::function<void()> completion) {
    auto counted = std::make_shared<Background::Deferred>();
    std::thread([gate, counted, completion = std::move(completion)]() mutable {
        gate->pass();
        counted->finish(std::move(completion));
    }).detach();
}

// One link of a command's chain is still going while every link before it has ended: the command's cause
// counts it, and another command's cause and the work of no command do not; the cause's count ends when the
// last link does, with a wake-up of the main loop.
TEST_F(BackgroundCauseTest, EachLinkOfAChainCountsInTheCauseThatStartedIt) {
    using Gated = std::shared_ptr<Gate>;
    struct Case {
        const char* link;
        // Started on the main thread with the command's cause current; holds its last link on the gate.
        std::function<void(const Gated&)> start;
    };
    const Case cases[] = {
        {"work started from work",
         [](const Gated& g) { Background::run([g] { Background::run([g] { g->pass(); }); }); }},
        {"a request that the reply of another starts",
         [](const Gated& g) {
             Background::run([g] {
                 auto first = std::make_shared<Gate>();
                 first->open();
                 transfer(first, [g] { transfer(g, [] {}); });
             });
         }},
        {"work started by the main-thread task a reply posts",
         [](const Gated& g) {
             Background::run([g] { foundation::MainQueue::async([g] { Background::run([g] { g->pass(); }); }); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        Opens held;
        Opens others;
        const Cause command = Cause::make();
        const Cause other = Cause::make();
        {
            CauseScope scope(other);
            Background::run([g = others.gate] { g->pass(); });
        }
        Background::run([g = others.gate] { g->pass(); });
        {
            CauseScope scope(command);
            c.start(held.gate);
        }
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return held.gate->waited() == 1 && command.inFlight() == 1 && others.gate->waited() == 2; },
            kPatience))
            << command.inFlight();
        EXPECT_EQ(other.inFlight(), 1u);
        EXPECT_EQ(Background::inFlight(Lane::Work), 3u);
        held.gate->open();
        EXPECT_TRUE(waitFor(command)) << "woken by the last link's end, not by the limit";
        EXPECT_EQ(other.inFlight(), 1u);
        others.gate->open();
        ASSERT_TRUE(Background::settle(kPatience));
        EXPECT_EQ(other.inFlight(), 0u);
    }
}

// What runs for a cause sees it current: work on the pool, the main-thread task it posts (the main thread's
// own cause comes back after), and a timer scheduled meanwhile, which it does not count: nothing waits for
// timers. Picture work carries no cause, nor does what it starts: nothing waits for pictures.
TEST_F(BackgroundCauseTest, WorkTasksAndTimersRunWithTheirCauseAndPicturesWithNone) {
    const Cause command = Cause::make();
    Opens pictures;
    std::atomic<bool> workSaw{false};
    bool taskSaw = false;
    bool timerSaw = false;
    std::atomic<int> pictureCauses{0};
    {
        CauseScope scope(command);
        Background::run([&] {
            workSaw = Background::currentCause() == command;
            foundation::MainQueue::async([&] { taskSaw = Background::currentCause() == command; });
        });
        RunLoop::main().postAfter(5, [&] { timerSaw = Background::currentCause() == command; });
        Background::run(Lane::Pictures, [&] {
            pictureCauses += static_cast<bool>(Background::currentCause());
            Background::run([&] { pictureCauses += static_cast<bool>(Background::currentCause()); });
            foundation::MainQueue::async([&] { pictureCauses += static_cast<bool>(Background::currentCause()); });
            pictures.gate->pass();
        });
        EXPECT_TRUE(Background::currentCause() == command);
    }
    EXPECT_FALSE(Background::currentCause());
    ASSERT_TRUE(waitFor(command)) << "the held picture work is not the command's";
    EXPECT_TRUE(workSaw);
    EXPECT_TRUE(taskSaw);
    EXPECT_FALSE(Background::currentCause()) << "a task's cause is current only while it runs";
    EXPECT_EQ(RunLoop::main().pendingTimerCount(), 1u);
    RunLoop::main().advance(5);
    EXPECT_TRUE(timerSaw);
    EXPECT_FALSE(Background::currentCause());
    pictures.gate->open();
    ASSERT_TRUE(Background::settle(kPatience));
    EXPECT_EQ(pictureCauses.load(), 0);
}

// A transfer dropped unfinished and a task the loop drops unrun (a reset) end their counts in the cause.
TEST_F(BackgroundCauseTest, WhatIsDroppedUnfinishedStopsCounting) {
    const Cause command = Cause::make();
    {
        CauseScope scope(command);
        auto transfer = std::make_unique<Background::Deferred>();
        foundation::MainQueue::async([] { ADD_FAILURE() << "a dropped task ran"; });
        EXPECT_EQ(command.inFlight(), 2u);
        transfer.reset();
        EXPECT_EQ(command.inFlight(), 1u);
    }
    RunLoop::main().reset();
    EXPECT_EQ(command.inFlight(), 0u);
    EXPECT_EQ(Background::inFlight(), 0u);
}

} // namespace
