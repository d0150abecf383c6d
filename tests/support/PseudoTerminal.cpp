/*
 * Runs a program on a pseudo-terminal and rebuilds what its screen shows. TerminalProgram opens
 * the terminal pair, starts the child through spawnProgram in a session of its own, and writes
 * keys to the master side. waitUntil reads the master, keeps the raw bytes in m_output and passes
 * them to TerminalScreen::feed. feed splits the stream into escape sequences, control bytes and
 * UTF-8 characters and hands them to escape, control and print. Those edit a grid of cells that
 * grows row by row and is never scrolled, and rows, cursorRowText and describe read that grid back
 * as trimmed text for the tests' checks.
 */
#include "support/PseudoTerminal.h"

#include "support/Spawn.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cwchar>

extern char** environ;

namespace support {
namespace {

// The window size given to the terminal; kRows also fixes which stored rows cursor addressing
// counts from.
constexpr int kColumns = 80;
constexpr int kRows = 24;

// The columns a character takes, as the C library of a UTF-8 locale counts them (the program under test counts
// with the same one). Asked in a locale of this thread's own, which leaves the process's alone.
int columnsOf(char32_t character) {
    static thread_local locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // Without the locale, characters from U+1100 up are taken as two columns and the rest as one.
    if (!utf8) return character >= 0x1100 ? 2 : 1;
    // The thread's locale is switched only for the wcwidth call and put back at once; a width of 0
    // or less is skipped by print.
    const locale_t previous = ::uselocale(utf8);
    const int width = ::wcwidth(static_cast<wchar_t>(character));
    ::uselocale(previous);
    return width;
}

// The length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead) {
    // F0–F7 start four bytes, E0–EF three and C0–DF two; F8 and above, continuation bytes 80–BF
    // and ASCII count as one byte each.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

char32_t decode(const std::string& bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1) return lead;
    // 0x7F shifted by the length keeps the lead's payload bits (0x1F for two bytes, 0x0F for
    // three, 0x07 for four), and each continuation byte adds six bits: C3 A9 gives 0x03, then
    // (0x03 << 6) | 0x29 = 0xE9.
    char32_t value = lead & (0x7F >> bytes.size());
    for (std::size_t i = 1; i < bytes.size(); ++i)
        value = (value << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    return value;
}

int parameter(const std::string& parameters, int fallback) {
    // An empty, zero or non-numeric parameter (such as "2;5") yields the fallback, so "0A" moves
    // up one row just as "A" does.
    if (parameters.empty() || parameters.find_first_not_of("0123456789") != std::string::npos) return fallback;
    const int value = std::stoi(parameters);
    return value == 0 ? fallback : value;
}

// This process's environment without a locale, a window size, a terminal type or readline's settings, and then
// those of the terminal the tests give.
std::vector<std::string> terminalEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        // rfind from position 0 matches only names that start with LC_.
        if (name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0 || name == "COLUMNS" || name == "LINES" ||
            name == "TERM" || name == "INPUTRC")
            continue;
        variables.push_back(entry);
    }
    // INPUTRC pointing at /dev/null leaves readline with its built-in key bindings.
    variables.push_back("TERM=vt100");
    variables.push_back("INPUTRC=/dev/null");
    return variables;
}

} // namespace

TerminalScreen::TerminalScreen(int columns) : m_columns(columns) {}

std::vector<std::string>& TerminalScreen::cells(int row) {
    // Grows the grid until the row exists, each new row holding one blank cell per column, so any
    // row a caller names can be written.
    while (static_cast<int>(m_cells.size()) <= row)
        m_cells.emplace_back(static_cast<std::size_t>(m_columns), " ");
    return m_cells[static_cast<std::size_t>(row)];
}

void TerminalScreen::lineFeed() {
    ++m_row;
    cells(m_row);
}

void TerminalScreen::print(const std::string& character, int width) {
    if (width <= 0) return; // combining marks and the like: not needed here
    // A character that would pass the last column, or one that follows a write into the last
    // column, first moves to column 0 of the next row: at column 79 of 80, a two-column character
    // goes down because 79 + 2 > 80.
    if (m_wrapPending || m_column + width > m_columns) {
        m_column = 0;
        lineFeed();
    }
    m_wrapPending = false;
    auto& row = cells(m_row);
    const auto at = static_cast<std::size_t>(m_column);
    // Writing over half of a wide character blanks its other half.
    if (row[at].empty() && at > 0) row[at - 1] = " ";
    if (at + static_cast<std::size_t>(width) < row.size() && row[at + static_cast<std::size_t>(width)].empty())
        row[at + static_cast<std::size_t>(width)] = " ";
    row[at] = character;
    // The second column of a wide character holds an empty text, so rows() joins the character
    // only once.
    if (width == 2) row[at + 1] = "";
    m_column += width;
    // Rather than wrapping at once, the cursor stays on the last column with a wrap pending, so a
    // carriage return there keeps the text on this row.
    if (m_column >= m_columns) {
        m_column = m_columns - 1;
        m_wrapPending = true;
    }
}

void TerminalScreen::control(char byte) {
    switch (byte) {
    case '\r':
        m_column = 0;
        break;
    case '\n':
        lineFeed();
        break;
    case '\b':
        m_column = std::max(0, m_column - 1);
        break;
    case '\t':
        // Tab stops come every eight columns, never past the last: column 5 goes to 8, and column
        // 77 goes to 79.
        m_column = std::min(m_columns - 1, (m_column / 8 + 1) * 8);
        break;
    default:
        return; // BEL, NUL (padding) and the rest show nothing
    }
    // Every handled control cancels a pending wrap; ignored bytes leave it set.
    m_wrapPending = false;
}

void TerminalScreen::escape(char final, const std::string& parameters) {
    auto& row = cells(m_row);
    // The count for movement, deletion and insertion; a missing or zero count is 1.
    const int count = parameter(parameters, 1);
    // Blanks the columns from `from` up to but not including `to` in the cursor's row, clamped to
    // the row's cells.
    const auto blank = [&row](int from, int to) {
        for (int column = std::max(0, from); column < to && column < static_cast<int>(row.size()); ++column)
            row[static_cast<std::size_t>(column)] = " ";
    };
    switch (final) {
    case 'A':
        m_row = std::max(0, m_row - count);
        break;
    case 'B':
        m_row += count;
        cells(m_row);
        break;
    case 'C':
        m_column = std::min(m_columns - 1, m_column + count);
        break;
    case 'D':
        m_column = std::max(0, m_column - count);
        break;
    case 'K':
        // No parameter or 0 erases from the cursor to the end, 1 erases from the start through the
        // cursor, and anything else erases the whole row.
        if (parameters.empty() || parameters == "0")
            blank(m_column, m_columns);
        else if (parameters == "1")
            blank(0, m_column + 1);
        else
            blank(0, m_columns);
        break;
    case 'J':
        // Erases from the cursor to the end of its row and drops every stored row below it.
        blank(m_column, m_columns);
        m_cells.resize(static_cast<std::size_t>(m_row) + 1);
        break;
    case 'P': {
        const auto at = row.begin() + std::min(m_column, m_columns);
        const auto end = row.begin() + std::min(m_column + count, m_columns);
        // Deleting shifts the rest of the row left and blanks the freed end: at column 2 with
        // count 3, cells 2–4 go and three blanks are added at the end.
        row.erase(at, end);
        row.resize(static_cast<std::size_t>(m_columns), " ");
        break;
    }
    case '@':
        // Inserting pushes cells right, and those pushed past the last column are cut off.
        row.insert(row.begin() + m_column, static_cast<std::size_t>(count), " ");
        row.resize(static_cast<std::size_t>(m_columns));
        break;
    case 'H':
    case 'f': {
        // Rows count from the top of the window, the last kRows rows.
        const int top = std::max(0, static_cast<int>(m_cells.size()) - kRows);
        const auto semicolon = parameters.find(';');
        // Parameters are row;column counted from 1: with 30 stored rows, top is 6, so "3;5" puts
        // the cursor at row 8, column 4; without a semicolon the column is 0.
        m_row = top + parameter(parameters.substr(0, semicolon), 1) - 1;
        m_column = semicolon == std::string::npos ? 0 : parameter(parameters.substr(semicolon + 1), 1) - 1;
        cells(m_row);
        break;
    }
    default:
        return; // modes and colours change nothing shown here
    }
    m_wrapPending = false;
}

void TerminalScreen::feed(std::string_view bytes) {
    // Bytes left over from the last call come first, so a sequence split across two reads is still
    // decoded whole.
    m_pending.append(bytes);
    std::size_t at = 0;
    while (at < m_pending.size()) {
        const char byte = m_pending[at];
        if (byte == '\x1b') {
            // Each break below leaves an incomplete sequence in m_pending for the next call.
            if (at + 1 >= m_pending.size()) break;
            const char kind = m_pending[at + 1];
            if (kind == '[') {
                std::size_t end = at + 2;
                // A CSI's parameter and intermediate bytes run up to its final byte, the first one
                // in 0x40–0x7E.
                while (end < m_pending.size() && (m_pending[end] < 0x40 || m_pending[end] > 0x7E))
                    ++end;
                if (end >= m_pending.size()) break;
                std::string parameters = m_pending.substr(at + 2, end - at - 2);
                // Private modes ("?2004h") change nothing shown here.
                if (parameters.empty() || parameters[0] != '?') escape(m_pending[end], parameters);
                at = end + 1;
            } else if (kind == ']') {
                // An operating system command, to BEL or ST.
                const std::size_t bell = m_pending.find('\x07', at);
                const std::size_t st = m_pending.find("\x1b\\", at);
                // end is the last byte of the earlier terminator, either the BEL itself or the
                // backslash after ESC; a missing ST stays npos, so min picks the BEL.
                const std::size_t end = std::min(bell, st == std::string::npos ? st : st + 1);
                if (end == std::string::npos) break;
                at = end + 1;
            } else if (kind == '(' || kind == ')') {
                if (at + 2 >= m_pending.size()) break;
                // Designating a character set (ESC ( B) takes three bytes and changes nothing
                // shown.
                at += 3;
            } else {
                // ESC 7 saves the cursor, ESC 8 restores it, ESC M moves up one row without
                // scrolling, and any other two-byte escape is skipped.
                if (kind == '7') {
                    m_savedRow = m_row;
                    m_savedColumn = m_column;
                } else if (kind == '8') {
                    m_row = m_savedRow;
                    m_column = m_savedColumn;
                } else if (kind == 'M') {
                    m_row = std::max(0, m_row - 1);
                }
                at += 2;
            }
            continue;
        }
        const auto lead = static_cast<unsigned char>(byte);
        if (lead < 0x20 || lead == 0x7F) {
            control(byte);
            ++at;
            continue;
        }
        const std::size_t length = sequenceLength(lead);
        // A UTF-8 character cut off at the end waits for its remaining bytes.
        if (at + length > m_pending.size()) break;
        const std::string character = m_pending.substr(at, length);
        // ASCII takes one column without asking the locale.
        print(character, length == 1 ? 1 : columnsOf(decode(character)));
        at += length;
    }
    m_pending.erase(0, at);
}

std::vector<std::string> TerminalScreen::rows() const {
    std::vector<std::string> texts;
    for (const auto& row : m_cells) {
        std::string text;
        for (const auto& cell : row)
            text += cell;
        // A row of only blanks has no non-space, so npos + 1 wraps to 0 and the whole text is
        // erased, which leaves an empty string.
        text.erase(text.find_last_not_of(' ') + 1);
        texts.push_back(text);
    }
    return texts;
}

std::string TerminalScreen::cursorRowText() const {
    const auto texts = rows();
    // A cursor row that was never stored reads as empty.
    return m_row < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(m_row)] : std::string();
}

std::string TerminalScreen::describe() const {
    std::string text;
    const auto texts = rows();
    for (std::size_t i = 0; i < texts.size(); ++i)
        text += std::to_string(i) + "|" + texts[i] + "\n";
    return text + "cursor at row " + std::to_string(m_row) + ", column " + std::to_string(m_column) + "\n";
}

TerminalProgram::TerminalProgram(const std::vector<std::string>& command, const std::filesystem::path& errorsFile)
    : m_screen(kColumns) {
    int terminal = -1;
    winsize size{};
    size.ws_col = kColumns;
    size.ws_row = kRows;
    // When the pair cannot be opened, m_pid stays -1 and started() reports false.
    if (::openpty(&m_master, &terminal, nullptr, nullptr, &size) != 0) return;
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    termios modes{};
    if (::tcgetattr(terminal, &modes) == 0) {
        // IUTF8 lets the terminal's cooked-mode erase remove a whole UTF-8 character rather than a
        // single byte of it.
        modes.c_iflag |= IUTF8;
        ::tcsetattr(terminal, TCSANOW, &modes);
    }
    const std::string name = ::ttyname(terminal) ? ::ttyname(terminal) : "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened by the child after it has started its session: the terminal becomes its controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, name.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Afterwards the parent drops its own copy of the terminal side, so only the child's processes
    // keep it open and the master reads as ended once they close it.
    m_pid = spawnProgram(command, actions, terminalEnvironment(), true);
    posix_spawn_file_actions_destroy(&actions);
    ::close(terminal);
}

TerminalProgram::~TerminalProgram() {
    // A child not yet reaped through ended() is killed and then reaped, retrying any wait
    // interrupted by a signal.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_master >= 0) ::close(m_master);
}

void TerminalProgram::type(std::string_view keys) {
    while (!keys.empty()) {
        // write may take only part of the keys, so the loop sends the rest, retries after EINTR
        // and stops quietly on any other failure.
        const ssize_t written = ::write(m_master, keys.data(), keys.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        keys.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool TerminalProgram::waitUntil(const std::function<bool()>& done) {
    // There is one deadline for the whole wait: each poll waits at most the time left, and a
    // timeout or failed poll loops back to the deadline check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (m_outputEnded) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd polled{m_master, POLLIN, 0};
        if (::poll(&polled, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // The terminal reads as ended (EIO) once no process has it open.
        if (got <= 0) {
            m_outputEnded = true;
            // done is asked once more, since the last bytes read may have satisfied it.
            return done();
        }
        m_output.append(buffer, static_cast<std::size_t>(got));
        m_screen.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    return true;
}

bool TerminalProgram::waitForCursorRow(std::string text) {
    // Trailing spaces are removed here just as rows() removes them from the row's text.
    text.erase(text.find_last_not_of(' ') + 1);
    return waitUntil([&] { return m_screen.cursorRowText() == text; });
}

bool TerminalProgram::waitForOutput(const std::string& text, std::size_t from) {
    // A `from` past the output read so far searches from its end.
    return waitUntil([&] { return m_output.find(text, std::min(from, m_output.size())) != std::string::npos; });
}

std::optional<termios> TerminalProgram::modes() const {
    termios modes{};
    if (::tcgetattr(m_master, &modes) != 0) return std::nullopt;
    return modes;
}

bool TerminalProgram::setModes(const termios& modes) {
    return ::tcsetattr(m_master, TCSANOW, &modes) == 0;
}

std::optional<int> TerminalProgram::ended() {
    if (m_status) return m_status;
    // A predicate that never holds reads until the output ends or the minute passes; if the output
    // has not ended, the program counts as still running and nothing is returned.
    waitUntil([] { return false; });
    if (!m_outputEnded) return std::nullopt;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The wait status is cached, so later calls and the destructor do not wait again.
    m_status = status;
    return m_status;
}

} // namespace support
