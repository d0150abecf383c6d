#pragma once

#include "core/Config.h"
#include "BuildPaths.h"
#include "foundation/Console.h"
#include "foundation/DateFormat.h"
#include "foundation/Files.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "kit/Application.h"
#include "kit/Hud.h"
#include "kit/Storyboard.h"
#include "net/ActivityIndicator.h"
#include "net/Reachability.h"
#include "registry/AppClasses.h"
#include "services/PaymentClient.h"
#include "services/SharingClient.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace apptest {

// A fresh application for every case: its own home folder, empty defaults, both servers scripted on
// 127.0.0.1, an idle run loop on the manual clock, and no window, HUD message or registration left over.
class AppFixture : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qirv-app-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home = pattern;
        ASSERT_TRUE(foundation::AppFolders::setHome(home));
        foundation::UserDefaults::standard().reset();
        foundation::RunLoop::main().reset();
        foundation::NotificationCenter::defaultCenter().removeAll();
        foundation::DateFormat::setTimeZone("Asia/Shanghai");
        kit::Application::shared().reset();
        kit::Hud::resetShared();
        kit::Bundle::main().setRoot(std::filesystem::path(QIRV_SOURCE_DIR) / "resources");
        net::Reachability::shared().reset();
        net::ActivityIndicator::shared().reset();
        services::SharingClient::shared().reset();
        services::PaymentClient::shared().reset();
        registerApplicationClasses();
        // Fresh settings: no secret handed over by an earlier case survives.
        Config::shared().load(std::filesystem::path(QIRV_SOURCE_DIR) / "resources" / "Settings.json");
        Config::shared().setExamBase(exam.baseUrl());
        Config::shared().setAppBase(app.baseUrl());
    }

    void TearDown() override {
        foundation::Background::settle();
        kit::Application::shared().reset();
        foundation::RunLoop::main().reset();
        foundation::NotificationCenter::defaultCenter().removeAll();
        exam.stop();
        app.stop();
        std::filesystem::remove_all(home);
    }

    std::filesystem::path documents() const { return foundation::AppFolders::documents(); }

    // Lets every request, its reply and what the main queue does with it run to the end.
    static void settle() { ASSERT_TRUE(foundation::Background::settle()); }

    // The wall clock of the manual clock, as a Shanghai local time.
    static void setNow(const std::string& localTime) {
        auto t = foundation::DateFormat::parse(localTime, "yyyy-MM-dd HH:mm");
        ASSERT_TRUE(t.has_value()) << localTime;
        auto clock = std::dynamic_pointer_cast<foundation::ManualClock>(foundation::RunLoop::main().clock());
        ASSERT_TRUE(clock);
        clock->setWall(*t);
    }

    support::TestServer exam;
    support::TestServer app;
    std::filesystem::path home;
};

} // namespace apptest
