#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace shell {

// The lines of the history file, as shells keep theirs: the newest are kept, the file never grows past twice as
// many between two trims.
inline constexpr int kHistoryLines = 1000;
// The history file in the home folder.
inline constexpr const char* kHistoryFileName = "qirv_history";
inline constexpr const char* kPrompt = "qirv> ";

// The lines a person types at a terminal, edited with GNU readline (its callback interface, so that the main
// thread's run loop keeps running while a line is half typed): editing that knows the width of Chinese
// characters, the cursor keys, Home and End, Ctrl-U and Ctrl-W, and on Up and Down the lines typed before, in
// this session and earlier ones (the history file, mode 0600, each line added as it is entered, so that a
// session ended by a signal keeps its lines too).
//
// Readline handles no signal: an interrupt, a kill and a hang-up end the session as they do without it (see
// EndSignals), after releaseTerminal() has given the terminal its modes back.
//
// What comes while a line is half typed is printed above it (printAbove): the line is cleared, the text printed,
// and the prompt comes back below it with the half-typed line and the cursor where they were.
//
// A watcher thread tells the main thread when the terminal has something to read (hasInput(), with a wake-up of
// the main run loop); the main thread reads it with readAvailable(). One at a time; everything but hasInput()
// on the main thread.
class LineEditor {
public:
    // Whether standard input and output are both a terminal, where lines are read with the editor. When they
    // are and the character type locale is not UTF-8, sets it to C.UTF-8, which the editor needs to know the
    // width of what is typed: call it before any other thread starts, as setlocale must be.
    static bool prepare();

    // Installs the editor on the terminal at input, writing to output, with the history kept in historyFile
    // (read now, trimmed to its newest kHistoryLines). The prompt is hidden until showPrompt(true).
    LineEditor(std::FILE* input, std::FILE* output, std::filesystem::path historyFile);
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // Gives the terminal its modes back (the end of the process by a signal); the editor reads nothing more.
    // Does nothing when no editor is installed. Main thread only.
    static void releaseTerminal();

    // The terminal has something to read (or has ended). Any thread.
    bool hasInput() const { return m_inputWaiting.load(); }
    // Reads what the terminal has now, without waiting, up to the end of a line.
    void readAvailable();
    // The next line entered, in order; none when none waits.
    std::optional<std::string> takeLine();
    // The input ended (Ctrl-D on an empty line, or the terminal closed) and every line has been taken.
    bool ended() const { return m_ended && m_lines.empty(); }

    // The prompt shows while the session waits for a line; a line entered hides it until its command is done
    // (what the person types meanwhile waits, and shows with the prompt).
    void showPrompt(bool shown);
    // Prints text above the line being typed and shows that line again below it, the cursor where it was; with
    // no line being typed (at the end), prints it where the cursor is.
    void printAbove(std::string_view text);
    // Adds the line to the history (a blank line, or the same line as the newest, is not added again); with
    // onDisk false, to this session's only (a password typed).
    void remember(const std::string& line, bool onDisk);

private:
    static void lineEntered(char* line);
    void watch();
    void redraw(std::string_view above);
    void remove();

    int m_input;
    std::FILE* m_output;
    std::filesystem::path m_historyFile;
    bool m_installed = false;
    bool m_promptShown = false;
    bool m_ended = false;
    int m_appendedSinceTrim = 0;
    std::deque<std::string> m_lines;

    std::atomic<bool> m_inputWaiting{false};
    std::mutex m_mutex;
    std::condition_variable m_taken;
    bool m_stopping = false; // guarded by m_mutex
    int m_stopIn = -1;
    int m_stopOut = -1;
    // Written to when the process is continued after a stop (Ctrl-Z, then fg): the shell that stopped it has
    // given the terminal its own modes meanwhile, so the editor sets up its own again.
    int m_continuedIn = -1;
    int m_continuedOut = -1;
    std::atomic<bool> m_continued{false};
    std::thread m_watcher;
};

} // namespace shell
