#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <thread>

namespace shell {

// A kill (SIGTERM), an interrupt (SIGINT) or a hang-up (SIGHUP) ends the session in order. The handler only notes the
// signal and writes a byte into a pipe; a watcher thread hands it to the main thread, which runs beforeEnd (writing
// what is not written yet) at its next turn of the run loop and then ends the process by the same signal, so that
// whoever started it sees how it ended. A signal that was ignored when the shell started stays ignored. One at a
// time; made and destroyed on the main thread.
//
// The end comes within kEndSeconds of the signal whatever the main thread is doing (blocked writing to an output
// nobody reads, in a long command): when it has not begun the end within kTakeSeconds, the watcher runs lastWrite
// itself (on a thread of its own, given what is left of kEndSeconds; it must be safe from any thread) and ends
// the process by the signal; when the main thread's beforeEnd is still running at kEndSeconds, the watcher ends
// the process there. Every file is written whole or not at all, so a write cut short leaves the one before.
class EndSignals {
public:
    static constexpr double kTakeSeconds = 1.0;
    static constexpr double kEndSeconds = 1.8;

    explicit EndSignals(std::function<void()> beforeEnd, std::function<void()> lastWrite = {});
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The signal that asked the process to end; 0 when none came.
    static int received();
    // On the main thread: when a signal came, runs beforeEnd and ends the process by that signal. Returns
    // (doing nothing) when none came; never returns once the watcher has taken the end.
    static void endIfAsked();

private:
    std::thread m_watcher;
    int m_stopIn = -1;
};

// A script file whose reading gives up (as at the end of the file) when the process is asked to end while
// it waits for the next line: a script read from a pipe or a terminal must not hold the end back.
class ScriptFile : public std::istream {
public:
    explicit ScriptFile(const std::string& path);
    ~ScriptFile() override;

private:
    std::unique_ptr<std::streambuf> m_buffer;
};

} // namespace shell
