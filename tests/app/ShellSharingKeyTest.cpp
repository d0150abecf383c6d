/*
 * Checks which sharing key the application ends up with after a shell launch, given an optional
 * configured key and a demo key. Each case resets the shared singletons, reloads the shipped
 * settings pointed at the fixture's servers, optionally stores a key, launches through launchWith
 * and reads the key back from CoreUMeng.
 */
#include "AppFixture.h"
#include "BuildPaths.h"

#include "shell/Launch.h"
#include "ui/CoreUMeng.h"

namespace {

// The shell hands the application a sharing key of its own when the demo servers run, unless the person
// configured one.
class ShellSharingKeyTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        apptest::AppFixture::SetUp();
        CoreUMeng::reset();
    }
    // Resetting CoreUMeng on both ends keeps a key held by one test from showing in the next.
    void TearDown() override {
        CoreUMeng::reset();
        apptest::AppFixture::TearDown();
    }
    // Only the demo key varies between calls; the servers and home come from the fixture.
    shell::LaunchResult launchWith(const std::string& demoKey) {
        shell::Environment environment;
        environment.examBaseUrl = exam.baseUrl();
        environment.appBaseUrl = app.baseUrl();
        environment.home = home;
        environment.demoSharingAppKey = demoKey;
        return shell::launch(*shell::applicationLauncher(), environment);
    }
};

TEST_F(ShellSharingKeyTest, TheDemoKeyTurnsSharingOnOnlyWhenNoKeyIsConfigured) {
    struct Case {
        const char* name;
        std::optional<std::string> configured;
        std::string demo;
        std::optional<std::string> used;
    };
    const Case cases[] = {
        {"demo key", std::nullopt, "0123456789abcdef01234567", "0123456789abcdef01234567"},
        {"configured key wins", "56f1c2a3e0b9d4f7a8c61b2e", "0123456789abcdef01234567", "56f1c2a3e0b9d4f7a8c61b2e"},
        {"no key at all", std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh start: no application, no key kept, the settings as shipped.
        settle();
        kit::Application::shared().reset();
        foundation::RunLoop::main().reset();
        services::SharingClient::shared().reset();
        CoreUMeng::reset();
        Config::shared().load(std::filesystem::path(QIRV_SOURCE_DIR) / "resources" / "Settings.json");
        Config::shared().setExamBase(exam.baseUrl());
        Config::shared().setAppBase(app.baseUrl());
        if (c.configured) Config::shared().setSecret(Config::kSharingAppKey, *c.configured);
        auto launched = launchWith(c.demo);
        ASSERT_EQ(launched.error, "");
        // An expected std::nullopt means sharing stays off, as when neither key is given.
        EXPECT_EQ(CoreUMeng::umengGetAppKey(), c.used);
        settle();
    }
}

} // namespace
