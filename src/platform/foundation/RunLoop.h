#pragma once

#include "foundation/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <deque>

namespace foundation {

namespace Background {
class Cause;
struct CauseState;
} // namespace Background

// The main thread's run loop: posted tasks in FIFO order, delayed tasks and timers on the loop's clock.
// Posting is allowed from any thread; everything else is called on the main thread.
class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    static RunLoop& main();
    static bool isMainThread();

    // The thread that calls this becomes the main thread (the shell's main, the tests' main).
    void bindToCurrentThread();

    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;
    // Monotonic seconds and wall-clock seconds since 1970 of the loop's clock.
    double now() const;
    double wallNow() const;

    // A task posted while a cause is current (see Background::Cause) carries it: counted in it until it has run,
    // and current while it runs.
    void post(Task task);
    // Wakes a waiting runUntil() without posting anything (a background count that dropped). Safe from any
    // thread at any time, also after reset(): it leaves no task behind.
    void wake();
    TimerId postAfter(double delay, Task task);
    // A timer's firings run with the cause current when it was scheduled (not counted in it: nothing waits for
    // timers). A repeating timer fires at interval, 2 x interval, ... after it was scheduled, never drifting. One
    // that missed several firings (a loop that came back late, a long advance of the manual clock) fires once and
    // then at the next multiple of its interval after now, as the phone's run-loop timers do.
    TimerId scheduleTimer(double interval, bool repeats, Task task);
    void cancel(TimerId id);
    // A suspended timer does not fire; it resumes on its own grid.
    void setSuspended(TimerId id, bool suspended);
    bool hasTimer(TimerId id) const;

    // Runs the tasks posted so far and any posted while they run, and fires what is due now; never waits.
    void runUntilIdle();
    // Pumps the loop until done() holds or limitSeconds of real time pass, waiting for posts from other
    // threads. On the manual clock time does not move; on the real clock timers fire as they fall due.
    bool runUntil(const std::function<bool()>& done, double limitSeconds = 10.0);
    // The same for a done() that can only change when a task is posted, a timer is scheduled or wake() is
    // called: it sleeps until one of those happens (or a timer falls due) and never polls.
    bool runUntilWoken(const std::function<bool()>& done, double limitSeconds = 10.0);
    // Manual clock only: moves time forward by seconds, firing delayed tasks and timers in order of their
    // due times and running what they post before the next one. The work a firing starts elsewhere (a
    // request) has had no time to end, so the firings a repeating timer would have after its first one in
    // the same advance are missed ones: it fires once, at its first due time, and next after the advance.
    void advance(double seconds);
    // Runs until stop() (real clock: sleeps until the next post or due timer).
    void run();
    void stop();

    bool hasPendingTasks() const;
    // How many waits of runUntil()/runUntilWoken() ended at their time limit rather than by a post or a
    // wake-up. A settle() that ends one this way slept through the end of the work it waited for.
    std::uint64_t waitsEndedByTime() const;
    std::size_t pendingTimerCount() const;
    // Drops every task and timer (tests start each case from an empty loop).
    void reset();

private:
    struct Posted {
        Task task;
        // Holds the task's count in its cause until the task has run or is dropped.
        std::shared_ptr<Background::CauseState> cause;
    };
    struct Timer {
        Task task;
        std::shared_ptr<Background::CauseState> cause;
        double start = 0;
        double interval = 0;
        double due = 0;
        bool repeats = false;
        bool suspended = false;
    };

    bool pump(const std::function<bool()>& done, double limitSeconds, bool poll);
    bool runPostedTasks();
    // A repeating timer that fires is due next at its first grid point after nextAfter (at least upTo).
    bool fireOneDueTimer(double upTo, double nextAfter);
    double nextDue() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Posted> m_tasks;
    std::map<TimerId, Timer> m_timers;
    TimerId m_nextId = 1;
    std::shared_ptr<Clock> m_clock;
    std::thread::id m_thread;
    bool m_stopped = false;
    // Counts every post, scheduled timer and wake(): a wait that saw one value sleeps until it changes, so a
    // wake-up that comes between a check of done() and the wait is never lost.
    std::uint64_t m_wakes = 0;
    std::uint64_t m_waitsEndedByTime = 0;
};

// Hand work to the main thread. sync blocks the caller until the main thread has run the work; on the main
// thread it runs inline.
namespace MainQueue {
void async(RunLoop::Task task);
void sync(const RunLoop::Task& task);
} // namespace MainQueue

// Background work (the request helper's completions, the global concurrent queue): each call runs on a
// worker of a pool of long-lived threads. Work does not wait behind busy workers: with none idle the pool
// starts one more, up to kMostWorkers, so work that blocks (a held reply, a wait on the main queue) delays no
// other while fewer than that are busy. Beyond it, work waits in the queue for the first worker to come free
// (and then runs, every piece once), so a burst of work never takes the process past its threads and files.
// inFlight() counts what has not finished yet.
//
// Work belongs to a lane: pictures (their downloads and decoding) are counted apart from all other work, so
// that the console's screens can wait for what a command asked without waiting for the pictures it shows.
// Work started from work inherits its lane.
//
// Work may also have a cause (see Cause): what set it off, so that the console can wait for what one command
// started and for nothing else.
namespace Background {
inline constexpr std::size_t kMostWorkers = 24;
enum class Lane { Work, Pictures };
void run(std::function<void()> work);
void run(Lane lane, std::function<void()> work);
// The lane of the work the calling thread is running (Work outside the pool).
Lane currentLane();
std::size_t inFlight();
std::size_t inFlight(Lane lane);
// Counts picture work that has finished, so a screen shown before a picture landed can be shown again.
std::uint64_t picturesFinished();
// Threads the pool holds now, busy or idle.
std::size_t workerCount();
// Waits (pumping the main loop) until no background work is running and the main queue is empty.
bool settle(double limitSeconds = 10.0);
// The same, leaving pictures out: what a screen shown to a person waits for.
bool settleWork(double limitSeconds = 10.0);

// What a piece of work was started for: one console command. Made current on a thread with CauseScope, a cause
// is carried as the lane is: by work started while it is current (in the Work lane; picture work carries none,
// as nothing waits for pictures), by transfers (Deferred), by tasks posted to the main queue (whose run makes
// it current again) and by timers scheduled meanwhile. inFlight() counts the work, transfers and posted tasks
// of the cause that have not finished, so that a chain of them (a reply that starts another request, the main
// task a reply posts) keeps the count above zero until its last link is done. A default-made Cause is none.
class Cause {
public:
    Cause() = default;
    static Cause make();
    std::size_t inFlight() const;
    explicit operator bool() const { return m_state != nullptr; }
    bool operator==(const Cause& other) const { return m_state == other.m_state; }

private:
    friend Cause currentCause();
    friend class CauseScope;
    explicit Cause(std::shared_ptr<CauseState> state) : m_state(std::move(state)) {}
    std::shared_ptr<CauseState> m_state;
};

// The cause current on the calling thread (none outside any).
Cause currentCause();

// Makes a cause current on the calling thread for its lifetime; the one before comes back after.
class CauseScope {
public:
    explicit CauseScope(const Cause& cause);
    ~CauseScope();
    CauseScope(const CauseScope&) = delete;
    CauseScope& operator=(const CauseScope&) = delete;

private:
    CauseState* m_previous;
    std::shared_ptr<CauseState> m_cause;
};

// Work that starts now and ends on the pool later, waiting elsewhere meanwhile (a transfer on the network
// thread): it counts as in flight in the lane of the work that started it from its creation until the work
// handed to finish() has run, so settle() waits for it as for the work that used to block a worker. It carries
// the cause of the work that started it in the same way. Dropped unfinished, it stops counting.
class Deferred {
public:
    Deferred();
    // In the given lane rather than the caller's (a photo the main thread hands to the picture lane).
    explicit Deferred(Lane lane);
    ~Deferred();
    Deferred(Deferred&& other) noexcept;
    Deferred& operator=(Deferred&&) = delete;
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;
    Lane lane() const { return m_lane; }
    // Runs work on the pool in this lane; the count ends when it has run. Once only.
    void finish(std::function<void()> work);

private:
    Lane m_lane;
    bool m_counted = true;
    std::shared_ptr<CauseState> m_cause;
};
} // namespace Background

} // namespace foundation
