#pragma once

#include "support/AppFixtures.h"

#include "community/PersonalClasses.h"
#include "core/HttpHelper.h"
#include "core/UserModel.h"
#include "foundation/RunLoop.h"
#include "kit/Alerts.h"
#include "kit/Driver.h"
#include "support/ScreenStage.h"
#include "kit/Hud.h"
#include "kit/ImageLoader.h"
#include "kit/Renderer.h"
#include "kit/Storyboard.h"
#include "net/Reachability.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace personal {

inline const char* const kCategoriesPath = "/api/app2/mymessage";
inline const char* const kMessagesPath = "/api/app2/message";
inline const char* const kCollectsPath = "/api/app2/collects";
inline const char* const kFeedbackPath = "/api/app2/addfb";
inline const char* const kEmail = "zhangwei@example.com";

// An alert as the person sees it (its title and message; the buttons stay unrecorded).
using support::Shown;

inline support::Reply envelope(nlohmann::json status, nlohmann::json data, std::optional<std::string> msg = {}) {
    nlohmann::json body = {{"status", std::move(status)}};
    if (!data.is_null()) body["data"] = std::move(data);
    if (msg) body["msg"] = *msg;
    return support::Reply::json(body);
}

// The application's settings pointed at a scripted application server, the network up, a candidate signed in,
// and a navigation controller in the window on which the account menu would push these screens.
class PersonalScreenTest : public support::StagedScreenTest {
protected:
    void SetUp() override {
        StagedScreenTest::SetUp();
        kit::Hud::resetShared();
        registerPersonalClasses();
        signIn(kEmail);
    }

    static void signIn(std::optional<std::string> email) {
        UserModel user;
        user.email = std::move(email);
        user.uk = "0123456789abcdef0123456789abcdef";
        user.uname = "张伟";
        ASSERT_TRUE(user.save());
    }

    // A new screen of storyboard "Activity", titled as the account menu titles it, pushed as the menu pushes it.
    template <class T>
    std::shared_ptr<T> push(const std::string& scene, const std::string& title) {
        auto screen = kit::Storyboard::named("Activity")->instantiate<T>(scene);
        screen->setTitle(title);
        navigation->pushViewController(screen, true);
        foundation::RunLoop::main().runUntilIdle();
        return screen;
    }

    // The same, and waits until its first request has been answered and handled (held: replies that stay
    // held back meanwhile, such as pictures).
    template <class T>
    std::shared_ptr<T> open(const std::string& scene, const std::string& title, std::size_t held = 0) {
        const std::size_t before = app.requestCount();
        auto screen = push<T>(scene, title);
        EXPECT_TRUE(app.waitForRequests(before + 1)) << "the screen sent no request";
        settleLeaving(held);
        return screen;
    }

    // The screen on top of the navigation controller, when it is of that class.
    template <class T>
    std::shared_ptr<T> top() const {
        kit::ViewController* shown = navigation->topViewController();
        return shown ? shown->self<T>() : nullptr;
    }

    // Like settle(), while that many requests stay held back on purpose.
    static void settleLeaving(std::size_t held) {
        ASSERT_TRUE(foundation::RunLoop::main().runUntil(
            [held] {
                return foundation::Background::inFlight() <= held && !foundation::RunLoop::main().hasPendingTasks();
            },
            10.0));
    }

    // Every alert shown since the case began, oldest first.
    static std::vector<Shown> alerts() {
        std::vector<Shown> shown;
        for (const auto& modal : kit::modals::history()) shown.push_back({modal->title, modal->message});
        return shown;
    }

    // The rows of a table as the console shows them, scrolling each into view.
    static std::vector<std::string> rows(kit::TableView& table) {
        std::vector<std::string> shown;
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            table.scrollToRowAtIndexPath({0, row});
            auto cell = table.cellForRowAtIndexPath({0, row});
            shown.push_back(cell ? cell->rowText() : "(no cell)");
        }
        return shown;
    }

    static std::string screenText() { return kit::renderScreen(); }
};

} // namespace personal
