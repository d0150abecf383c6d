// Long texts typed and pasted into the application's own fields, as the console's `type` and `paste` do it
// (through the Driver, each change asking the screen's delegate, in UTF-16 ranges), followed by one drawing of
// the screen as the console shows it after a command: 100,000 ASCII characters typed into the login's e-mail
// field, 1,000,000 pasted into its password field (drawn masked), and 100,000 Chinese characters typed into
// the password-change form. Each is judged against one second; times are medians of three runs.
// Last, 16 KB typed into the major search (专业查询) of a whole `qirv --script` run, where each key changes the
// search text: the run's time above the same run typing one key (within one second), the process's peak (under
// 60 MB) and the size of the application's log it leaves (under 1 MB).
#include "BenchSupport.h"
#include "InProcessApp.h"

#include "account/PasswordSettingViewController.h"
#include "app/LoginViewController.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "kit/Driver.h"
#include "kit/Renderer.h"
#include "kit/Storyboard.h"
#include "support/ScreenStage.h"
#include "support/TestServer.h"

#include <cstdio>
#include <fstream>

namespace {

struct Stage : support::ScreenStage {
    support::TestServer exam;
    support::TestServer server;
    std::filesystem::path home;
    kit::Driver driver;
    foundation::ConsoleCapture quiet;

    Stage() {
        home = std::filesystem::temp_directory_path() / ("qirv-bench-typing-" + std::to_string(getpid()));
        bench::prepareApplication(home, exam.baseUrl(), server.baseUrl());
        UserModel user;
        user.email = "zhangwei@example.com";
        user.uk = "UK1";
        user.pw_MD5 = "e10adc3949ba59abbe56e057f20f883e";
        user.save();
        showStage();
    }
    ~Stage() {
        closeStage();
        std::filesystem::remove_all(home);
    }

    void push(std::shared_ptr<kit::ViewController> screen) {
        navigation->pushViewController(std::move(screen), false);
        driver.runUntilIdle();
    }
    void pop() {
        navigation->popViewControllerAnimated(false);
        driver.runUntilIdle();
    }
};

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Median of three runs of one entry and the drawing after it; the field is emptied between runs.
double entrySeconds(Stage& stage, const std::string& field, const std::string& text, bool paste, std::size_t& length) {
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        stage.driver.clear(field);
        times.push_back(bench::timed([&] {
            if (paste) stage.driver.paste(field, text);
            else stage.driver.type(field, text);
            kit::renderScreen();
        }));
        length = stage.driver.findAs<kit::TextField>(field)->text().size();
    }
    return bench::median(times);
}

// The major search in a whole process: `qirv --script` typing `typed` into its search bar, against a local
// server answering every search it can read with one major (an address as long as 16 KB of text is more than
// it reads: that search is answered with an error, shown as the screen's alert).
void majorSearchTyping() {
    bench::printHeader("16 KB typed into the major search of a whole qirv run");
    const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("qirv-bench-typing-search-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    support::TestServer server;
    server.reply("/api/app2/init", support::Reply::json({{"status", 1}}));
    server.reply("/kvt/appAction_queryZYKCAP.action",
                 support::Reply::json({{"status", 1}, {"data", {{{"zydm", "120203K"}, {"zymc", "会计学(本科)"}}}}}));
    const auto base = bench::qirvAgainst(QIRV_EXECUTABLE, server.baseUrl());
    struct Figures {
        double seconds = 0;
        double peakMegabytes = 0;
        double logMegabytes = 0;
        int status = 0;
    };
    auto measure = [&](const std::string& typed) {
        std::vector<double> seconds, peaks, logs;
        Figures figures;
        for (int run = 0; run < 3; ++run) {
            const std::filesystem::path home = work / ("home-" + std::to_string(run));
            const std::filesystem::path log = work / ("qirv-" + std::to_string(run) + ".log");
            const std::filesystem::path script = work / "typing.qirv";
            std::ofstream(script) << "tap 专业查询\ntype searchBar " << typed << "\nsync\nshow\nquit\n";
            auto argv = base;
            for (const std::string& option : {std::string("--home"), home.string(), std::string("--log"), log.string(),
                                              std::string("--script"), script.string()})
                argv.push_back(option);
            const auto result = bench::runProcessAlone(argv);
            figures.status |= result.status;
            seconds.push_back(result.seconds);
            peaks.push_back(static_cast<double>(result.peakKilobytes) / 1024.0);
            std::error_code error;
            const auto size = std::filesystem::file_size(log, error);
            logs.push_back(error ? 0 : static_cast<double>(size) / (1024.0 * 1024.0));
        }
        figures.seconds = bench::median(seconds);
        figures.peakMegabytes = bench::median(peaks);
        figures.logMegabytes = bench::median(logs);
        return figures;
    };
    const std::string typed = repeated("kuaijixue", 2000).substr(0, 16 * 1024);
    const Figures one = measure("k");
    const Figures many = measure(typed);
    if (one.status != 0 || many.status != 0)
        std::printf("the search script stopped early (status %d / %d): the figures are of a shorter run\n", one.status,
                    many.status);
    std::printf("16 KB typed into the major search: run %.2f s (one key %.2f s), peak %.1f MB, log %.3f MB\n",
                many.seconds, one.seconds, many.peakMegabytes, many.logMegabytes);
    bench::printVerdict("type 16 KB into the major search, time above one key", many.seconds - one.seconds, 1, "s");
    bench::printVerdict("type 16 KB into the major search, peak of the process", many.peakMegabytes, 60, "MB");
    bench::printVerdict("type 16 KB into the major search, the log it leaves", many.logMegabytes, 1, "MB");
    std::filesystem::remove_all(work);
}

} // namespace

int main(int argc, char** argv) {
    if (auto launched = bench::launcherMain(argc, argv)) return *launched;
    majorSearchTyping();
    Stage stage;
    bench::printHeader("typing and pasting long texts into the application's fields");
    std::size_t length = 0;

    stage.push(kit::Storyboard::named("Main")->instantiate<LoginViewController>("Login"));
    const std::string ascii = repeated("abcdefghij", 10'000);
    const double typedAscii = entrySeconds(stage, "uidTextField", ascii, false, length);
    if (length != ascii.size()) std::printf("the e-mail field holds %zu bytes, not %zu\n", length, ascii.size());
    bench::printVerdict("type 100,000 ASCII characters into the login e-mail field", typedAscii, 1, "s");

    const std::string million = repeated("0123456789", 100'000);
    const double pasted = entrySeconds(stage, "passwordTextField", million, true, length);
    if (length != million.size()) std::printf("the password field holds %zu bytes, not %zu\n", length, million.size());
    bench::printVerdict("paste 1,000,000 characters into the login password field", pasted, 1, "s");
    stage.pop();

    stage.push(std::make_shared<PasswordSettingViewController>());
    const std::string chinese = repeated("自考密码修改表单", 12'500);
    const double typedChinese = entrySeconds(stage, "_PasswdTextField", chinese, false, length);
    if (length != chinese.size()) std::printf("the password field holds %zu bytes, not %zu\n", length, chinese.size());
    bench::printVerdict("type 100,000 Chinese characters into the password-change form", typedChinese, 1, "s");
    stage.pop();
    return 0;
}
