#pragma once

#include "app/AppFixture.h"

#include "app/AppDelegate.h"
#include "foundation/RunLoop.h"
#include "kit/Alerts.h"
#include "kit/Driver.h"
#include "kit/Hud.h"
#include "kit/ImageLoader.h"
#include "kit/PickerSheets.h"
#include "net/Reachability.h"
#include "registry/AppClasses.h"
#include "support/ScreenStage.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace support {

// The application launched as a person starts it, on a fresh apptest::AppFixture, with the console's driver
// to tap through its screens.
class LaunchedAppTest : public apptest::AppFixture {
protected:
    // Scripts the application server's init document, launches the application and lets its first requests
    // and their replies run out.
    std::shared_ptr<AppDelegate> launch(const nlohmann::json& init) {
        app.reply("/api/app2/init", support::Reply::json(init));
        auto delegate = launchApplication();
        settle();
        return delegate;
    }

    // Whether any HUD of the run showed that message of that kind.
    static bool hudShowed(kit::Hud::Kind kind, const std::string& text) {
        for (const auto& m : kit::Hud::allMessages())
            if (m.kind == kind && m.text == text)
                return true;
        return false;
    }
    // The front alert's message ("" when it has none); nothing when no alert shows.
    static std::optional<std::string> frontAlertMessage() {
        auto front = kit::modals::front();
        if (!front)
            return std::nullopt;
        return front->message.value_or("");
    }

    kit::Driver driver;
};

// Screens tested one by one, without the launched application: a fresh apptest::AppFixture with no alert,
// picker sheet or image download left over, the network up, and the stage (a navigation controller in the key
// window) on which the screens are pushed. A fixture signs its own candidate in.
class StagedScreenTest : public apptest::AppFixture, protected support::ScreenStage {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        clearKit();
        net::Reachability::shared().startMonitoring();
        foundation::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(net::Reachability::shared().isReachable());
        showStage();
    }

    void TearDown() override {
        // Replies still held back land before the next case starts from a clean slate.
        exam.releaseAll();
        app.releaseAll();
        settle();
        foundation::RunLoop::main().runUntilIdle();
        closeStage();
        clearKit();
        AppFixture::TearDown();
    }

    static bool indicatorOn() { return support::networkIndicatorOn(); }

    kit::Driver driver;

private:
    static void clearKit() {
        kit::modals::reset();
        kit::PickerSheet::reset();
        kit::ImageLoader::shared().reset();
    }
};

} // namespace support
