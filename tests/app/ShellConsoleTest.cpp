// The console as a new user meets it: the built qirv, its commands typed into a pipe (no terminal), against
// scripted servers on 127.0.0.1.
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using support::Reply;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Run {
    int status = -1;
    std::string out;
    std::string errors;
};

// Runs qirv with ARGUMENTS, its standard input a pipe that carries INPUT and then ends; its standard output
// and error go to files of the home folder's parent, read once it has ended.
Run runQirv(const std::vector<std::string>& arguments, const std::string& input, const fs::path& folder) {
    Run run;
#ifdef QIRV_PROGRAM
    std::vector<std::string> argv{QIRV_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    const fs::path out = folder / "stdout", errors = folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[0]);
    if (spawned == 0) {
        // The commands are far shorter than a pipe holds: written at once, then the input ends.
        const bool written = write(pipeEnds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
        EXPECT_TRUE(written);
    }
    close(pipeEnds[1]);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readAll(out);
    run.errors = readAll(errors);
#else
    (void)arguments, (void)input, (void)folder;
#endif
    return run;
}

// The seat list asks for a signed-in user: the login screen comes first, the candidate signs in, and the seat
// list is opened again.
const char* const kSignInAndShowSeats = "tap 座位号\n"
                                        "type uidTextField zhangwei@example.com\n"
                                        "type passwordTextField 123456\n"
                                        "tap login:\n"
                                        "tap 座位号\n"
                                        "quit\n";

class ShellConsoleTest : public testing::Test {
protected:
    void SetUp() override {
#ifndef QIRV_PROGRAM
        GTEST_SKIP() << "the qirv executable is not built";
#endif
        std::string pattern = (fs::temp_directory_path() / "qirv-console-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        home = folder / "home";
        app.reply("/api/app2/init", Reply::json({{"kaoshi_time", "2031-10-22"}, {"kaoshi_month", "10"}}));
        exam.reply("/kvt/appAction_getLogin.action",
                   Reply::json({{"status", 1},
                                {"data", json::array({{{"email", "zhangwei@example.com"},
                                                       {"mobphone", "13800138000"},
                                                       {"uk", "UK-SECRET-7f3"},
                                                       {"uname", "张伟"},
                                                       {"zkzh", "010116100123"}}})}}));
        exam.reply("/kvt/appAction_querySeat.action", Reply::json({{"status", 1}, {"data", json::array()}}));
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder);
    }

    std::vector<std::string> servers() const {
        return {"--home", home.string(), "--exam-server", exam.baseUrl(), "--app-server", app.baseUrl()};
    }

    support::TestServer exam;
    support::TestServer app;
    fs::path folder;
    fs::path home;
};

// Commands typed one at a time: the first screen already shows the exam date of the init reply and its
// countdown, and the application's log (request addresses with the password and the user key masked)
// goes to the log file in the home folder, never between the screens.
TEST_F(ShellConsoleTest, TheFirstScreenShowsTheExamDateAndTheLogStaysOffTheTerminal) {
    const std::string md5Of123456 = "e10adc3949ba59abbe56e057f20f883e";
    auto run = runQirv(servers(), kSignInAndShowSeats, folder);
    ASSERT_EQ(run.status, 0) << run.errors;
    // The first screen is everything before the first command's screen (each screen ends with a tab bar).
    const auto firstEnd = run.out.find("tabs:");
    ASSERT_NE(firstEnd, std::string::npos) << run.out;
    const std::string first = run.out.substr(0, firstEnd);
    EXPECT_NE(first.find("2031-10-22"), std::string::npos) << first;
    EXPECT_EQ(first.find("下次考试"), first.rfind("下次考试")) << first;
    // The login and the seat list really asked the servers, with the password and the user key.
    ASSERT_EQ(exam.requestsTo("/kvt/appAction_getLogin.action").size(), 1u) << run.out;
    EXPECT_EQ(exam.requestsTo("/kvt/appAction_getLogin.action")[0].param("passwd"), md5Of123456);
    ASSERT_EQ(exam.requestsTo("/kvt/appAction_querySeat.action").size(), 1u) << run.out;
    EXPECT_EQ(exam.requestsTo("/kvt/appAction_querySeat.action")[0].param("uk"), "UK-SECRET-7f3");

    EXPECT_EQ(run.errors, "") << "nothing of the log reaches standard error";
    for (const char* logged : {"appAction_", "127.0.0.1", "更新init.json", home.c_str()})
        EXPECT_EQ(run.out.find(logged), std::string::npos) << logged << " on standard output:\n" << run.out;

    const std::string log = readAll(home / "qirv.log");
    EXPECT_NE(log.find("appAction_getLogin.action?"), std::string::npos) << log;
    EXPECT_NE(log.find("passwd=***"), std::string::npos) << log;
    EXPECT_NE(log.find("uk=***"), std::string::npos) << log;
    EXPECT_NE(log.find("更新init.json"), std::string::npos) << log;
    EXPECT_EQ(log.find(md5Of123456), std::string::npos) << log;
    EXPECT_EQ(log.find("UK-SECRET-7f3"), std::string::npos) << log;
    EXPECT_EQ(fs::status(home / "qirv.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// "--log -" keeps the log on the terminal (standard error) for a person who wants to watch it.
TEST_F(ShellConsoleTest, TheLogStaysOnStandardErrorWhenAsked) {
    auto args = servers();
    args.insert(args.end(), {"--log", "-"});
    auto run = runQirv(args, "quit\n", folder);
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("更新init.json"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(home / "qirv.log"));
}

} // namespace

namespace {

// The first control byte (other than line feed and tab) in TEXT, or -1: ESC, BEL, CR, BS, DEL, and the C1
// controls as UTF-8 (C2 80-9F) or as raw bytes 80-9F standing alone.
int firstControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) return byte;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return 0xC2;
    }
    return -1;
}

} // namespace

// A server whose texts carry terminal commands (clear the screen, retitle the window, write the clipboard,
// ring, overwrite the line) reaches neither the screens nor the log on the terminal with them: the texts show
// with visible marks and the rest of them stays.
TEST_F(ShellConsoleTest, AServersControlCharactersNeverReachTheTerminal) {
    const std::string hostile = "广州\x1B[2J\x1B]0;owned\x07\x1B]52;c;cm0gLXJm\x1B\\\r\b\xC2\x9B" "31m\x7F考点";
    json seat = {{"uid", "1"},          {"uname", "张伟" + hostile}, {"zkzh", "010116100123"},
                 {"kcdm", "00015"},     {"kcmc", "英语" + hostile},  {"kcdz", "天河区" + hostile},
                 {"kstime", "2031-10-22 09:00"}, {"ssh", "12"},     {"zwh", "08"}};
    exam.reply("/kvt/appAction_querySeat.action", Reply::json({{"status", 1}, {"data", json::array({seat})}}));
    auto args = servers();
    args.insert(args.end(), {"--log", "-"});
    auto run = runQirv(args, kSignInAndShowSeats, folder);
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(exam.requestsTo("/kvt/appAction_querySeat.action").size(), 1u) << run.out;
    EXPECT_EQ(firstControl(run.out), -1) << run.out;
    EXPECT_EQ(firstControl(run.errors), -1) << run.errors;
    EXPECT_NE(run.out.find("^[[2J^[]0;owned^G^[]52;c;cm0gLXJm^[\\^M^H\xEF\xBF\xBD" "31m^?考点"), std::string::npos)
        << run.out;
}
