#include "ShellFixture.h"

#include "shell/Session.h"

#include "kit/Renderer.h"

#include <sstream>

namespace shelltest {
namespace {

struct ScriptRun {
    int status = 0;
    std::string out;
    std::string errors;
};

class ShellSessionTest : public ShellTest {
protected:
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
