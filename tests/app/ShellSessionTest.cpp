#include "ShellFixture.h"

#include "shell/Session.h"

#include "kit/Renderer.h"

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace shelltest {
namespace {

struct ScriptRun {
    int status = 0;
    std::string out;
    std::string errors;
};

// A wait for replies that a busy machine does not run out of: the screen after it is the settled one.
constexpr double kPatient = 30;

class ShellSessionTest : public ShellTest {
protected:
    // What an interactive session over INPUT printed.
    std::string interactive(std::istream& input, bool prompt = false, double settleSeconds = kPatient,
                            const foundation::Background::Cause& launch = {}) {
        std::ostringstream out;
        shell::runInteractive(input, shell, out, prompt, {settleSeconds, shell::kGatherSeconds}, launch);
        return out.str();
    }
    std::string interactive(const std::string& text, bool prompt = false) {
        std::istringstream input(text);
        return interactive(input, prompt);
    }

    ScriptRun run(const std::string& text) {
        std::istringstream script(text);
        std::ostringstream out, errors;
        ScriptRun r;
        r.status = shell::runScript(script, "walk.qirv", shell, out, errors);
        r.out = out.str();
        r.errors = errors.str();
        return r;
    }
};

TEST_F(ShellSessionTest, APassingScriptEchoesEachCommandWithTheScreen) {
    auto r = run("# the probe answers\n"
                 "\n"
                 "tap 问一下\n"
                 "expect 四十二\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.out.find("# the probe"), std::string::npos);
    auto tap = r.out.find("> tap 问一下\n== 探针 ==");
    auto expect = r.out.find("> expect 四十二\n");
    ASSERT_NE(tap, std::string::npos) << r.out;
    ASSERT_NE(expect, std::string::npos) << r.out;
    EXPECT_LT(tap, expect);
}

// The first failing line ends the run: nothing after it runs, and errors name the line, say why and show
// the screen.
TEST_F(ShellSessionTest, TheFirstFailingLineStopsTheRun) {
    const std::pair<const char*, const char*> failures[] = {
        {"expect 登录成功", "failed: the screen does not show \"登录成功\""},
        {"tap 没有这个", "没有这个"},
        {"wait soon", "wait SECONDS"},
    };
    for (const auto& [line, why] : failures) {
        SCOPED_TRACE(line);
        probe().name->setText("");
        auto r = run(std::string("type name 甲\n# comment\n") + line + "\ntype name 乙\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.errors.find(std::string("walk.qirv:3: ") + line + "\n"), 0u) << r.errors;
        EXPECT_NE(r.errors.find(why), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("screen:\n== 探针 ==\n"), std::string::npos) << r.errors;
        EXPECT_EQ(probe().name->text(), "甲");
    }
}

// A script's lines may hold anything: their echo, the failing line's report and the unknown command it names show
// control characters as marks, so that a script cannot command the terminal it runs at (retitle it, clear it).
TEST_F(ShellSessionTest, AScriptsLinesReachTheTerminalWithControlCharactersAsMarks) {
    auto r = run("expect-not x\x07y\nbogus\x1b]0;PWNED\x07\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("> expect-not x^Gy\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.errors.find("walk.qirv:2: bogus^[]0;PWNED^G\nfailed: unknown command \"bogus^[]0;PWNED^G\""), 0u)
        << r.errors;
    for (const std::string* text : {&r.out, &r.errors})
        EXPECT_EQ(text->find_first_of("\x1b\x07"), std::string::npos) << *text;
}

// What the launch started (here the reachability monitor's first report, queued on the main thread) has
// landed before the first command runs, as before "expect": the first tap sees the network.
TEST_F(ShellSessionTest, TheLaunchSettlesBeforeTheFirstCommand) {
    net::Reachability::shared().startMonitoring();
    ASSERT_FALSE(net::Reachability::shared().isReachable());
    auto r = run("tap 网络\n"
                 "expect 有网络\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(probe().answer->text, "有网络");
}

TEST_F(ShellSessionTest, QuitEndsTheRunWithSuccess) {
    auto r = run("type name 甲\nquit\ntype name 乙\nexpect 不会到这里\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(probe().name->text(), "甲");
    EXPECT_EQ(r.out.find("不会到这里"), std::string::npos);
}

// Interactive lines are carried out one at a time on the main thread while the loop runs; "quit" ends the
// session and what follows it is never read into the application.
TEST_F(ShellSessionTest, InteractiveSessionRunsLinesInOrderUntilQuit) {
    std::istringstream input("type name 李四\ntap 问一下\nexpect 四十二\nexpect 没有的东西\nquit\ntype name 王五\n");
    std::ostringstream out;
    shell::runInteractive(input, shell, out, false);
    EXPECT_EQ(probe().name->text(), "李四");
    EXPECT_EQ(probe().answer->text, "四十二");
    EXPECT_NE(out.str().find("the screen does not show \"没有的东西\""), std::string::npos) << out.str();
}

TEST_F(ShellSessionTest, InteractiveSessionEndsAtTheEndOfInput) {
    std::istringstream input("type name 李四\n");
    std::ostringstream out;
    shell::runInteractive(input, shell, out, true);
    EXPECT_EQ(probe().name->text(), "李四");
    EXPECT_NE(out.str().find("qirv> "), std::string::npos);
    EXPECT_NE(out.str().find("{李四}"), std::string::npos);
}

// Input given in parts, each after its own step has run (on the reader's thread), and a last step before it
// reports the end. The interactive reader asks for a line only once the one before has been carried out and
// its screen shown, so a part's step runs after the screens of every line before it, at the prompt.
class InputSteps : public std::streambuf {
public:
    struct Part {
        std::function<void()> before;
        std::string text;
    };
    InputSteps(std::vector<Part> parts, std::function<void()> atEnd) : m_parts(std::move(parts)) {
        m_parts.push_back({std::move(atEnd), {}});
    }

protected:
    int_type underflow() override {
        while (m_next < m_parts.size()) {
            Part& part = m_parts[m_next++];
            if (auto before = std::exchange(part.before, nullptr)) before();
            if (part.text.empty()) continue;
            setg(part.text.data(), part.text.data(), part.text.data() + part.text.size());
            return traits_type::to_int_type(part.text.front());
        }
        return traits_type::eof();
    }

private:
    std::vector<Part> m_parts;
    std::size_t m_next = 0;
};

// Input that gives its text, then runs atEnd once before it reports the end.
class InputThen : public InputSteps {
public:
    InputThen(std::string text, std::function<void()> atEnd)
        : InputSteps({{nullptr, std::move(text)}}, std::move(atEnd)) {}
};

// The screens one interactive session printed, in order; each with the lines told before its title (what
// came and went, what was handed to other applications).
std::vector<std::string> screensOf(const std::string& out) {
    const std::string head = "== 探针 ==";
    std::vector<std::size_t> starts;
    for (auto at = out.find(head); at != std::string::npos; at = out.find(head, at + head.size())) {
        std::size_t start = at;
        while (start > 0) {
            const auto line = out.rfind('\n', start - 2);
            const auto from = line == std::string::npos ? 0 : line + 1;
            const std::string_view told(out.data() + from, start - from);
            if (told.rfind("(( earlier", 0) != 0 && told.rfind("(( opened", 0) != 0) break;
            start = from;
        }
        starts.push_back(start);
    }
    std::vector<std::string> screens;
    for (std::size_t i = 0; i < starts.size(); ++i)
        screens.push_back(out.substr(starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : std::string::npos));
    return screens;
}

// The first screen comes once what the launch started has landed, as a person would first see it.
TEST_F(ShellSessionTest, TheFirstInteractiveScreenWaitsForTheLaunchsReplies) {
    ASSERT_TRUE(driver.tap("问一下"));
    const std::string out = interactive("");
    const auto screens = screensOf(out);
    ASSERT_EQ(screens.size(), 1u) << out;
    EXPECT_NE(screens[0].find("四十二"), std::string::npos) << out;
}

// The screen after a typed command shows the reply it asked for, without a sync, and only once.
TEST_F(ShellSessionTest, TheScreenAfterACommandWaitsForItsReply) {
    const std::string out = interactive("tap 问一下\n", true);
    const auto screens = screensOf(out);
    ASSERT_EQ(screens.size(), 2u) << out;
    EXPECT_EQ(screens[0].find("四十二"), std::string::npos) << out;
    EXPECT_NE(screens[1].find("四十二"), std::string::npos) << out;
    EXPECT_NE(screens[1].find("qirv> "), std::string::npos) << out;
}

// A reply still out when the wait ends: the screen is shown as it stands, and again once the reply lands.
// "quit" leaves at once, owing nothing.
TEST_F(ShellSessionTest, AReplyStillOutShowsTheScreenAgainWhenItLands) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit after the command" : "end of input after the command");
        probe().answer->text = "";
        server.hold();
        InputThen text(quit ? "tap 问一下\nquit\n" : "tap 问一下\n", [this] { server.release(); });
        std::istream input(&text);
        const std::string out = interactive(input, false, 0.05);
        server.release();
        ASSERT_TRUE(foundation::Background::settle());
        const auto screens = screensOf(out);
        if (quit) {
            ASSERT_EQ(screens.size(), 2u) << out;
        } else {
            ASSERT_EQ(screens.size(), 3u) << out;
            EXPECT_NE(screens[2].find("四十二"), std::string::npos) << out;
        }
        EXPECT_EQ(screens[1].find("四十二"), std::string::npos) << out;
    }
}

// A picture still out holds no screen back: the first screen and the one after a command come as soon as
// their own work is done. When the picture lands, the screen is shown again with it.
TEST_F(ShellSessionTest, ScreensDoNotWaitForPicturesAndShowAgainWhenOneLands) {
    std::mutex mutex;
    std::condition_variable releasedChanged;
    bool released = false;
    std::weak_ptr<kit::Label> label = probe().answer;
    foundation::Background::run(foundation::Background::Lane::Pictures, [&, label] {
        {
            std::unique_lock lock(mutex);
            releasedChanged.wait(lock, [&] { return released; });
        }
        foundation::MainQueue::async([label] {
            if (auto l = label.lock()) l->text = "图来了";
        });
    });
    InputThen text("tap 问一下\n", [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        releasedChanged.notify_all();
        // The picture's work is over (its screen change posted) before the input ends.
        while (foundation::Background::inFlight(foundation::Background::Lane::Pictures) != 0)
            std::this_thread::yield();
    });
    std::istream input(&text);
    const std::string out = interactive(input);
    const auto screens = screensOf(out);
    ASSERT_EQ(screens.size(), 3u) << out;
    EXPECT_EQ(screens[0].find("四十二"), std::string::npos) << out;
    EXPECT_NE(screens[1].find("四十二"), std::string::npos) << out;
    EXPECT_EQ(screens[1].find("图来了"), std::string::npos) << out;
    EXPECT_NE(screens[2].find("图来了"), std::string::npos) << out;
}

// A request an earlier command left behind (its reply held) holds no later screen back: the screen after the
// next command waits for that command's own work only, so it is not owed when the held reply lands at the
// end. (A screen that waited for every request would wait out its limit and come again with the reply.)
TEST_F(ShellSessionTest, ARequestAnEarlierCommandLeftDoesNotHoldTheNextScreen) {
    server.hold();
    {
        foundation::Background::CauseScope earlier(foundation::Background::Cause::make());
        ASSERT_TRUE(driver.tap("问一下"));
    }
    InputThen text("type name 甲\n", [this] {
        server.release();
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([this] { return server.hits.load() == 1; }, kPatient));
    });
    std::istream input(&text);
    const std::string out = interactive(input, false, kPatient, foundation::Background::Cause::make());
    ASSERT_TRUE(foundation::Background::settle());
    const auto screens = screensOf(out);
    ASSERT_EQ(screens.size(), 2u) << out;
    EXPECT_NE(screens[1].find("{甲}"), std::string::npos) << out;
    EXPECT_EQ(out.find("四十二"), std::string::npos) << out;
    EXPECT_EQ(probe().answer->text, "四十二");
}

// A HUD or alert that appears while the session waits at its prompt (on a timer, from a reply) is shown as it
// appears, before the next command runs: the command a HUD or alert refuses is refused for something the
// person has seen, and a message that came and went is told before the command, not with its screen.
TEST_F(ShellSessionTest, AHudOrAlertAppearingAtThePromptIsShownBeforeTheNextCommand) {
    struct Case {
        const char* name;
        std::function<void()> appear;
        std::string shown;   // on the screen shown at the prompt
        std::string refusal; // what the next command is refused with; empty: it runs
    };
    const Case cases[] = {
        {"a HUD that blocks touches", [] { kit::Hud::shared().showWithStatus("请稍候", kit::Hud::Mask::Clear); },
         "请稍候", "HUD"},
        {"an alert", [] { kit::AlertView::make("提示", "确定要走吗?", {}, "取消", {"确定"})->show(); }, "确定要走吗?",
         "alert"},
        {"a HUD message that came and went",
         [] {
             kit::Hud::svp().showInfoWithStatus("分享成功");
             kit::Hud::svp().dismiss();
         },
         "(( earlier: i 分享成功 ))", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe().answer->text = "";
        InputSteps text({{nullptr, "show\n"}, {[&c] { foundation::MainQueue::sync(c.appear); }, "tap 问一下\n"}},
                        nullptr);
        std::istream input(&text);
        const std::string out = interactive(input);
        const auto screens = screensOf(out);
        ASSERT_GE(screens.size(), 3u) << out;
        // The first screen, the one after "show", then the one the appearance called for.
        EXPECT_EQ(screens[1].find(c.shown), std::string::npos) << out;
        EXPECT_NE(screens[2].find(c.shown), std::string::npos) << out;
        EXPECT_EQ(screens[2].find("四十二"), std::string::npos) << out;
        if (c.refusal.empty()) {
            ASSERT_EQ(screens.size(), 4u) << out;
            EXPECT_NE(screens[3].find("四十二"), std::string::npos) << out;
            EXPECT_EQ(screens[3].find(c.shown), std::string::npos) << "told once\n" << out;
        } else {
            ASSERT_EQ(screens.size(), 3u) << out;
            const auto refused = out.find(c.refusal, out.find(c.shown));
            EXPECT_NE(refused, std::string::npos) << out;
        }
        kit::Hud::shared().dismiss();
        kit::modals::reset();
        ASSERT_TRUE(foundation::Background::settle());
    }
}

// Pictures landing close together show the screen once: the first opens a window of 0.2 s and the screen
// comes at its end, with every picture landed meanwhile; a screen they did not change is not shown again; a
// HUD shows at once. The times are fed in, as the session feeds its clock's.
TEST_F(ShellSessionTest, PicturesLandingCloseTogetherShowTheScreenOnce) {
    enum class What { Picture, Unchanged, Hud };
    // Times in milliseconds.
    struct Landing {
        long at;
        What what;
    };
    struct Case {
        const char* name;
        std::vector<Landing> landings;
        std::vector<long> shownAt;
    };
    const auto pictures = [](std::initializer_list<long> times) {
        std::vector<Landing> landings;
        for (long at : times)
            landings.push_back({at, What::Picture});
        return landings;
    };
    const Case cases[] = {
        {"one picture", pictures({0}), {200}},
        {"a news page's seven pictures within 80 ms", pictures({0, 10, 20, 40, 50, 70, 80}), {200}},
        {"two pages a second apart", pictures({0, 50, 1000, 1050}), {200, 1200}},
        {"a picture every 150 ms", pictures({0, 150, 300, 450}), {200, 500}},
        {"pictures that change nothing", {{0, What::Unchanged}, {100, What::Unchanged}}, {}},
        {"a HUD amid pictures", {{0, What::Picture}, {50, What::Hud}, {100, What::Picture}}, {50, 300}},
    };
    constexpr double kWindow = 0.2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe().answer->text = "";
        std::ostringstream out;
        shell::PromptScreens screens(shell, out, false, kWindow);
        screens.commandShown(foundation::Background::Cause(), true);
        std::vector<long> shownAt;
        auto look = [&](double now) {
            const auto before = out.str().size();
            screens.look(now);
            if (out.str().size() != before) shownAt.push_back(std::lround(now * 1000));
        };
        int landed = 0;
        for (const auto& landing : c.landings) {
            // As the session's loop: a window that closes before the next landing is looked at when it closes.
            const double at = static_cast<double>(landing.at) / 1000;
            while (screens.lookBy() && *screens.lookBy() <= at)
                look(*screens.lookBy());
            if (landing.what == What::Hud) {
                kit::Hud::shared().showSuccessWithStatus("好了");
            } else {
                const std::string text = landing.what == What::Picture ? "图" + std::to_string(++landed) : "";
                std::weak_ptr<kit::Label> label = probe().answer;
                foundation::Background::run(foundation::Background::Lane::Pictures, [label, text] {
                    foundation::MainQueue::async([label, text] {
                        if (auto l = label.lock()) l->text = text;
                    });
                });
                ASSERT_TRUE(foundation::Background::settle());
            }
            if (screens.wantsLook()) look(at);
        }
        while (screens.lookBy())
            look(*screens.lookBy());
        EXPECT_FALSE(screens.wantsLook());
        EXPECT_EQ(shownAt, c.shownAt) << out.str();
        if (landed > 0) {
            EXPECT_NE(out.str().rfind("图" + std::to_string(landed)), std::string::npos) << out.str();
        }
        kit::Hud::shared().dismiss();
    }
}

// What the application handed to other applications is told once, on the screens' stream, before the
// screen: in scripts and interactively alike.
TEST_F(ShellSessionTest, AddressesOpenedByTheSystemAreToldOnceBeforeTheScreen) {
    kit::Application::shared().openURL("https://apps.example.com/app/1");
    auto r = run("show\nshow\n");
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.out.find("> show\n(( opened https://apps.example.com/app/1 ))\n== 探针 =="), 0u) << r.out;
    EXPECT_EQ(r.out.find("(( opened"), r.out.rfind("(( opened")) << r.out;

    kit::Application::shared().openURL("http://127.0.0.1/a.mp4");
    const std::string out = interactive("");
    EXPECT_EQ(out.find("(( opened http://127.0.0.1/a.mp4 ))\n== 探针 =="), 0u) << out;
}

// A HUD message or alert that came and went before a screen showed it is told with the next screen, once, in
// scripts and interactively; "expect" sees it. One still showing is on the screen as it is.
TEST_F(ShellSessionTest, MessagesThatCameAndWentAreToldOnceWithTheNextScreen) {
    struct Case {
        const char* name;
        std::function<void()> happen;
        std::string text;
        std::string line;  // empty: no "earlier" line, the message shows on the screen itself
    };
    std::shared_ptr<kit::View> host;
    const Case cases[] = {
        {"success HUD dismissed",
         [] {
             kit::Hud::shared().showSuccessWithStatus("登录成功");
             kit::Hud::shared().dismiss();
         },
         "登录成功", "(( earlier: OK 登录成功 ))"},
        {"HUD gone with the screen that showed it",
         [&host] {
             host = std::make_shared<kit::View>();
             kit::Hud::over(*host)->showErrorWithStatus("没有网络");
             host.reset();
         },
         "没有网络", "(( earlier: X 没有网络 ))"},
        {"text replaced by another",
         [] {
             kit::Hud::svp().showText("已复制");
             kit::Hud::svp().showInfoWithStatus("分享成功");
             kit::Hud::svp().dismiss();
         },
         "已复制", "(( earlier: 已复制 ))"},
        {"alert answered",
         [] {
             kit::AlertView::make("提交成功", std::nullopt, {}, "确定")->show();
             kit::modals::tap("确定");
         },
         "提交成功", "(( earlier alert: 提交成功, answered 确定 ))"},
        {"HUD still showing", [] { kit::Hud::shared().showSuccessWithStatus("好了"); }, "好了", ""},
    };
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.happen();
        const std::string shownLine = c.line.empty() ? "(( OK " + c.text + " ))" : c.line;
        // "expect" on the line after the screen that told it still sees it.
        auto r = run("show\nexpect " + c.text + "\nexpect-not earlier:\n");
        EXPECT_EQ(r.status, 0) << r.errors << r.out;
        // Told with the screen after the first command, not again after the second; one still showing stays
        // on all three.
        EXPECT_EQ(count(r.out, shownLine), c.line.empty() ? 3u : 1u) << r.out;
        const auto second = r.out.find("> expect ");
        EXPECT_LT(r.out.find(shownLine), second) << r.out;
        // After the first screen only the script's own "expect-not earlier:" says it.
        EXPECT_EQ(count(r.out.substr(second), "earlier:"), 1u) << r.out;

        kit::Hud::shared().dismiss();
        c.happen();
        const std::string out = interactive("");
        EXPECT_EQ(count(out, shownLine), 1u) << out;
        kit::Hud::shared().dismiss();
        kit::Hud::svp().dismiss();
    }
}

class ShellLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main().reset();
        kit::Application::shared().reset();
        kit::registerClass<ShellProbeController>("ShellProbeController");
    }
    void TearDown() override {
        kit::Application::shared().reset();
        foundation::RunLoop::main().reset();
    }
};

TEST_F(ShellLaunchTest, OpensTheInitialSceneOrTheOneNamed) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, "== 探针 =="},
        {"Plain", "这里什么也没有"},
    };
    for (const auto& [scene, shown] : cases) {
        SCOPED_TRACE(scene.value_or("initial"));
        kit::Application::shared().reset();
        auto launched = shell::launch(shell::fixtureLauncher(fixture("Probe.storyboard"), scene), {});
        ASSERT_EQ(launched.error, "");
        ASSERT_NE(kit::Application::shared().window(), nullptr);
        EXPECT_TRUE(kit::Application::shared().window()->isKeyWindow());
        EXPECT_NE(kit::renderScreen().find(shown), std::string::npos) << kit::renderScreen();
    }
}

// A launch that cannot show the application is a failure that says why, never a crash or an empty window.
TEST_F(ShellLaunchTest, FailedLaunchesSayWhy) {
    const std::pair<shell::Launcher, const char*> cases[] = {
        {shell::fixtureLauncher(fixture("Probe.storyboard"), "Nowhere"), "no scene \"Nowhere\"; scenes: "},
        {shell::fixtureLauncher(fixture("Missing.storyboard"), std::nullopt), "Missing"},
        {[](const shell::Environment&) { return shell::LaunchResult{}; }, "the application opened no window"},
        {[](const shell::Environment&) { return shell::LaunchResult{"the settings are unreadable", {}}; },
         "the settings are unreadable"},
    };
    for (const auto& [launcher, why] : cases) {
        SCOPED_TRACE(why);
        kit::Application::shared().reset();
        auto launched = shell::launch(launcher, {});
        EXPECT_NE(launched.error.find(why), std::string::npos) << launched.error;
    }
}

} // namespace
} // namespace shelltest
