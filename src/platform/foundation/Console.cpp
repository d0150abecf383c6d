#include "foundation/Console.h"

#include "foundation/TerminalText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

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

// Where lines go besides the captures (guarded by the console's mutex): a log file, nowhere, or standard error.
struct LogTarget {
    std::FILE* file = nullptr;
    bool nowhere = false;
    std::filesystem::path path;
    std::uintmax_t keepBytes = Console::kUnbounded;
    // What the file holds: its size when opened, and every line written since.
    std::uintmax_t bytes = 0;
};

LogTarget& target() {
    static LogTarget log;
    return log;
}

// The log file opened for writing as every file is read: without waiting, and only when it is a regular file
// (or made afresh). Sets *size to what it holds. Nothing (errno says why) otherwise.
std::FILE* openLog(const std::filesystem::path& path, bool append, std::uintmax_t* size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) return nullptr;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    // An existing file keeps the mode it had; the log is the owner's alone whatever it was.
    ::fchmod(fd, 0600);
    std::FILE* opened = ::fdopen(fd, append ? "a" : "w");
    if (!opened) {
        ::close(fd);
        return nullptr;
    }
    *size = static_cast<std::uintmax_t>(info.st_size);
    return opened;
}

// Moves the log past its bound to FILE.1 (replacing the one there) and starts a new one. Lines go nowhere when the
// new one cannot be had.
void startAgainLocked(LogTarget& log) {
    std::fclose(log.file);
    log.file = nullptr;
    std::filesystem::path previous = log.path;
    previous += ".1";
    std::error_code error;
    std::filesystem::rename(log.path, previous, error);
    log.file = openLog(log.path, true, &log.bytes);
    log.nowhere = log.file == nullptr;
}

void closeLocked(LogTarget& log) {
    if (log.file) std::fclose(log.file);
    log = LogTarget{};
}

} // namespace

bool Console::logToFile(const std::filesystem::path& file, bool append, std::uintmax_t keepBytes) {
    std::uintmax_t size = 0;
    std::FILE* opened = openLog(file, append, &size);
    if (!opened) return false;
    std::lock_guard lock(consoleMutex());
    closeLocked(target());
    target() = LogTarget{opened, false, file, keepBytes, size};
    if (size > keepBytes) startAgainLocked(target());
    return true;
}

void Console::logToStandardError() {
    std::lock_guard lock(consoleMutex());
    closeLocked(target());
}

void Console::logNowhere() {
    std::lock_guard lock(consoleMutex());
    closeLocked(target());
    target().nowhere = true;
}

void Console::log(const std::string& line) {
    std::lock_guard lock(consoleMutex());
    bool print = captures().empty();
    for (ConsoleCapture* capture : captures()) {
        capture->record(line);
        print = print || capture->m_echo;
    }
    LogTarget& log = target();
    // A log past its bound goes aside before the next line, as it does at a start.
    if (print && log.file && log.bytes > log.keepBytes) startAgainLocked(log);
    if (print && !log.nowhere) {
        std::FILE* out = log.file ? log.file : stderr;
        // Lines name what servers sent (addresses, messages); read on a terminal, or with cat from the log
        // file, their control characters would act on the terminal.
        const std::string shown = terminalText(line);
        std::fwrite(shown.data(), 1, shown.size(), out);
        std::fputc('\n', out);
        std::fflush(out);
        if (log.file) log.bytes += shown.size() + 1;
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
