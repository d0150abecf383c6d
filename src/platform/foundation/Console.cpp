#include "foundation/Console.h"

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

} // namespace

void Console::log(const std::string& line) {
    std::lock_guard lock(consoleMutex());
    bool print = captures().empty();
    for (ConsoleCapture* capture : captures()) {
        capture->record(line);
        print = print || capture->m_echo;
    }
    if (print) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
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
