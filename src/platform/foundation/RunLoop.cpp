#include "foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>
#include <utility>

namespace foundation {

namespace Background {

struct CauseState : std::enable_shared_from_this<CauseState> {
    std::atomic<std::size_t> inFlight{0};
};

namespace {

// The cause current on this thread: set by CauseScope, and while a piece of work or a main-thread task that
// carries one runs, whose owner keeps it alive meanwhile.
thread_local CauseState* t_cause = nullptr;

// The calling thread's cause, counted once more: for a piece of work, a transfer or a task that carries it.
std::shared_ptr<CauseState> countInCause() {
    if (t_cause == nullptr) return nullptr;
    t_cause->inFlight.fetch_add(1, std::memory_order_relaxed);
    return t_cause->shared_from_this();
}

// Ends one count of cause, then wakes the main loop (after the drop, as countOut() does).
void countOutCause(std::shared_ptr<CauseState>& cause) {
    if (!cause) return;
    cause->inFlight.fetch_sub(1, std::memory_order_acq_rel);
    cause.reset();
    RunLoop::main().wake();
}

// Makes a cause current for the life of the object.
class Current {
public:
    explicit Current(CauseState* cause) : m_previous(std::exchange(t_cause, cause)) {}
    ~Current() { t_cause = m_previous; }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

private:
    CauseState* m_previous;
};

} // namespace
} // namespace Background

RunLoop& RunLoop::main() {
    // Never destroyed: a background worker still finishing at process end may post to it.
    static RunLoop* loop = new RunLoop;
    return *loop;
}

bool RunLoop::isMainThread() {
    auto& loop = main();
    std::lock_guard lock(loop.m_mutex);
    return loop.m_thread == std::this_thread::get_id();
}

void RunLoop::bindToCurrentThread() {
    std::lock_guard lock(m_mutex);
    m_thread = std::this_thread::get_id();
    if (!m_clock) m_clock = std::make_shared<RealClock>();
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

std::shared_ptr<Clock> RunLoop::clock() const {
    std::lock_guard lock(m_mutex);
    return m_clock;
}

double RunLoop::now() const {
    auto c = clock();
    return c ? c->now() : RealClock().now();
}

double RunLoop::wallNow() const {
    auto c = clock();
    return c ? c->wallNow() : RealClock().wallNow();
}

void RunLoop::post(Task task) {
    Posted posted{std::move(task), Background::countInCause()};
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(posted));
        ++m_wakes;
    }
    m_wake.notify_all();
}

void RunLoop::wake() {
    {
        std::lock_guard lock(m_mutex);
        ++m_wakes;
    }
    m_wake.notify_all();
}

RunLoop::TimerId RunLoop::postAfter(double delay, Task task) { return scheduleTimer(delay, false, std::move(task)); }

RunLoop::TimerId RunLoop::scheduleTimer(double interval, bool repeats, Task task) {
    double start = now();
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        Timer t;
        t.task = std::move(task);
        t.cause = Background::t_cause ? Background::t_cause->shared_from_this() : nullptr;
        t.start = start;
        t.interval = std::max(0.0, interval);
        t.due = start + t.interval;
        t.repeats = repeats && t.interval > 0;
        m_timers.emplace(id, std::move(t));
        ++m_wakes;
    }
    m_wake.notify_all();
    return id;
}

void RunLoop::cancel(TimerId id) {
    std::lock_guard lock(m_mutex);
    m_timers.erase(id);
}

void RunLoop::setSuspended(TimerId id, bool suspended) {
    double current = now();
    std::lock_guard lock(m_mutex);
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    Timer& t = it->second;
    // Firings missed while suspended are dropped; a repeating timer picks up its grid again.
    if (t.suspended && !suspended && t.repeats && t.due <= current)
        t.due = t.start + (std::floor((current - t.start) / t.interval + 1e-9) + 1) * t.interval;
    t.suspended = suspended;
    ++m_wakes;
    m_wake.notify_all();
}

bool RunLoop::hasTimer(TimerId id) const {
    std::lock_guard lock(m_mutex);
    return m_timers.count(id) > 0;
}

bool RunLoop::hasPendingTasks() const {
    std::lock_guard lock(m_mutex);
    return !m_tasks.empty();
}

std::uint64_t RunLoop::waitsEndedByTime() const {
    std::lock_guard lock(m_mutex);
    return m_waitsEndedByTime;
}

std::size_t RunLoop::pendingTimerCount() const {
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

void RunLoop::reset() {
    std::deque<Posted> tasks;
    std::map<TimerId, Timer> timers;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
        timers.swap(m_timers);
        m_stopped = false;
    }
    // The dropped tasks are destroyed outside the lock: their captures may post again, and their causes' counts
    // end with a wake-up, which takes the lock.
    for (auto& posted : tasks)
        Background::countOutCause(posted.cause);
}

bool RunLoop::runPostedTasks() {
    bool ran = false;
    for (;;) {
        Posted posted;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) break;
            posted = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        ran = true;
        if (posted.task) {
            Background::Current current(posted.cause.get());
            posted.task();
            // As for work on the pool: what the task holds is released before its count ends.
            posted.task = nullptr;
        }
        Background::countOutCause(posted.cause);
    }
    return ran;
}

double RunLoop::nextDue() const {
    std::lock_guard lock(m_mutex);
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [id, t] : m_timers)
        if (!t.suspended && t.due < best) best = t.due;
    return best;
}

// Fires the earliest timer due at or before upTo (ties in order of scheduling).
bool RunLoop::fireOneDueTimer(double upTo, double nextAfter) {
    Task task;
    std::shared_ptr<Background::CauseState> cause;
    {
        std::lock_guard lock(m_mutex);
        auto best = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.suspended || it->second.due > upTo) continue;
            if (best == m_timers.end() || it->second.due < best->second.due) best = it;
        }
        if (best == m_timers.end()) return false;
        Timer& t = best->second;
        cause = t.cause;
        if (t.repeats) {
            task = t.task;
            // The next firing stays on the timer's own grid: start + k * interval; the grid points it missed
            // are dropped, not fired one after another.
            double k = std::floor((std::max({upTo, nextAfter, t.due}) - t.start) / t.interval + 1e-9) + 1;
            t.due = t.start + k * t.interval;
        } else {
            task = std::move(t.task);
            m_timers.erase(best);
        }
    }
    if (task) {
        Background::Current current(cause.get());
        task();
    }
    return true;
}

void RunLoop::runUntilIdle() {
    for (;;) {
        bool ran = runPostedTasks();
        auto c = clock();
        if (c && !c->isManual()) {
            const double now = c->now();
            ran = fireOneDueTimer(now, now) || ran;
        }
        if (!ran) break;
    }
}

bool RunLoop::runUntil(const std::function<bool()>& done, double limitSeconds) {
    return pump(done, limitSeconds, true);
}

bool RunLoop::runUntilWoken(const std::function<bool()>& done, double limitSeconds) {
    return pump(done, limitSeconds, false);
}

bool RunLoop::pump(const std::function<bool()>& done, double limitSeconds, bool poll) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point deadline =
        Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(limitSeconds));
    for (;;) {
        // Taken before done() is asked: whatever changes its answer afterwards also changes this count.
        std::uint64_t seen;
        {
            std::lock_guard lock(m_mutex);
            seen = m_wakes;
        }
        runUntilIdle();
        if (done()) return true;
        auto c = clock();
        Steady::time_point until = deadline;
        if (c && !c->isManual()) {
            double due = nextDue();
            if (std::isfinite(due)) {
                Steady::time_point wakeAt = Steady::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(std::max(0.0, due - c->now())));
                until = std::min(until, wakeAt);
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return done();
        // A done() on other state (a server's, a flag) is asked again after a short pause.
        if (poll) until = std::min(until, Steady::now() + std::chrono::milliseconds(20));
        std::unique_lock lock(m_mutex);
        if (!m_wake.wait_until(lock, until, [this, seen] { return !m_tasks.empty() || m_wakes != seen; }))
            ++m_waitsEndedByTime;
    }
}

void RunLoop::advance(double seconds) {
    auto c = std::dynamic_pointer_cast<ManualClock>(clock());
    if (!c) throw std::logic_error("RunLoop::advance needs the manual clock");
    double target = c->now() + std::max(0.0, seconds);
    runPostedTasks();
    for (;;) {
        double due = nextDue();
        if (!(due <= target)) break;
        c->moveTo(due);
        fireOneDueTimer(due, target);
        runPostedTasks();
    }
    c->moveTo(target);
    runPostedTasks();
}

void RunLoop::run() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = false;
    }
    for (;;) {
        runUntilIdle();
        std::unique_lock lock(m_mutex);
        if (m_stopped) break;
        if (!m_tasks.empty()) continue;
        lock.unlock();
        double due = nextDue();
        auto c = clock();
        lock.lock();
        if (std::isfinite(due) && c) {
            auto wait = std::chrono::duration<double>(std::max(0.0, due - c->now()));
            m_wake.wait_for(lock, wait, [this] { return !m_tasks.empty() || m_stopped; });
        } else {
            m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return !m_tasks.empty() || m_stopped; });
        }
        if (m_stopped) break;
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}

namespace MainQueue {

void async(RunLoop::Task task) { RunLoop::main().post(std::move(task)); }

void sync(const RunLoop::Task& task) {
    if (RunLoop::isMainThread()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    RunLoop::main().post([&task, &done] {
        task();
        done.set_value();
    });
    finished.wait();
}

} // namespace MainQueue

namespace Background {
namespace {

std::atomic<std::size_t> g_inFlight{0};
// Each lane apart besides the whole: a sum or a difference of two counts read one after the other could
// miss work that hands over to work of the other lane between the reads.
std::atomic<std::size_t> g_workInFlight{0};
std::atomic<std::size_t> g_picturesInFlight{0};
std::atomic<std::uint64_t> g_picturesFinished{0};

// Long-lived workers. Work does not queue behind busy workers: a post with no idle worker starts one more (up
// to kMostWorkers), so a request whose reply is held back delays no other. Idle workers stay for later work, asleep on the
// condition variable; workers beyond kIdleKept that stay asleep for kIdleSeconds end.
//
// Waking a sleeping worker costs the poster a futex call and the work the scheduler's wake-up latency (tens of
// microseconds in a virtual machine), which is a large part of a loopback request. So one idle worker at a
// time watches the queue for a short window before it sleeps, yielding its processor at every turn to any
// thread that wants it; a post that finds it watching hands the work over without any wake. The watcher
// marks every turn: when its mark is stale the scheduler has given its processor to another thread (a loaded
// machine), and a post wakes a sleeping worker as well, so work never waits for a watcher that is not
// running. The window adapts to the traffic: it doubles (up to kSpinLongest) each time work arrived while the
// worker watched and halves (down to kSpinShortest) each time none did, so sparse work costs little more than
// kSpinShortest of processor time per idle period, and no idle worker ever watches for longer than
// kSpinLongest.
class WorkerPool {
public:
    static WorkerPool& shared() {
        // Never destroyed: workers still blocked at process end must not meet a destroyed mutex.
        static WorkerPool* pool = new WorkerPool;
        return *pool;
    }

    void post(std::function<void()> work) {
        std::unique_lock lock(m_mutex);
        m_queue.push_back(std::move(work));
        m_queued.store(m_queue.size(), std::memory_order_release);
        const std::size_t waiting = m_queue.size();
        if (m_watching >= waiting && (m_sleeping == 0 || watcherRunning())) {
            // The watching worker takes it; it re-reads the queue under the lock before it ever sleeps.
            return;
        }
        if (m_watching + m_sleeping >= waiting) {
            lock.unlock();
            m_wake.notify_one();
            return;
        }
        // At the bound the work waits: every busy worker looks at the queue again when its work ends.
        if (m_workers >= kMostWorkers) return;
        ++m_workers;
        lock.unlock();
        std::thread([this] { serve(); }).detach();
    }

    std::size_t workers() const {
        std::lock_guard lock(m_mutex);
        return m_workers;
    }

private:
    using Steady = std::chrono::steady_clock;
    static constexpr std::size_t kIdleKept = 4;
    static constexpr auto kIdleSeconds = std::chrono::seconds(10);
    static constexpr auto kSpinShortest = std::chrono::microseconds(20);
    static constexpr auto kSpinLongest = std::chrono::microseconds(1000);
    // A watcher whose mark is older than this has lost its processor.
    static constexpr auto kStale = std::chrono::microseconds(20);

    static std::int64_t ticks() { return Steady::now().time_since_epoch().count(); }

    bool watcherRunning() const {
        return ticks() - m_watchMark.load(std::memory_order_relaxed) < Steady::duration(kStale).count();
    }

    void serve() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_queue.empty()) {
                if (!waitForWork(lock)) {
                    --m_workers;
                    return;
                }
                continue;
            }
            std::function<void()> work = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued.store(m_queue.size(), std::memory_order_release);
            lock.unlock();
            work();
            work = nullptr;
            lock.lock();
        }
    }

    // Called with the lock held and the queue empty; returns with the lock held. False when this worker
    // should end.
    bool waitForWork(std::unique_lock<std::mutex>& lock) {
        if (m_watching == 0) {
            ++m_watching;
            const auto window = m_spinWindow;
            const std::int64_t until = ticks() + window.count();
            m_watchMark.store(ticks(), std::memory_order_relaxed);
            lock.unlock();
            for (;;) {
                const std::int64_t now = ticks();
                m_watchMark.store(now, std::memory_order_relaxed);
                if (m_queued.load(std::memory_order_acquire) != 0 || now >= until) break;
                std::this_thread::yield();
            }
            lock.lock();
            --m_watching;
            const bool found = !m_queue.empty();
            m_spinWindow = found ? std::min<Steady::duration>(m_spinWindow * 2, kSpinLongest)
                                 : std::max<Steady::duration>(m_spinWindow / 2, kSpinShortest);
            if (found) return true;
        }
        ++m_sleeping;
        const bool woken = m_wake.wait_for(lock, kIdleSeconds, [this] { return !m_queue.empty(); });
        --m_sleeping;
        return woken || m_workers <= kIdleKept;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::atomic<std::size_t> m_queued{0};
    // When the watcher last turned its loop (steady clock ticks).
    std::atomic<std::int64_t> m_watchMark{0};
    // Idle workers: the one watching the queue (at most one) and those asleep on m_wake.
    std::size_t m_watching = 0;
    std::size_t m_sleeping = 0;
    std::size_t m_workers = 0;
    Steady::duration m_spinWindow = kSpinLongest;
};

} // namespace

namespace {

thread_local Lane t_lane = Lane::Work;

void countIn(Lane lane) {
    ++g_inFlight;
    ++(lane == Lane::Pictures ? g_picturesInFlight : g_workInFlight);
}

// Drop the count, then wake the main loop without posting: once settle() sees the count at zero this work
// leaves nothing in the loop, so the loop may be reset (the loop itself is never destroyed). The wake comes
// after the drop, so a settle() that saw the count above zero is woken to see it fall.
void countOut(Lane lane) {
    if (lane == Lane::Pictures) {
        ++g_picturesFinished;
        --g_picturesInFlight;
    } else {
        --g_workInFlight;
    }
    --g_inFlight;
    RunLoop::main().wake();
}

// Runs work already counted in lane and in cause.
void post(Lane lane, std::shared_ptr<CauseState> cause, std::function<void()> work) {
    WorkerPool::shared().post([lane, cause = std::move(cause), work = std::move(work)]() mutable {
        t_lane = lane;
        t_cause = cause.get();
        work();
        work = nullptr;
        t_lane = Lane::Work;
        t_cause = nullptr;
        // The cause's count ends first: the lane's wake-up below then also tells a wait on the cause.
        if (cause) cause->inFlight.fetch_sub(1, std::memory_order_acq_rel);
        cause.reset();
        countOut(lane);
    });
}

} // namespace

void run(std::function<void()> work) { run(t_lane, std::move(work)); }

void run(Lane lane, std::function<void()> work) {
    countIn(lane);
    post(lane, lane == Lane::Work ? countInCause() : nullptr, std::move(work));
}

Cause Cause::make() {
    return Cause(std::make_shared<CauseState>());
}

std::size_t Cause::inFlight() const {
    return m_state ? m_state->inFlight.load(std::memory_order_acquire) : 0;
}

Cause currentCause() {
    return Cause(t_cause ? t_cause->shared_from_this() : nullptr);
}

CauseScope::CauseScope(const Cause& cause)
    : m_previous(std::exchange(t_cause, cause.m_state.get())), m_cause(cause.m_state) {}

CauseScope::~CauseScope() {
    t_cause = m_previous;
}

Lane currentLane() { return t_lane; }

std::size_t inFlight() { return g_inFlight.load(); }

std::size_t inFlight(Lane lane) {
    return (lane == Lane::Pictures ? g_picturesInFlight : g_workInFlight).load();
}

std::uint64_t picturesFinished() { return g_picturesFinished.load(); }

std::size_t workerCount() { return WorkerPool::shared().workers(); }

bool settle(double limitSeconds) {
    // The count drops with a wake() and tasks arrive with a post(): no polling needed.
    return RunLoop::main().runUntilWoken(
        [] { return g_inFlight.load() == 0 && !RunLoop::main().hasPendingTasks(); }, limitSeconds);
}

bool settleWork(double limitSeconds) {
    return RunLoop::main().runUntilWoken(
        [] { return g_workInFlight.load() == 0 && !RunLoop::main().hasPendingTasks(); }, limitSeconds);
}

Deferred::Deferred() : Deferred(t_lane) {}

Deferred::Deferred(Lane lane) : m_lane(lane), m_cause(m_lane == Lane::Work ? countInCause() : nullptr) {
    countIn(m_lane);
}

Deferred::~Deferred() {
    if (!m_counted) return;
    if (m_cause) m_cause->inFlight.fetch_sub(1, std::memory_order_acq_rel);
    countOut(m_lane);
}

Deferred::Deferred(Deferred&& other) noexcept
    : m_lane(other.m_lane), m_counted(other.m_counted), m_cause(std::move(other.m_cause)) {
    other.m_counted = false;
}

void Deferred::finish(std::function<void()> work) {
    if (!m_counted) return;
    m_counted = false;
    post(m_lane, std::move(m_cause), std::move(work));
}

} // namespace Background

} // namespace foundation
