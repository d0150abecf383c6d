#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// The application's console: one line at a time to standard error, or to a log file once one is named.
// Lines from different threads never interleave within a line. What is written shows control characters as
// visible marks (terminalText); captures record the lines as logged.
class Console {
public:
    static constexpr std::uintmax_t kUnbounded = std::numeric_limits<std::uintmax_t>::max();

    static void log(const std::string& line);
    // From now on lines go to FILE, emptied first (or added at its end with append) and readable by its owner
    // only (the log names accounts and requests). FILE must be a regular file (or missing): it is opened without
    // waiting, so a FIFO, a device or a socket in its place is refused, never waited on. With keepBytes, a file
    // already past it is moved to FILE.1 first (replacing the one there) and a new one started, and so it is
    // whenever the lines written take it past keepBytes: the two files together stay bounded. False, and lines
    // stay where they went, when it cannot be opened; errno says why (EINVAL for what is no regular file).
    static bool logToFile(const std::filesystem::path& file, bool append = false, std::uintmax_t keepBytes = kUnbounded);
    // Back to standard error (closes a log file).
    static void logToStandardError();
    // Lines go nowhere (only captures see them); closes a log file.
    static void logNowhere();
};

// Records every console line written while it lives (from any thread), so that tests can check what the
// program logged. Captures nest; each one sees every line. With echo off (the default) captured lines are
// not printed, which keeps test output readable.
class ConsoleCapture {
public:
    explicit ConsoleCapture(bool echo = false);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<std::string> lines() const;
    // True when some captured line holds the fragment.
    bool contains(std::string_view fragment) const;
    void clear();

private:
    friend class Console;
    void record(const std::string& line);

    bool m_echo;
    std::vector<std::string> m_lines;  // guarded by the console's mutex
};

} // namespace foundation
