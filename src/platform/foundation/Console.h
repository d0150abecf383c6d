#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// The application's console: one line at a time to standard error, or to a log file once one is named.
// Lines from different threads never interleave within a line. What is written shows control characters as
// visible marks (terminalText); captures record the lines as logged.
class Console {
public:
    static void log(const std::string& line);
    // From now on lines go to FILE, emptied first (or added at its end with append) and readable by its owner
    // only (the log names accounts and requests). False, and lines stay where they went, when it cannot be
    // opened; errno says why.
    static bool logToFile(const std::filesystem::path& file, bool append = false);
    // Back to standard error (closes a log file).
    static void logToStandardError();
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
