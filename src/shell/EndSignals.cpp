#include "shell/EndSignals.h"

#include "foundation/RunLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace shell {
namespace {

// A hang-up (the terminal closed) ends the session as a kill does: a person who closes the window right after
// seeing a change done must find it kept.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// What the handler touches: lock-free atomics and write(), so that it is safe whichever thread it interrupts.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_received{0};
std::atomic<int> g_noticeIn{-1};
// The notice pipe's reading end. Nothing ever reads it: once the handler has written its byte it stays
// readable, so that whoever polls it (the watcher, a script read) learns of the end however late it looks.
std::atomic<int> g_noticeOut{-1};

std::function<void()>* g_beforeEnd = nullptr;
std::function<void()>* g_lastWrite = nullptr;
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount] = {};

// Who carries the end out: nobody yet, the main thread (beforeEnd) or the watcher (lastWrite). Whoever takes it
// first; the other leaves the files alone.
enum Taker : int { kNobody, kMainThread, kWatcher };
std::atomic<int> g_taker{kNobody};

bool take(Taker taker) {
    int nobody = kNobody;
    return g_taker.compare_exchange_strong(nobody, taker);
}

extern "C" void noteEndSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    // Only the first signal counts: the process ends by it.
    if (g_received.compare_exchange_strong(none, signal)) {
        const char byte = 1;
        if (const int fd = g_noticeIn.load(); fd >= 0) (void)!::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

using Deadline = std::chrono::steady_clock::time_point;

// Waits until one of the descriptors can be read, at most until `deadline` (none: for ever); its index, or -1 when
// the time ran out or polling fails.
int firstReadable(std::initializer_list<int> fds, std::optional<Deadline> deadline = std::nullopt) {
    pollfd polled[2];
    nfds_t count = 0;
    for (int fd : fds)
        polled[count++] = {fd, POLLIN, 0};
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int ready = ::poll(polled, count, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        for (nfds_t i = 0; i < count; ++i)
            if (polled[i].revents != 0) return static_cast<int>(i);
    }
}

// Ends the process by `signal`, as its standard action would have: whoever started it sees how it ended.
[[noreturn]] void endBy(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // A runtime that holds signals back until the thread makes a call it watches (the thread sanitizer's) gets
    // that call here; the status stays the signal's.
    ::poll(nullptr, 0, 100);
    std::_Exit(128 + signal);
}

// Runs work on a thread of its own and waits for it until `deadline`: work held up (by a lock a blocked main
// thread holds) does not hold the end.
void runUntil(const std::function<void()>& work, Deadline deadline) {
    if (!work) return;
    struct Run {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    auto run = std::make_shared<Run>();
    std::thread([run, work] {
        work();
        std::lock_guard lock(run->mutex);
        run->done = true;
        run->ended.notify_all();
    }).detach();
    std::unique_lock lock(run->mutex);
    run->ended.wait_until(lock, deadline, [&] { return run->done; });
}

std::chrono::steady_clock::duration seconds(double count) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(count));
}

// Off the handler, on an ordinary thread: hands the end to the main thread's run loop, and ends the process
// itself when the main thread has not done so in time; stops when the stop pipe is closed (the main thread is
// ending the process on its own).
void watch(int noticeOut, int stopOut) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : kSignals)
        sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    if (firstReadable({noticeOut, stopOut}) == 0) {
        const Deadline signalled = std::chrono::steady_clock::now();
        foundation::RunLoop::main().post([] { EndSignals::endIfAsked(); });
        const Deadline taken = signalled + seconds(EndSignals::kTakeSeconds);
        const Deadline end = signalled + seconds(EndSignals::kEndSeconds);
        if (firstReadable({stopOut}, taken) == 0) {
            ::close(stopOut);
            return;
        }
        if (take(kWatcher)) {
            runUntil(g_lastWrite ? *g_lastWrite : std::function<void()>(), end);
        } else if (firstReadable({stopOut}, end) == 0) {
            ::close(stopOut);
            return;
        }
        endBy(g_received.load());
    }
    ::close(stopOut);
}

class SignalAwareFileBuffer : public std::streambuf {
public:
    explicit SignalAwareFileBuffer(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~SignalAwareFileBuffer() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        for (;;) {
            // A script read from a pipe or a terminal may wait long for its next line; the end does not, and
            // once it has come no further line is begun.
            if (firstReadable({g_noticeOut.load(), m_fd}) != 1) return traits_type::eof();
            const ssize_t got = ::read(m_fd, m_buffer, sizeof m_buffer);
            if (got > 0) {
                setg(m_buffer, m_buffer, m_buffer + got);
                return traits_type::to_int_type(*gptr());
            }
            if (got < 0 && errno == EINTR) continue;
            return traits_type::eof();
        }
    }

private:
    int m_fd;
    char m_buffer[4096];
};

} // namespace

EndSignals::EndSignals(std::function<void()> beforeEnd, std::function<void()> lastWrite) {
    if (g_beforeEnd) throw std::logic_error("EndSignals: one at a time");
    g_beforeEnd = new std::function<void()>(std::move(beforeEnd));
    g_lastWrite = new std::function<void()>(std::move(lastWrite));
    g_taker = kNobody;
    g_received = 0;
    int notice[2];
    int stop[2];
    if (::pipe2(notice, O_CLOEXEC | O_NONBLOCK) != 0) return; // the signals keep ending the process at once
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        ::close(notice[0]);
        ::close(notice[1]);
        return;
    }
    g_noticeIn = notice[1];
    g_noticeOut = notice[0];
    m_stopIn = stop[1];
    m_watcher = std::thread(watch, notice[0], stop[0]);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        g_installed[i] = false;
        if (::sigaction(kSignals[i], nullptr, &g_previous[i]) != 0) continue;
        // Ignored by whoever started the shell (a job in the background, nohup): it stays ignored.
        if (!(g_previous[i].sa_flags & SA_SIGINFO) && g_previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = noteEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        g_installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

EndSignals::~EndSignals() {
    for (std::size_t i = 0; i < kSignalCount; ++i)
        if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    if (m_stopIn >= 0) ::close(m_stopIn);
    if (m_watcher.joinable()) m_watcher.join();
    if (const int fd = g_noticeIn.exchange(-1); fd >= 0) ::close(fd);
    if (const int fd = g_noticeOut.exchange(-1); fd >= 0) ::close(fd);
    delete g_beforeEnd;
    g_beforeEnd = nullptr;
    delete g_lastWrite;
    g_lastWrite = nullptr;
}

int EndSignals::received() {
    return g_received.load();
}

void EndSignals::endIfAsked() {
    const int signal = g_received.load();
    if (signal == 0) return;
    if (!take(kMainThread)) {
        // Asked again while beforeEnd runs (a turn of the loop inside it): the end already under way goes on.
        if (g_taker.load() == kMainThread) return;
        // The watcher has taken the end and ends the process in a moment; nothing here may touch the files.
        for (;;)
            ::pause();
    }
    if (g_beforeEnd && *g_beforeEnd) (*g_beforeEnd)();
    endBy(signal);
}

ScriptFile::ScriptFile(const std::string& path) : std::istream(nullptr) {
    auto buffer = std::make_unique<SignalAwareFileBuffer>(path);
    const bool open = buffer->isOpen();
    m_buffer = std::move(buffer);
    rdbuf(m_buffer.get());
    if (!open) setstate(std::ios::failbit);
}

ScriptFile::~ScriptFile() = default;

} // namespace shell
