#pragma once

#include "community/ActivityClasses.h"
#include "BuildPaths.h"
#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/UserModel.h"
#include "foundation/DateFormat.h"
#include "foundation/Files.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "foundation/Values.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Driver.h"
#include "kit/Hud.h"
#include "kit/ImagePicker.h"
#include "kit/PickerSheets.h"
#include "kit/Renderer.h"
#include "kit/Storyboard.h"
#include "net/ActivityIndicator.h"
#include "net/Reachability.h"
#include "support/ScreenStage.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace acttest {

inline const char* const kActsPath = "/api/app2/acts";
inline const char* const kJoinPath = "/api/app2/joinact";
inline const char* const kModesPath = "/api/app2/actmodes";
inline const char* const kAddPath = "/api/app2/addact";

// A picture of one solid colour and size, as JPEG bytes in a reply.
inline support::Reply pictureReply(int width, int height) {
    auto bytes = kit::Image::filled(width, height, kit::Color::rgb(36, 166, 253)).jpeg(0.8);
    return support::Reply::text(std::string(bytes.begin(), bytes.end()), "image/jpeg");
}

// A fresh application on the manual clock with a private home folder, the application server played by a
// local test server, the network reachable and a navigation controller in the window whose root stands for
// the home menu. The screens under test are pushed on it, as the home menu does.
class ActivityScreenTest : public testing::Test, protected support::ScreenStage {
protected:
    void SetUp() override {
        foundation::RunLoop::main().reset();
        kit::Application::shared().reset();
        kit::modals::reset();
        kit::PickerSheet::reset();
        kit::Hud::resetShared();
        net::ActivityIndicator::shared().reset();
        net::Reachability::shared().reset();
        net::Reachability::shared().startMonitoring();
        foundation::RunLoop::main().runUntilIdle();
        kit::ImagePickerController::setCameraAvailable(true);
        kit::Bundle::main().setRoot(QIRV_SOURCE_DIR "/resources");
        foundation::DateFormat::setTimeZone("Asia/Shanghai");
        home = std::filesystem::temp_directory_path() / ("qirv-acts-" + std::to_string(::getpid()) + "-" +
                                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home);
        foundation::AppFolders::setHome(home);
        foundation::UserDefaults::standard().reset();
        Config::shared().loadObject({{"appName", "Qirv自考"}, {"appScheme", "Korvel"}});
        Config::shared().setAppBase(server.baseUrl());
        registerActivityClasses();

        showStage();
    }

    void TearDown() override {
        server.releaseAll();
        foundation::Background::settle();
        closeStage();
        kit::modals::reset();
        kit::PickerSheet::reset();
        kit::Hud::resetShared();
        kit::Application::shared().reset();
        net::Reachability::shared().reset();
        foundation::RunLoop::main().reset();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    void signIn(const std::string& email) {
        auto user = std::make_shared<UserModel>();
        user->email = email;
        user->uk = "3f9a1c0e7b2d4a68";
        user->uname = "张伟";
        ASSERT_TRUE(user->save());
    }

    // The wall clock of the manual clock, as a Shanghai local time "yyyy-MM-dd HH:mm:ss".
    static void setNow(const std::string& localTime) {
        auto t = foundation::DateFormat::parse(localTime, "yyyy-MM-dd HH:mm:ss");
        ASSERT_TRUE(t.has_value()) << localTime;
        auto clock = std::dynamic_pointer_cast<foundation::ManualClock>(foundation::RunLoop::main().clock());
        ASSERT_TRUE(clock);
        clock->setWall(*t);
    }

    static void networkOff() {
        net::Reachability::shared().setNetwork(net::ReachabilityStatus::NotReachable);
        foundation::RunLoop::main().runUntilIdle();
    }

    template <class T> static std::shared_ptr<T> make(const std::string& scene) {
        return kit::Storyboard::named("Activity")->instantiate<T>(scene);
    }

    // Pushes a screen and lets whatever it sends be answered and handled.
    template <class T> std::shared_ptr<T> push(const std::string& scene) {
        auto screen = make<T>(scene);
        navigation->pushViewController(screen, false);
        settle();
        return screen;
    }

    // Runs the main loop (the refresh header starts on its next turn) and waits for every request, picture
    // read and main-queue hand-over to finish.
    static void settle() {
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(foundation::Background::settle());
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(foundation::Background::settle());
    }

    kit::ViewController* top() const { return navigation->topViewController(); }
    static std::string screenText() { return kit::renderScreen(); }

    static std::optional<std::string> notice() { return support::untitledNotice(); }

    static bool indicatorOn() { return support::networkIndicatorOn(); }

    support::TestServer server;
    std::filesystem::path home;
    kit::Driver driver;
};

} // namespace acttest
