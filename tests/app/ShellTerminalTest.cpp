// The console at a real terminal: the built qirv on a pseudo-terminal, keys typed as a person types them,
// against scripted servers on 127.0.0.1. What the person sees is read from the terminal's screen.
#include "support/PseudoTerminal.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifdef QIRV_PROGRAM

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using support::Reply;
using support::TerminalProgram;

// The keys as a VT100 sends them.
const std::string kEnter = "\r";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kLeft = "\x1b[D";
const std::string kHome = "\x1b[H";
const std::string kEnd = "\x1b[F";
const std::string kBackspace = "\x7f";
const std::string kCtrlC = "\x03";
const std::string kCtrlD = "\x04";
const std::string kCtrlU = "\x15";
const std::string kCtrlV = "\x16"; // the next key goes into the line as it is
const std::string kCtrlW = "\x17";

std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ShellTerminalTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qirv-terminal-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        home = folder / "home";
        app.reply("/api/app2/init", Reply::json(kInit));
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder);
    }

    // qirv started on a terminal of its own, once its first prompt shows.
    std::unique_ptr<TerminalProgram> start() {
        auto qirv = std::make_unique<TerminalProgram>(std::vector<std::string>{QIRV_PROGRAM, "--home", home.string(),
                                                                               "--exam-server", exam.baseUrl(),
                                                                               "--app-server", app.baseUrl()},
                                                      folder / "errors");
        EXPECT_TRUE(qirv->started());
        EXPECT_TRUE(qirv->waitForCursorRow("qirv> ")) << qirv->screen().describe();
        return qirv;
    }

    // Types keys, then waits until the line with the cursor reads shown with the cursor at column.
    static testing::AssertionResult typeAndSee(TerminalProgram& qirv, const std::string& keys, const std::string& shown,
                                               int column) {
        qirv.type(keys);
        // The screen's rows leave out the spaces at their end.
        const std::string row = shown.substr(0, shown.find_last_not_of(' ') + 1);
        if (qirv.waitUntil(
                [&] { return qirv.screen().cursorRowText() == row && qirv.screen().cursorColumn() == column; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "expected \"" << shown << "\" with the cursor at column " << column << "\n"
               << qirv.screen().describe();
    }

    // Enters the line and waits for the unknown-command message that quotes word and for the prompt after it.
    static testing::AssertionResult enterUnknown(TerminalProgram& qirv, const std::string& word) {
        const std::size_t from = qirv.output().size();
        qirv.type(kEnter);
        if (qirv.waitForOutput("unknown command \"" + word + "\"", from) && qirv.waitForCursorRow("qirv> "))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no unknown command \"" << word << "\"\n" << qirv.screen().describe();
    }

    const json kInit = {{"kaoshi_time", "2031-10-22"}, {"kaoshi_month", "10"}};
    support::TestServer exam;
    support::TestServer app;
    fs::path folder;
    fs::path home;
};

// A screen that comes on its own (the launch's reply, held until a line is half typed) is printed above the
// line being typed: the screen starts on a line of its own, and the half-typed line comes back below it with the
// cursor after it, so that the rest typed makes the line the person sees.
TEST_F(ShellTerminalTest, AHalfTypedLineIsKeptAcrossAScreenThatComesOnItsOwn) {
    app.reply("/api/app2/init", Reply::json(kInit).held());
    auto qirv = start();
    ASSERT_EQ(qirv->output().find("2031-10-22"), std::string::npos) << qirv->screen().describe();
    ASSERT_TRUE(typeAndSee(*qirv, "sh", "qirv> sh", 8));
    ASSERT_TRUE(app.waitForHeld(1));
    app.releaseAll();
    ASSERT_TRUE(qirv->waitUntil([&] {
        const auto rows = qirv->screen().rows();
        return std::any_of(rows.begin(), rows.end(),
                           [](const std::string& row) { return row.find("2031-10-22") != std::string::npos; }) &&
               qirv->screen().cursorRowText() == "qirv> sh";
    })) << qirv->screen().describe();
    const auto rows = qirv->screen().rows();
    EXPECT_EQ(qirv->screen().cursorRow(), static_cast<int>(rows.size()) - 1) << qirv->screen().describe();
    EXPECT_EQ(qirv->screen().cursorColumn(), 8) << qirv->screen().describe();
    // The prompt the screen came at was cleared: no screen starts on a prompt's line.
    for (int row = 0; row + 1 < static_cast<int>(rows.size()); ++row)
        EXPECT_EQ(rows[static_cast<std::size_t>(row)].find("qirv>"), std::string::npos) << "row " << row << "\n"
                                                                                        << qirv->screen().describe();

    const std::size_t from = qirv->output().size();
    qirv->type("ow" + kEnter);
    ASSERT_TRUE(qirv->waitForOutput("tabs:", from)) << qirv->screen().describe();
    ASSERT_TRUE(qirv->waitForCursorRow("qirv> "));
    EXPECT_EQ(qirv->output().find("unknown command"), std::string::npos) << qirv->screen().describe();
}

// Editing keys change the line as the terminal shows it, Chinese characters taking two columns: what the
// terminal shows is the line the command gets (the unknown command quotes it). A control character typed into
// the line (Ctrl-V, then the key) shows in caret form, in the line and in the message, and never reaches the
// terminal itself.
TEST_F(ShellTerminalTest, EditingKeysChangeTheLineAsTheTerminalShowsIt) {
    struct Case {
        const char* name;
        std::string keys;
        std::string shown;
        int column;
        std::string word; // as the unknown command quotes it
    };
    const Case cases[] = {
        {"Backspace over Chinese", "会计学" + kBackspace + kBackspace + "计", "qirv> 会计", 10, "会计"},
        {"Ctrl-U", "tap 分享" + kCtrlU + "bogus", "qirv> bogus", 11, "bogus"},
        {"Ctrl-W", "bogus 会计学" + kCtrlW + "分享", "qirv> bogus 分享", 16, "bogus"},
        {"Left and End", "计学" + kLeft + kLeft + "会" + kEnd + "!", "qirv> 会计学!", 13, "会计学!"},
        {"Home", "学" + kHome + "会计", "qirv> 会计学", 10, "会计学"},
        {"an escape", "bog" + kCtrlV + "\x1b[2Jus", "qirv> bog^[[2Jus", 16, "bog^[[2Jus"},
        {"a title change", "bogus" + kCtrlV + "\x1b]0;PWNED" + kCtrlV + "\x07", "qirv> bogus^[]0;PWNED^G", 23,
         "bogus^[]0;PWNED^G"},
    };
    auto qirv = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(typeAndSee(*qirv, c.keys, c.shown, c.column));
        ASSERT_TRUE(enterUnknown(*qirv, c.word));
    }
    EXPECT_EQ(qirv->output().find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(qirv->output().find("\x1b]0;"), std::string::npos);
}

// A line longer than a terminal's line buffer (4095 bytes) is read whole.
TEST_F(ShellTerminalTest, ALongLineIsReadWhole) {
    auto qirv = start();
    const std::string word = "bogus" + std::string(5000, 'x') + "END";
    qirv->type(word);
    ASSERT_TRUE(enterUnknown(*qirv, word));
}

// Up and Down bring back the lines typed before, in this session and in earlier ones: the history file in the
// home folder keeps the newest 1000 lines, readable by its owner only, without a password typed.
TEST_F(ShellTerminalTest, UpBringsBackTheLinesTypedBeforeAlsoInEarlierRuns) {
    const fs::path history = home / "qirv_history";
    fs::create_directories(home);
    fs::permissions(home, fs::perms::owner_all);
    {
        std::ofstream out(history);
        for (int i = 0; i < 1500; ++i)
            out << "bogus-" << i << "\n";
    }
    {
        auto qirv = start();
        ASSERT_TRUE(typeAndSee(*qirv, kUp, "qirv> bogus-1499", 16));
        ASSERT_TRUE(typeAndSee(*qirv, kDown, "qirv> ", 6));
        // The sign-in screen, and its password typed.
        for (const std::string line : {"tap 座位号", "type passwordTextField 123456"}) {
            qirv->type(line + kEnter);
            // The line entered stays above what its command showed, and the prompt comes back below.
            ASSERT_TRUE(qirv->waitUntil([&] {
                const auto rows = qirv->screen().rows();
                return std::find(rows.begin(), rows.end() - 1, "qirv> " + line) != rows.end() - 1 &&
                       qirv->screen().cursorRowText() == "qirv>";
            })) << line
                << "\n"
                << qirv->screen().describe();
        }
        EXPECT_NE(qirv->output().find("请输入密码"), std::string::npos) << qirv->screen().describe();
        ASSERT_TRUE(typeAndSee(*qirv, "bogus-new", "qirv> bogus-new", 15));
        ASSERT_TRUE(enterUnknown(*qirv, "bogus-new"));
        ASSERT_TRUE(typeAndSee(*qirv, kUp, "qirv> bogus-new", 15));
        ASSERT_TRUE(typeAndSee(*qirv, kUp, "qirv> type passwordTextField 123456", 35));
        ASSERT_TRUE(typeAndSee(*qirv, kUp, "qirv> tap 座位号", 16));
        ASSERT_TRUE(typeAndSee(*qirv, kCtrlU + "quit", "qirv> quit", 10));
        qirv->type(kEnter);
        const auto status = qirv->ended();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    const auto lines = linesOf(history);
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "bogus-503");
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"tap 座位号", "bogus-new", "quit"}));
    struct stat status {};
    ASSERT_EQ(::stat(history.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    auto qirv = start();
    ASSERT_TRUE(typeAndSee(*qirv, kUp, "qirv> quit", 10));
    ASSERT_TRUE(typeAndSee(*qirv, kUp, "qirv> bogus-new", 15));
    ASSERT_TRUE(typeAndSee(*qirv, kUp, "qirv> tap 座位号", 16));
}

// Stopped with a line half typed (Ctrl-Z) and continued (fg), the console finds the terminal in the modes the
// shell gave it meanwhile: it sets up its own again and shows the line, so what is typed next is edited as before.
TEST_F(ShellTerminalTest, BackFromAStopTheLineIsEditedAsBefore) {
    auto qirv = start();
    ASSERT_TRUE(typeAndSee(*qirv, "ta", "qirv> ta", 8));
    auto modes = qirv->modes();
    ASSERT_TRUE(modes);
    ASSERT_FALSE(modes->c_lflag & ICANON) << std::hex << modes->c_lflag;
    termios shells = *modes;
    shells.c_lflag |= ICANON | ECHO;
    ASSERT_TRUE(qirv->setModes(shells));
    ::kill(qirv->pid(), SIGCONT);
    ASSERT_TRUE(qirv->waitUntil([&] {
        const auto now = qirv->modes();
        return now && !(now->c_lflag & ICANON) && !(now->c_lflag & ECHO);
    })) << "the terminal was left in the shell's modes";
    ASSERT_TRUE(typeAndSee(*qirv, "b 2", "qirv> tab 2", 11));
    const std::size_t from = qirv->output().size();
    qirv->type(kEnter);
    EXPECT_TRUE(qirv->waitForOutput("*资讯*", from)) << qirv->screen().describe();
}

// Ctrl-D on an empty line, quit, Ctrl-C and a kill end the session as they do without the editor (the end of the
// input and quit with status 0, the signals by the signal), and the terminal gets its modes back.
TEST_F(ShellTerminalTest, TheEndsKeepTheirMeaningAndGiveTheTerminalBack) {
    struct Case {
        const char* name;
        std::string keys;
        int signal; // 0: exits with 0
    };
    const Case cases[] = {
        {"Ctrl-D", kCtrlD, 0},
        {"quit", "quit" + kEnter, 0},
        {"Ctrl-C with a line half typed", "ta" + kCtrlC, SIGINT},
        {"a kill", "ta", SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto qirv = start();
        qirv->type(c.keys);
        if (c.signal == SIGTERM) {
            ASSERT_TRUE(qirv->waitForCursorRow("qirv> ta"));
            ::kill(qirv->pid(), SIGTERM);
        }
        const auto status = qirv->ended();
        ASSERT_TRUE(status) << qirv->screen().describe();
        if (c.signal == 0)
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        else
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
        const auto modes = qirv->modes();
        ASSERT_TRUE(modes);
        EXPECT_TRUE((modes->c_lflag & ICANON) && (modes->c_lflag & ECHO) && (modes->c_lflag & ISIG))
            << std::hex << modes->c_lflag;
    }
}

} // namespace

#endif
