#include "foundation/Console.h"

#include "foundation/TerminalText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace foundation {

namespace {

std::mutex& consoleMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<ConsoleCapture*>& captures() {
    static std::vector<ConsoleCapture*> active;
    return active;
}

// The log file while one is open (guarded by the console's mutex); standard error otherwise.
std::FILE*& logFile() {
    static std::FILE* file = nullptr;
    return file;
}

} // namespace

bool Console::logToFile(const std::filesystem::path& file, bool append) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) return false;
    // An existing file keeps the mode it had; the log is the owner's alone whatever it was.
    ::fchmod(fd, 0600);
    std::FILE* opened = ::fdopen(fd, append ? "a" : "w");
    if (!opened) {
        ::close(fd);
        return false;
    }
    std::lock_guard lock(consoleMutex());
    if (logFile()) std::fclose(logFile());
    logFile() = opened;
    return true;
}

void Console::logToStandardError() {
    std::lock_guard lock(consoleMutex());
    if (logFile()) std::fclose(logFile());
    logFile() = nullptr;
}

void Console::log(const std::string& line) {
    std::lock_guard lock(consoleMutex());
    bool print = captures().empty();
    for (ConsoleCapture* capture : captures()) {
        capture->record(line);
        print = print || capture->m_echo;
    }
    if (print) {
        std::FILE* out = logFile() ? logFile() : stderr;
        // Lines name what servers sent (addresses, messages); read on a terminal, or with cat from the log
        // file, their control characters would act on the terminal.
        const std::string shown = terminalText(line);
        std::fwrite(shown.data(), 1, shown.size(), out);
        std::fputc('\n', out);
        std::fflush(out);
    }
}

ConsoleCapture::ConsoleCapture(bool echo) : m_echo(echo) {
    std::lock_guard lock(consoleMutex());
    captures().push_back(this);
}

ConsoleCapture::~ConsoleCapture() {
    std::lock_guard lock(consoleMutex());
    auto& active = captures();
    active.erase(std::remove(active.begin(), active.end(), this), active.end());
}

std::vector<std::string> ConsoleCapture::lines() const {
    std::lock_guard lock(consoleMutex());
    return m_lines;
}

bool ConsoleCapture::contains(std::string_view fragment) const {
    std::lock_guard lock(consoleMutex());
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

void ConsoleCapture::clear() {
    std::lock_guard lock(consoleMutex());
    m_lines.clear();
}

void ConsoleCapture::record(const std::string& line) { m_lines.push_back(line); }

} // namespace foundation
