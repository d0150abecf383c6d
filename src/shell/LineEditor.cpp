#include "shell/LineEditor.h"

#include "foundation/RunLoop.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

// readline's headers use FILE without including <stdio.h> themselves.
#include <cstdio>

#include <readline/history.h>
#include <readline/readline.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace shell {
namespace {

// The editor installed now: readline is one per process, and its line handler is a plain function.
LineEditor* g_editor = nullptr;

bool utf8Locale() {
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The write end of the installed editor's continue pipe, for the signal handler.
volatile sig_atomic_t g_continuedFd = -1;
struct sigaction g_previousContinue {};

void continued(int) {
    const int saved = errno;
    const int fd = g_continuedFd;
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

// Whether fd can be read without waiting (a hang-up or an error counts: reading it meets the end).
bool readable(int fd) {
    pollfd polled{fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&polled, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready > 0 && polled.revents != 0;
}

} // namespace

bool LineEditor::prepare() {
    if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return false;
    // The environment's own, when it is UTF-8; otherwise the one every C library of this system has.
    if (!std::setlocale(LC_CTYPE, "") || !utf8Locale()) {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (std::setlocale(LC_CTYPE, name) && utf8Locale()) break;
    }
    return true;
}

LineEditor::LineEditor(std::FILE* input, std::FILE* output, std::filesystem::path historyFile)
    : m_input(::fileno(input)), m_output(output), m_historyFile(std::move(historyFile)) {
    if (g_editor) throw std::logic_error("LineEditor: one at a time");
    g_editor = this;
    rl_readline_name = "qirv";
    rl_instream = input;
    rl_outstream = output;
    // The session's own handlers end it on an interrupt, a kill or a hang-up; readline keeps out of them, and
    // leaves the environment alone (other threads read it).
    rl_catch_signals = 0;
    rl_catch_sigwinch = 0;
    rl_change_environment = 0;
    rl_initialize();
    // Pasted lines are carried out one by one, as typed lines are, rather than gathered into one line.
    rl_variable_bind("enable-bracketed-paste", "off");

    using_history();
    stifle_history(kHistoryLines);
    const std::string file = m_historyFile.string();
    if (read_history(file.c_str()) == 0) {
        history_truncate_file(file.c_str(), kHistoryLines);
        std::error_code ignored;
        std::filesystem::permissions(m_historyFile,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
    }

    rl_callback_handler_install("", lineEntered);
    m_installed = true;

    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        remove();
        g_editor = nullptr;
        throw std::system_error(errno, std::generic_category(), "LineEditor: pipe");
    }
    m_stopIn = stop[1];
    m_stopOut = stop[0];
    int continuedPipe[2];
    if (::pipe2(continuedPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_continuedOut = continuedPipe[0];
        m_continuedIn = continuedPipe[1];
        g_continuedFd = m_continuedIn;
        struct sigaction action {};
        action.sa_handler = continued;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGCONT, &action, &g_previousContinue);
    }
    m_watcher = std::thread([this] { watch(); });
}

LineEditor::~LineEditor() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_taken.notify_all();
    ::close(m_stopIn);
    m_watcher.join();
    ::close(m_stopOut);
    if (m_continuedIn >= 0) {
        ::sigaction(SIGCONT, &g_previousContinue, nullptr);
        g_continuedFd = -1;
        ::close(m_continuedIn);
        ::close(m_continuedOut);
    }
    remove();
    if (m_appendedSinceTrim > 0) history_truncate_file(m_historyFile.string().c_str(), kHistoryLines);
    clear_history();
    g_editor = nullptr;
}

void LineEditor::releaseTerminal() {
    if (!g_editor || !g_editor->m_installed) return;
    g_editor->remove();
    // The shell's own prompt comes on a line of its own.
    std::fputc('\n', g_editor->m_output);
    std::fflush(g_editor->m_output);
}

void LineEditor::remove() {
    if (!m_installed) return;
    m_installed = false;
    // Gives the terminal back the modes it had before the editor.
    rl_callback_handler_remove();
}

void LineEditor::watch() {
    for (;;) {
        pollfd polled[3] = {{m_input, POLLIN, 0}, {m_stopOut, POLLIN, 0}, {m_continuedOut, POLLIN, 0}};
        const int ready = ::poll(polled, m_continuedOut >= 0 ? 3 : 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || polled[1].revents != 0) return;
        if (m_continuedOut >= 0 && polled[2].revents != 0) {
            char drained[64];
            while (::read(m_continuedOut, drained, sizeof drained) > 0) {
            }
            m_continued = true;
        }
        std::unique_lock lock(m_mutex);
        m_inputWaiting = true;
        foundation::RunLoop::main().wake();
        // The terminal stays readable until the main thread has read it.
        m_taken.wait(lock, [this] { return m_stopping || !m_inputWaiting; });
        if (m_stopping) return;
    }
}

void LineEditor::lineEntered(char* line) {
    LineEditor* editor = g_editor;
    if (!line) {
        editor->m_ended = true;
        editor->remove();
        std::fputc('\n', editor->m_output);
        std::fflush(editor->m_output);
        return;
    }
    editor->m_lines.emplace_back(line);
    std::free(line);
    // Up starts again from the newest line.
    using_history();
    // The prompt comes back once the line's command is done.
    rl_set_prompt("");
    editor->m_promptShown = false;
}

void LineEditor::readAvailable() {
    // The window may have changed its width since the last key.
    if (m_installed) rl_reset_screen_size();
    if (m_continued.exchange(false) && m_installed) {
        // Back from a stop: the modes the editor set were replaced by the shell's while it was stopped. It
        // takes the terminal's modes of now as those to give back, sets its own and shows the line again on the
        // line the cursor is on.
        rl_deprep_terminal();
        rl_prep_terminal(1);
        redraw({});
    }
    while (m_installed && m_lines.empty() && readable(m_input))
        rl_callback_read_char();
    // At the end the watcher is not needed again.
    if (m_ended) return;
    {
        std::lock_guard lock(m_mutex);
        m_inputWaiting = false;
    }
    m_taken.notify_all();
}

std::optional<std::string> LineEditor::takeLine() {
    if (m_lines.empty()) return std::nullopt;
    std::string line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

void LineEditor::redraw(std::string_view above) {
    rl_reset_screen_size();
    // Clears every screen line the prompt and the line take (a long line wraps) and goes to the first: what
    // is printed there stays above the prompt, which is drawn again below it with the line and the cursor.
    rl_clear_visible_line();
    std::fwrite(above.data(), 1, above.size(), m_output);
    if (!above.empty() && above.back() != '\n') std::fputc('\n', m_output);
    rl_on_new_line();
    rl_redisplay();
    std::fflush(m_output);
}

void LineEditor::showPrompt(bool shown) {
    if (shown == m_promptShown) return;
    m_promptShown = shown;
    rl_set_prompt(shown ? kPrompt : "");
    if (m_installed) redraw({});
}

void LineEditor::printAbove(std::string_view text) {
    if (text.empty()) return;
    if (m_installed) return redraw(text);
    std::fwrite(text.data(), 1, text.size(), m_output);
    std::fflush(m_output);
}

void LineEditor::remember(const std::string& line, bool onDisk) {
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    if (history_length > 0) {
        if (const HIST_ENTRY* newest = history_get(history_base + history_length - 1); newest && line == newest->line)
            return;
    }
    add_history(line.c_str());
    using_history();
    if (!onDisk) return;
    // Added as it is entered, so that a session ended by a signal keeps it; made readable by its owner only.
    const int fd = ::open(m_historyFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string entry = line + '\n';
    const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    ::close(fd);
    if (written && ++m_appendedSinceTrim >= kHistoryLines) {
        history_truncate_file(m_historyFile.string().c_str(), kHistoryLines);
        m_appendedSinceTrim = 0;
    }
}

} // namespace shell
