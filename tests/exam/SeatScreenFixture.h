#pragma once

#include "core/Config.h"
#include "BuildPaths.h"
#include "core/UserModel.h"
#include "exam/SeatClasses.h"
#include "foundation/Files.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "foundation/Values.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Driver.h"
#include "kit/Renderer.h"
#include "kit/Storyboard.h"
#include "net/ActivityIndicator.h"
#include "net/Reachability.h"
#include "services/MapDirections.h"
#include "support/ScreenStage.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace seattest {

inline const char* const kSeatPath = "/kvt/appAction_querySeat.action";

// A fresh application on the manual clock, a private home folder, the exam office played by a local test
// server, and a signed-in candidate. Screens are pushed on a navigation controller in the window, as the
// home menu does.
class SeatScreenTest : public testing::Test, protected support::ScreenStage {
protected:
    void SetUp() override {
        foundation::RunLoop::main().reset();
        kit::Application::shared().reset();
        kit::modals::reset();
        net::ActivityIndicator::shared().reset();
        net::Reachability::shared().reset();
        services::MapDirections::shared().reset();
        kit::Bundle::main().setRoot(QIRV_SOURCE_DIR "/resources");
        home = std::filesystem::temp_directory_path() /
               ("qirv-seats-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home);
        foundation::AppFolders::setHome(home);
        foundation::UserDefaults::standard().reset();
        Config::shared().loadObject({{"appName", "Qirv自考"}, {"appScheme", "Korvel"}});
        Config::shared().setExamBase(server.baseUrl());
        registerSeatClasses();
        signIn("zhangwei@example.com", "3f9a1c0e7b2d4a68");

        showStage();
    }

    void TearDown() override {
        // Replies still in flight land before the next case starts from a clean slate.
        server.releaseAll();
        foundation::Background::settle();
        closeStage();
        kit::modals::reset();
        kit::Application::shared().reset();
        foundation::RunLoop::main().reset();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    void signIn(std::optional<std::string> email, std::optional<std::string> uk) {
        auto user = std::make_shared<UserModel>();
        user->email = std::move(email);
        user->uk = std::move(uk);
        user->uname = "张伟";
        ASSERT_TRUE(user->save());
    }
    void signOut() { foundation::UserDefaults::standard().remove("userData"); }

    // Pushes a new screen of storyboard "Activity" and waits until its request has been answered and handled.
    template <class T>
    std::shared_ptr<T> open(const std::string& scene) {
        auto screen = kit::Storyboard::named("Activity")->instantiate<T>(scene);
        const std::size_t before = server.requestCount();
        navigation->pushViewController(screen, false);
        EXPECT_TRUE(server.waitForRequests(before + 1)) << "the screen sent no request";
        settle();
        return screen;
    }

    void settle() { EXPECT_TRUE(foundation::Background::settle()); }

    std::string screenText() const { return kit::renderScreen(); }

    static std::optional<std::string> notice() { return support::untitledNotice(); }

    static bool indicatorOn() { return support::networkIndicatorOn(); }

    support::TestServer server;
    std::filesystem::path home;
    kit::Driver driver;
};

} // namespace seattest
