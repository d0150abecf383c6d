#pragma once

#include "support/AppFixtures.h"

#include "core/UserModel.h"
#include "foundation/RunLoop.h"
#include "foundation/Values.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Driver.h"
#include "kit/Hud.h"
#include "kit/PickerSheets.h"
#include "kit/Renderer.h"
#include "kit/Storyboard.h"
#include "net/Reachability.h"
#include "support/ScreenStage.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace examtest {

inline const char* const kPlansPath = "/api/app2/plans";
inline const char* const kAddPlanPath = "/api/app2/addplans";
inline const char* const kScorePath = "/kvt/appAction_queryScore.action";
inline const char* const kMajorsPath = "/kvt/appAction_queryZYKCAP.action";
inline const char* const kCoursesPath = "/kvt/appAction_queryZYKCAPByKMDM.action";
inline const char* const kOpenCoursesPath = "/api/app2/kkkc";

inline support::Reply envelope(nlohmann::json data, nlohmann::json status = 1, const char* msg = "查询成功") {
    return support::Reply::json({{"status", std::move(status)}, {"msg", msg}, {"data", std::move(data)}});
}

using support::Shown;

// The application's classes on the manual clock at 10:00 on 5 April 2016 (Shanghai), both servers scripted,
// the network up, a candidate signed in, and a navigation controller in the window as the home menu has it.
class ExamServiceTest : public support::StagedScreenTest {
protected:
    void SetUp() override {
        StagedScreenTest::SetUp();
        setNow("2016-04-05 10:00");
        signIn();
    }

    static void signIn(std::optional<std::string> zkzh = "010116100123") {
        UserModel user;
        user.email = "zhangwei@example.com";
        user.uk = "UK1";
        user.uname = "张伟";
        user.zkzh = std::move(zkzh);
        ASSERT_TRUE(user.save());
    }
    static void signOut() { foundation::UserDefaults::standard().remove(UserModel::userDataKey); }

    // Lets requests, their replies and the main queue's work (and timers that fall due now) run out.
    static void settleAll() {
        ASSERT_TRUE(foundation::Background::settle());
        foundation::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(foundation::Background::settle());
    }

    template <class T> std::shared_ptr<T> push(const std::string& storyboard, const std::string& scene) {
        auto screen = kit::Storyboard::named(storyboard)->instantiate<T>(scene);
        navigation->pushViewController(screen, false);
        return screen;
    }

    // The alerts shown so far, oldest first.
    static std::vector<Shown> alerts() {
        std::vector<Shown> shown;
        for (const auto& modal : kit::modals::history())
            shown.push_back({modal->title, modal->message, modal->buttonTitles()});
        return shown;
    }
    static std::optional<Shown> lastAlert() {
        auto all = alerts();
        if (all.empty()) return std::nullopt;
        return all.back();
    }
    // The HUD messages of the screens' HUD, oldest first.
    static std::vector<std::string> hudTexts(kit::Hud::Kind kind) {
        std::vector<std::string> texts;
        for (const auto& m : kit::Hud::shared().history())
            if (m.kind == kind) texts.push_back(m.text);
        return texts;
    }
    static std::string rendered() { return kit::renderScreen(); }
};

} // namespace examtest
