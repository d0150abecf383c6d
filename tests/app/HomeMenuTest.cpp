#include "support/AppFixtures.h"

#include "app/AppDelegate.h"
#include "app/LoginViewController.h"
#include "core/UserModel.h"
#include "kit/Alerts.h"
#include "kit/Driver.h"
#include "kit/Renderer.h"

#include <algorithm>

namespace {

class HomeMenuTest : public support::LaunchedAppTest {
protected:
    void SetUp() override {
        LaunchedAppTest::SetUp();
        delegate = launch({{"kaoshi_time", "2016-10-22"}, {"kaoshi_month", "10"}});
    }

    // What one press of the entry opens: the login, a pushed scene, or nothing; then back to the menu.
    std::string press(int tag) {
        static const char* const titles[] = {"考试计划", "开考课程", "活动", "我的订单", "历史成绩", "座位号", "专业查询"};
        auto* button = driver.findAs<kit::Button>(titles[tag]);
        if (!button || button->tag != tag)
            return "no entry with tag " + std::to_string(tag);
        auto* before = driver.topViewController();
        auto outcome = driver.tap(*button);
        driver.runUntilIdle();
        if (!outcome)
            return "refused: " + outcome.message;
        auto* top = driver.topViewController();
        std::string what;
        if (dynamic_cast<LoginViewController*>(top)) {
            what = "login";
            top->dismissViewControllerAnimated(false);
        } else if (top != before) {
            // A paged screen's front is one of its pages; the pushed screen is the one the navigation holds.
            kit::ViewController* shown = top;
            while (shown->parentViewController() &&
                   !dynamic_cast<kit::NavigationController*>(shown->parentViewController()))
                shown = shown->parentViewController();
            what = shown->sceneIdentifier;
            delegate->_nav->popToRootViewControllerAnimated(false);
        }
        // What an opened screen said about its own request (the scripted servers know none) is not ours.
        settle();
        kit::modals::reset();
        driver.runUntilIdle();
        return what;
    }

    static bool sceneExists(const char* storyboard, const char* scene) {
        if (!kit::Bundle::main().pathForResource(storyboard, "storyboard"))
            return false;
        auto ids = kit::Storyboard::named(storyboard)->sceneIdentifiers();
        return std::find(ids.begin(), ids.end(), scene) != ids.end();
    }

    void signInAs(const char* email) {
        UserModel user;
        user.email = email;
        user.pw_MD5 = "h";
        ASSERT_TRUE(user.save());
        foundation::NotificationCenter::defaultCenter().post("userAct", nullptr, {{"info", "login"}});
    }

    std::shared_ptr<AppDelegate> delegate;
};

TEST_F(HomeMenuTest, EntriesWithAndWithoutAUserFollowingUserAct) {
    struct Case {
        int tag;
        const char* storyboard;
        const char* withoutUser;
        const char* withUser;
    };
    const Case cases[] = {
        {0, "Main", "login", "TimesPlanViewController"},
        {1, "OpenClassBody", "OC", "OC"},
        {2, "Activity", "ActivityList", "ActivityList"},
        {3, "OrdersBody", "login", "Orders"},
        {4, "Main", "login", "HistoryScore"},
        {5, "Activity", "login", "SeatList"},
        {6, "SearchBody", "ZY", "ZY"},
    };
    // Every entry's scene is there: a renamed or missing scene fails here instead of dropping its case.
    for (const auto& c : cases) {
        SCOPED_TRACE("tag " + std::to_string(c.tag) + " (" + c.withUser + ")");
        EXPECT_TRUE(sceneExists(c.storyboard, c.withUser)) << c.storyboard << " has no scene " << c.withUser;
        EXPECT_EQ(press(c.tag), c.withoutUser) << kit::renderScreen();
    }

    // The menu learns of the login from the broadcast, without being loaded again.
    signInAs("zhangwei@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE("tag " + std::to_string(c.tag) + " (" + c.withUser + ")");
        EXPECT_EQ(press(c.tag), c.withUser) << kit::renderScreen();
    }

    // Stored but not yet announced: the menu still works from what it read last.
    foundation::UserDefaults::standard().remove("userData");
    EXPECT_EQ(press(0), "TimesPlanViewController");
    foundation::NotificationCenter::defaultCenter().post("userAct", nullptr, {{"info", "logout"}});
    EXPECT_EQ(press(0), "login");

    // Any other payload is ignored.
    signInAs("zhangwei@example.com");
    foundation::UserDefaults::standard().remove("userData");
    foundation::NotificationCenter::defaultCenter().post("userAct", nullptr, {{"info", "other"}});
    EXPECT_EQ(press(3), "Orders");
}

TEST_F(HomeMenuTest, TheDrawerOpensOnlyWhileTheTabBarShows) {
    ASSERT_TRUE(driver.drawerOpenGesture());
    ASSERT_TRUE(driver.drawerCloseGesture());
    signInAs("zhangwei@example.com");
    ASSERT_EQ(press(1), "OC");
    ASSERT_TRUE(driver.tap("开考课程"));
    driver.runUntilIdle();
    EXPECT_EQ(delegate->drawer->openDrawerGestureModeMask, 0u);
    EXPECT_FALSE(delegate->drawer->isLeftOpen());
    ASSERT_TRUE(driver.back());
    driver.runUntilIdle();
    EXPECT_EQ(delegate->drawer->openDrawerGestureModeMask, 30u);
}

} // namespace
