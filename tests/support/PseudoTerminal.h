#pragma once

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// What a person sees on a terminal that was sent some output: a small VT100 of a given width, enough for the
// line editors and programs the tests run (printing with automatic wrap and the wide Chinese characters,
// carriage return, line feed, backspace, erasing in the line and below, moving the cursor, deleting and
// inserting characters). Rows are never scrolled away: row 0 is the first row ever written.
class TerminalScreen {
public:
    explicit TerminalScreen(int columns = 80);

    void feed(std::string_view bytes);

    // Each row's text, with the spaces at its end left out.
    std::vector<std::string> rows() const;
    int cursorRow() const { return m_row; }
    // In columns (a Chinese character takes two).
    int cursorColumn() const { return m_column; }
    std::string cursorRowText() const;
    // Every row, one a line, and where the cursor is: for a failing test's message.
    std::string describe() const;

private:
    void print(const std::string& character, int width);
    void control(char byte);
    void escape(char final, const std::string& parameters);
    void lineFeed();
    std::vector<std::string>& cells(int row);

    int m_columns;
    // One text per column; a wide character's second column holds "".
    std::vector<std::vector<std::string>> m_cells;
    int m_row = 0;
    int m_column = 0;
    int m_savedRow = 0;
    int m_savedColumn = 0;
    // The last column was written: the next character starts the next row (as a VT100 does).
    bool m_wrapPending = false;
    std::string m_pending; // an escape sequence or character not complete yet
};

// A program run on a pseudo-terminal of its own, as a person at a terminal runs it: its standard input and
// output are the terminal (its controlling terminal, in a session of its own, so Ctrl-C interrupts it), its
// standard error goes to a file. The terminal is a VT100 of 80 columns ("TERM=vt100") in cooked mode with UTF-8
// input; the program's environment is this process's without any locale, window size or readline settings
// (so that it sets up what it needs itself). Keys are written as a person types them; everything read is kept
// and fed to screen().
class TerminalProgram {
public:
    TerminalProgram(const std::vector<std::string>& command, const std::filesystem::path& errorsFile);
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Types the keys (written at once, as a paste or a fast typist would).
    void type(std::string_view keys);
    // Reads what the program writes until done() holds (true), or the program has ended or a minute has passed
    // without it (false).
    bool waitUntil(const std::function<bool()>& done);
    // Waits until the row with the cursor reads text (the spaces at its ends left out of both).
    bool waitForCursorRow(std::string text);
    // Waits until the output holds text after the first `from` bytes.
    bool waitForOutput(const std::string& text, std::size_t from = 0);

    const std::string& output() const { return m_output; }
    const TerminalScreen& screen() const { return m_screen; }
    // The terminal's modes now (those the program left when it has ended).
    std::optional<termios> modes() const;
    // Sets the terminal's modes, as a shell does to the terminal while the program is stopped.
    bool setModes(const termios& modes);

    // Reads to the end of the output and waits for the program's end, at most a minute; its wait status.
    std::optional<int> ended();

private:
    pid_t m_pid = -1;
    int m_master = -1;
    std::string m_output;
    TerminalScreen m_screen;
    bool m_outputEnded = false;
    std::optional<int> m_status;
};

} // namespace support
