/*
 * Checks the shell's command-line handling: parseOptions turns an argument list into options or a
 * single error message, and needsDemoServers, parseClockStart, scriptClockStart and logFile derive
 * the run's servers, script clock and log place from the parsed options. The last test drives
 * startLog, which points foundation::Console at a bounded file. Tests that change shared device or
 * console state put it back before they end: the time zone is reset, and the console returns to
 * standard error before its file is read.
 */
#include "shell/Options.h"

#include "foundation/Console.h"
#include "foundation/DateFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(ShellOptionsTest, ReadsEveryOptionInBothSpellings) {
    // Both rows must parse to the same options. The installed-apps value is split on commas, with
    // spaces trimmed and empty pieces dropped, so "baidumap, weixin,,iosamap" gives three names.
    const std::vector<std::vector<std::string>> spellings = {
        {"--home", "/tmp/h", "--exam-server", "http://127.0.0.1:1/", "--app-server", "http://127.0.0.1:2/",
         "--settings", "s.json", "--script", "a.qirv", "--storyboard", "fx.storyboard", "--scene", "Login",
         "--installed-apps", "baidumap, weixin,,iosamap"},
        {"--home=/tmp/h", "--exam-server=http://127.0.0.1:1/", "--app-server=http://127.0.0.1:2/",
         "--settings=s.json", "--script=a.qirv", "--storyboard=fx.storyboard", "--scene=Login",
         "--installed-apps=baidumap, weixin,,iosamap"},
    };
    for (const auto& args : spellings) {
        // The first argument tells the two rows apart in a failure: "--home" for the separate
        // spelling, "--home=/tmp/h" for the joined one.
        SCOPED_TRACE(args.front());
        auto result = shell::parseOptions(args);
        ASSERT_EQ(result.error, "");
        const auto& o = result.options;
        EXPECT_EQ(o.home, "/tmp/h");
        EXPECT_EQ(o.examServer, "http://127.0.0.1:1/");
        EXPECT_EQ(o.appServer, "http://127.0.0.1:2/");
        EXPECT_EQ(o.settings, "s.json");
        EXPECT_EQ(o.script, "a.qirv");
        EXPECT_EQ(o.storyboard, "fx.storyboard");
        EXPECT_EQ(o.scene, "Login");
        EXPECT_EQ(o.installedApps, (std::vector<std::string>{"baidumap", "weixin", "iosamap"}));
        // Both server addresses are given here, so no demo server is needed.
        EXPECT_FALSE(o.needsDemoServers());
        EXPECT_FALSE(o.help);
    }
}

// The demo servers stand in for whichever address is not given.
TEST(ShellOptionsTest, DemoServersRunUnlessBothAddressesAreGiven) {
    // Each argument list is paired with the needsDemoServers result it should give; only the last,
    // with both addresses, turns them off.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{}, true},
        {{"--exam-server", "http://127.0.0.1:1/"}, true},
        {{"--app-server", "http://127.0.0.1:2/"}, true},
        {{"--exam-server", "http://127.0.0.1:1/", "--app-server", "http://127.0.0.1:2/"}, false},
    };
    for (const auto& [args, demo] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto result = shell::parseOptions(args);
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(result.options.needsDemoServers(), demo);
    }
}

TEST(ShellOptionsTest, RefusesWhatItDoesNotUnderstand) {
    // Each message must match exactly. An option word never counts as the value of the option
    // before it ("--exam-server --home"). An empty joined value ("--script=") counts as missing.
    // --scene needs --storyboard, and --now needs --script.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--colour"}, "unknown option --colour"},
        {{"script.qirv"}, "unexpected argument \"script.qirv\""},
        {{"--home"}, "--home needs a value"},
        {{"--script="}, "--script needs a value"},
        {{"--exam-server", "--home", "/tmp"}, "--exam-server needs a value"},
        {{"--scene", "Login"}, "--scene needs --storyboard"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--now", "2016-04-05"}, "--now needs --script (the interactive shell runs on the real clock)"},
        {{"--script", "a.qirv", "--now", "tomorrow"},
         "--now needs a date YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, not \"tomorrow\""},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.front());
        auto result = shell::parseOptions(args);
        EXPECT_EQ(result.error, message);
    }
}

// A script's clock starts where --now says, in the device's local time; only dates that exist are taken.
TEST(ShellOptionsTest, NowFixesWhereAScriptsClockStarts) {
    // A fixed zone makes the local-time conversion give the same seconds on every machine.
    // resetDevice at the end undoes it.
    ASSERT_TRUE(foundation::DateFormat::setTimeZone("Asia/Shanghai"));
    struct Case {
        const char* text;
        std::optional<foundation::DateComponents> moment;  // nothing: refused
    };
    // Accepted forms are a date alone, read as midnight, or a date, "T" and a full time. Refused
    // are dates that do not exist (2025 is no leap year, April has 30 days), a month, hour or
    // minute out of range, unpadded fields, a space separator, missing seconds, a zone suffix, a
    // sign and the empty string.
    const Case cases[] = {
        {"2016-04-05", foundation::DateComponents{2016, 4, 5, 0, 0, 0}},
        {"2016-04-05T09:30:15", foundation::DateComponents{2016, 4, 5, 9, 30, 15}},
        {"2024-02-29", foundation::DateComponents{2024, 2, 29, 0, 0, 0}},
        {"2026-12-31T23:59:59", foundation::DateComponents{2026, 12, 31, 23, 59, 59}},
        {"2025-02-29", std::nullopt},
        {"2016-04-31", std::nullopt},
        {"2016-13-01", std::nullopt},
        {"2016-00-10", std::nullopt},
        {"2016-04-05T24:00:00", std::nullopt},
        {"2016-04-05T09:60:00", std::nullopt},
        {"2016-4-5", std::nullopt},
        {"2016-04-05 09:00:00", std::nullopt},
        {"2016-04-05T09:00", std::nullopt},
        {"2016-04-05T09:00:00Z", std::nullopt},
        {"+016-04-05", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto seconds = shell::parseClockStart(c.text);
        // Presence is compared first, so the value is taken out only for accepted texts.
        ASSERT_EQ(seconds.has_value(), c.moment.has_value());
        if (seconds) {
            EXPECT_EQ(foundation::DateFormat::components(*seconds), *c.moment);
        }
    }
    // 2016-04-05 09:00 in Shanghai (UTC+8) is 01:00 UTC.
    EXPECT_EQ(shell::parseClockStart("2016-04-05T09:00:00"), 1459818000.0);

    // The value 1800000000 stands for the shell's real current time. With --now given it must be
    // ignored, leaving the 09:00 Shanghai moment from above.
    auto fixed = shell::parseOptions({"--script", "a.qirv", "--now", "2016-04-05T09:00:00"});
    ASSERT_EQ(fixed.error, "");
    EXPECT_EQ(shell::scriptClockStart(fixed.options, 1800000000.0), 1459818000.0);
    // Without --now the clock starts at the real current time the shell passes in.
    auto today = shell::parseOptions({"--script", "a.qirv"});
    ASSERT_EQ(today.error, "");
    EXPECT_EQ(shell::scriptClockStart(today.options, 1800000000.0), 1800000000.0);
    foundation::DateFormat::resetDevice();
}

// Interactive mode keeps the application's log off the terminal unless told; scripts keep it on standard
// error unless told.
TEST(ShellOptionsTest, TheLogGoesToTheHomeFolderInteractivelyAndToStandardErrorInScripts) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::filesystem::path> file;
    };
    // An interactive run logs to qirv.log in the home folder by default, and a script run logs to
    // the terminal. "-" means the terminal in either mode, and a relative name such as run.log is
    // kept as written.
    const std::vector<Case> cases = {
        {"interactive", {}, std::filesystem::path("/h/qirv.log")},
        {"interactive, a file named", {"--log", "/tmp/run.log"}, std::filesystem::path("/tmp/run.log")},
        {"interactive, on the terminal", {"--log", "-"}, std::nullopt},
        {"script", {"--script", "a.qirv"}, std::nullopt},
        {"script, a file named", {"--script", "a.qirv", "--log=run.log"}, std::filesystem::path("run.log")},
        {"script, on the terminal", {"--script", "a.qirv", "--log", "-"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = shell::parseOptions(c.arguments);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(shell::logFile(parsed.options, "/h"), c.file);
    }
    EXPECT_EQ(shell::parseOptions({"--log"}).error, "--log needs a value");
}

TEST(ShellOptionsTest, HelpAndAnEmptyInstalledList) {
    // The short -h sets help without an error.
    auto help = shell::parseOptions({"-h"});
    EXPECT_EQ(help.error, "");
    EXPECT_TRUE(help.options.help);
    // An empty installed list is accepted and gives no names, unlike the empty values refused
    // above.
    auto none = shell::parseOptions({"--installed-apps", ""});
    EXPECT_EQ(none.error, "");
    EXPECT_TRUE(none.options.installedApps.empty());
}

} // namespace

namespace {

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the start lines startLog writes. Each search resumes one character past the last match,
// so every start line is counted once.
std::size_t startsIn(const std::string& log) {
    std::size_t n = 0;
    for (auto at = log.find("==== qirv started "); at != std::string::npos; at = log.find("==== qirv started ", at + 1))
        ++n;
    return n;
}

// Each start adds to the log after a line of its own, so the run before a problem is still there when the
// person starts again; a log over its bound is moved beside it (replacing the one there), so the two files
// together stay bounded and hold the previous run.
TEST(ShellOptionsTest, TheLogKeepsThePreviousRunsWithinItsBound) {
    namespace fs = std::filesystem;
    // mkdtemp fills in the X's in place, so pattern then names the folder it created.
    std::string pattern = (fs::temp_directory_path() / "qirv-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path log = folder / "qirv.log", previous = folder / "qirv.log.1";
    // The bound of 200 bytes is small enough that one run's line of 200 x's puts the log over it.
    constexpr std::uintmax_t bound = 200;

    // Two starts under the bound append to the same file, so no kept file appears yet.
    for (int run = 1; run <= 2; ++run) {
        ASSERT_TRUE(shell::startLog(log, bound));
        foundation::Console::log("run " + std::to_string(run));
    }
    // The console is sent back to standard error before the file is read, so no later line lands
    // in it.
    foundation::Console::logToStandardError();
    std::string text = readAll(log);
    EXPECT_EQ(startsIn(text), 2u) << text;
    EXPECT_LT(text.find("run 1"), text.find("run 2")) << text;
    EXPECT_FALSE(fs::exists(previous));

    // Past the bound: the file goes beside the new one, and a third start replaces the kept one.
    for (int run = 3; run <= 5; ++run) {
        // Run 3 writes more than the bound, so starting run 4 moves the log aside. Starting run 5
        // moves it again, replacing the kept file, which then holds run 4 while the log holds only
        // run 5.
        ASSERT_TRUE(shell::startLog(log, bound));
        foundation::Console::log("run " + std::to_string(run) + " " + std::string(bound, 'x'));
    }
    foundation::Console::logToStandardError();
    text = readAll(log);
    const std::string kept = readAll(previous);
    EXPECT_EQ(startsIn(text), 1u) << text;
    EXPECT_NE(text.find("run 5"), std::string::npos) << text;
    EXPECT_NE(kept.find("run 4"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("run 1"), std::string::npos) << kept;
    // Only the owner may read and write the log.
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // startLog returns false when the log's folder does not exist.
    EXPECT_FALSE(shell::startLog(folder / "missing" / "qirv.log", bound));
    fs::remove_all(folder);
}

} // namespace
