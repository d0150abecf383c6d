// The home menu's exam-service entries open the real screens; the calendar gets the exam month and the
// countdown the menu shows.
#include "support/AppFixtures.h"

#include "app/AppDelegate.h"
#include "core/UserModel.h"
#include "exam/OpenClassController.h"
#include "exam/ScoreViewController.h"
#include "exam/TimesPlanViewController.h"
#include "exam/zykcapViewController.h"
#include "kit/Alerts.h"
#include "kit/Driver.h"
#include "kit/Renderer.h"

namespace {

using support::Reply;

// Fixture that runs the launched app with the clock at 2016-10-12 09:00. Empty successful replies
// are scripted for plans and scores, so the screens that load them open without alerts. A user is
// saved, and the app launches with exam day 2016-10-22 in month 10.
class ExamEntriesTest : public support::LaunchedAppTest {
protected:
    void SetUp() override {
        LaunchedAppTest::SetUp();
        setNow("2016-10-12 09:00");
        app.reply("/api/app2/plans", Reply::json({{"status", 1}, {"data", nlohmann::json::array()}}));
        exam.reply("/kvt/appAction_queryScore.action", Reply::json({{"status", 1}, {"data", nlohmann::json::array()}}));
        UserModel user;
        user.email = "zhangwei@example.com";
        user.uk = "UK1";
        ASSERT_TRUE(user.save());
        delegate = launch({{"kaoshi_time", "2016-10-22"}, {"kaoshi_month", "10"}});
        foundation::RunLoop::main().runUntilIdle();
    }

    // Taps a menu entry and lets the push, its requests and their replies run, then returns
    // whatever is on top.
    kit::ViewController* press(const std::string& title) {
        EXPECT_TRUE(driver.tap(title));
        driver.runUntilIdle();
        settle();
        driver.runUntilIdle();
        return driver.topViewController();
    }

    std::shared_ptr<AppDelegate> delegate;
};

// The calendar's countdown counts from 2016-10-12 to 2016-10-22, hence 10 days. Each entry must
// open its own screen class, with no alert shown along the way.
TEST_F(ExamEntriesTest, EachEntryOpensItsScreen) {
    auto* calendar = dynamic_cast<TimesPlanViewController*>(press("考试计划"));
    ASSERT_TRUE(calendar) << kit::renderScreen();
    EXPECT_EQ(calendar->textLable.lock()->text, "距离 10 月份考试   还有 10 天");
    ASSERT_TRUE(driver.back());
    driver.runUntilIdle();

    EXPECT_TRUE(dynamic_cast<OpenClassController*>(press("开考课程"))) << kit::renderScreen();
    ASSERT_TRUE(driver.back());
    driver.runUntilIdle();
    EXPECT_TRUE(dynamic_cast<ScoreViewController*>(press("历史成绩"))) << kit::renderScreen();
    ASSERT_TRUE(driver.back());
    driver.runUntilIdle();
    EXPECT_TRUE(dynamic_cast<zykcapViewController*>(press("专业查询"))) << kit::renderScreen();
    EXPECT_TRUE(kit::modals::history().empty());
}

} // namespace
