/*
 * A test base that launches the app with scripted init values and lets it settle. It offers the
 * steps a person would take: signing in, opening the drawer and switching the network. Tests read
 * results through the HUD's message history, the front alert and the drawer's account menu. Each
 * step drains the driver or the main run loop, so later checks see a settled state.
 */
#pragma once

#include "support/AppFixtures.h"

#include "account/LeftMenuViewController.h"
#include "app/AppDelegate.h"
#include "core/UserAct.h"
#include "core/UserModel.h"
#include "kit/Alerts.h"
#include "kit/Driver.h"
#include "kit/Hud.h"
#include "kit/Renderer.h"

#include <optional>
#include <string>

namespace accounttest {

// The launched application with scripted servers, as a person finds it: the home menu on top, the account
// menu in the drawer.
class AccountFixture : public support::LaunchedAppTest {
protected:
    void SetUp() override {
        LaunchedAppTest::SetUp();
        // Among the launch values is "vc", the field the version check reads.
        delegate = launch({{"kaoshi_time", "2016-10-22"}, {"vc", 13.0}});
        driver.runUntilIdle();
    }

    // A stored record and the login broadcast, as a sign-in leaves them.
    static UserModel sampleUser() {
        UserModel user;
        user.email = "zhangwei@example.com";
        user.uk = "UK1";
        user.mobphone = "13800138000";
        user.zkzh = "010116100123";
        user.uname = "张伟";
        user.pw_MD5 = "e10adc3949ba59abbe56e057f20f883e";
        return user;
    }
    void signIn(const UserModel& user = sampleUser()) {
        // ASSERT_TRUE in a void helper returns only from the helper; the calling test goes on
        // unless it checks for fatal failures.
        ASSERT_TRUE(user.save());
        UserAct::post(nullptr, UserAct::login);
        driver.runUntilIdle();
    }

    LeftMenuViewController* menu() const {
        // Null when the drawer's left controller is not a LeftMenuViewController.
        return dynamic_cast<LeftMenuViewController*>(delegate->drawer->leftDrawerViewController());
    }
    void openDrawer() {
        // Toggling only when the drawer is closed keeps the helper from closing an open drawer.
        if (!delegate->drawer->isLeftOpen()) {
            ASSERT_TRUE(driver.toggleDrawer());
        }
        driver.runUntilIdle();
    }

    static bool hudShowedText(const std::string& text) {
        for (const auto& m : kit::Hud::allMessages())
            if (m.text == text)
                return true;
        return false;
    }
    static std::optional<std::string> frontAlertTitle() {
        auto front = kit::modals::front();
        // Empty when no modal is showing or the front one has no title.
        return front ? front->title : std::nullopt;
    }
    static void network(bool on) {
        net::Reachability::shared().setNetwork(on ? net::ReachabilityStatus::ViaWiFi
                                                  : net::ReachabilityStatus::NotReachable);
        // Draining the main run loop lets reachability observers react before the test checks.
        foundation::RunLoop::main().runUntilIdle();
    }

    std::shared_ptr<AppDelegate> delegate;
};

}  // namespace accounttest
