// Long texts typed and pasted into the application's own fields, as the console's `type` and `paste` do it
// (through the Driver, each change asking the screen's delegate, in UTF-16 ranges), followed by one drawing of
// the screen as the console shows it after a command: 100,000 ASCII characters typed into the login's e-mail
// field, 1,000,000 pasted into its password field (drawn masked), and 100,000 Chinese characters typed into
// the password-change form. Each is judged against one second; times are medians of three runs.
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

} // namespace

int main() {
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
