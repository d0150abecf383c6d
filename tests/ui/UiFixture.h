/*
 * Base fixture for the screen tests. SetUp resets every shared singleton it touches, points app
 * storage at a temporary folder unique to the process and test, and loads the bundled settings
 * with the application base set to the local test server. It then turns the network on and shows
 * the stage, and TearDown releases held replies, settles, and clears the same state. Helpers
 * toggle the network, sign a user in or out, settle background work, advance the manual clock,
 * render the screen and format the front alert.
 */
#pragma once

#include "core/Config.h"
#include "BuildPaths.h"
#include "core/HttpHelper.h"
#include "core/UserModel.h"
#include "foundation/Files.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Driver.h"
#include "kit/Hud.h"
#include "kit/Renderer.h"
#include "kit/Storyboard.h"
#include "net/ActivityIndicator.h"
#include "net/Reachability.h"
#include "services/SharingClient.h"
#include "support/ScreenStage.h"
#include "support/TestServer.h"
#include "ui/CoreSVP.h"
#include "ui/CoreUMeng.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace uitest {

// A fresh application on the manual clock: a private home folder, empty defaults, the application server
// played by a local test server, the network reachable, and a window whose navigation controller holds a
// plain root screen for the screens under test to be pushed on.
class UiTest : public testing::Test, protected support::ScreenStage {
protected:
    void SetUp() override {
        foundation::RunLoop::main().reset();
        kit::Application::shared().reset();
        kit::Hud::resetShared();
        kit::modals::reset();
        CoreSVP::reset();
        net::ActivityIndicator::shared().reset();
        net::Reachability::shared().reset();
        services::SharingClient::shared().reset();
        CoreUMeng::reset();
        kit::Bundle::main().setRoot(QIRV_SOURCE_DIR "/resources");
        // The process id plus the test name keeps concurrent runs and successive tests apart. The
        // folder is removed first, so files left by an aborted run cannot leak in.
        home = std::filesystem::temp_directory_path() /
               ("qirv-ui-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home);
        foundation::AppFolders::setHome(home);
        foundation::UserDefaults::standard().reset();
        Config::shared().load(QIRV_SOURCE_DIR "/resources/Settings.json");
        // Requests to the application base go to the local test server.
        Config::shared().setAppBase(server.baseUrl());
        // HttpHelper messages reach the shared HUD, where tests read them. TearDown clears this
        // hook.
        HttpHelper::setPresenter([](const std::string& message) { kit::Hud::shared().showImage(std::nullopt, message); });
        networkOn(true);

        showStage();
    }

    void TearDown() override {
        // Release held replies before settling, so no background request is left waiting and the
        // settle can finish.
        server.releaseAll();
        foundation::Background::settle();
        HttpHelper::setPresenter({});
        closeStage();
        kit::modals::reset();
        kit::Application::shared().reset();
        foundation::RunLoop::main().reset();
        services::SharingClient::shared().reset();
        // Removal errors are ignored, so a leftover temporary folder does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    static void networkOn(bool on) {
        net::Reachability::shared().setNetwork(on ? net::ReachabilityStatus::ViaWiFi
                                                  : net::ReachabilityStatus::NotReachable);
        net::Reachability::shared().startMonitoring();
        // Drain the loop so observers have seen the reachability change before the caller
        // continues.
        foundation::RunLoop::main().runUntilIdle();
    }

    static void signIn(const std::string& email) {
        UserModel user;
        user.email = email;
        user.uk = "K1";
        ASSERT_TRUE(user.save());
    }
    static void signOut() { foundation::UserDefaults::standard().remove(UserModel::userDataKey); }

    // Waits for background work to finish, and records a failure if it does not.
    static void settle() { EXPECT_TRUE(foundation::Background::settle()); }
    // Advances the manual clock, so timers due within those seconds fire.
    static void wait(double seconds) { foundation::RunLoop::main().advance(seconds); }
    static std::string screen() { return kit::renderScreen(); }

    // The message of the untitled one-button alert on top, with its button; nothing when none shows.
    static std::optional<std::string> alertText() {
        auto front = kit::modals::front();
        if (!front) return std::nullopt;
        std::string buttons;
        for (const auto& title : front->buttonTitles()) buttons += "[" + title + "]";
        // The format is an optional "title|", the message, a space, and each button in brackets,
        // e.g. "未登录 [好的]".
        return (front->title ? *front->title + "|" : "") + front->message.value_or("") + " " + buttons;
    }

    support::TestServer server;
    std::filesystem::path home;
    kit::Driver driver;
};

} // namespace uitest
