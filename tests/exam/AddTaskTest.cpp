// Adding a study plan: the date within one year, the checks before sending, the request, its answers and the
// guard against a second tap.
#include "exam/ExamServiceFixture.h"
#include "support/HostileReplies.h"

#include "core/HttpHelper.h"
#include "exam/AddTaskTableViewController.h"
#include "exam/TimesPlanCell.h"
#include "exam/TimesPlanViewController.h"
#include "exam/TitleValueMoreCell.h"
#include "foundation/DateFormat.h"

namespace examtest {
namespace {

using nlohmann::json;

// Fixture for the add-plan screen on the navigation stack, with the clock, servers and signed-in
// account from ExamServiceTest. Its helpers open the screen, read the date row, open the date
// picker, format picker dates and press the confirm button.
class AddTaskTest : public ExamServiceTest {
protected:
    // Pushes without animation, then settles, so the screen's loading work has run before the test
    // inspects it.
    std::shared_ptr<AddTaskTableViewController> open() {
        auto screen = std::make_shared<AddTaskTableViewController>();
        navigation->pushViewController(screen, false);
        settleAll();
        return screen;
    }

    // Joins the title and value of row 0 in section 0. If that cell is not a TitleValueMoreCell it
    // returns a marker text, so the test fails on a mismatch instead of dereferencing null.
    static std::string dateRow(AddTaskTableViewController& screen) {
        auto cell = std::dynamic_pointer_cast<TitleValueMoreCell>(screen.tableView().cellForRowAtIndexPath({0, 0}));
        return cell ? cell->titleLabel->text + " " + cell->valueLabel->text : "(no date row)";
    }

    // Selecting the date row should present a picker sheet. front() gives the topmost sheet, and
    // the cast yields null when that is not a date picker, which callers check before use.
    std::shared_ptr<kit::DatePickerSheet> openPicker() {
        EXPECT_TRUE(driver.selectRow(0, 0));
        return std::dynamic_pointer_cast<kit::DatePickerSheet>(kit::PickerSheet::front());
    }

    // Formats a picker date as yyyy-MM-dd. An empty optional becomes "(none)", so a missing bound
    // shows up as a plain mismatch.
    static std::string day(std::optional<double> time) {
        return time ? foundation::DateFormat::format(*time, "yyyy-MM-dd") : "(none)";
    }

    // Taps the button titled 确定, then lets the request, its reply and the main queue's follow-up
    // run out.
    void send() {
        ASSERT_TRUE(driver.tap("确定"));
        settleAll();
    }
};

// The fixture clock is 2016-04-05, so the row starts on that day. The picker is bounded to 1
// January and 31 December of the same year. Asking the wheel for 2017-01-03 still succeeds but
// lands on 2016-12-31, and Done stores that day.
TEST_F(AddTaskTest, TheDateRowStartsTodayAndThePickerStaysInItsYear) {
    auto screen = open();
    EXPECT_EQ(screen->title(), "添加计划");
    EXPECT_EQ(screen->tableView().style(), kit::TableStyle::Grouped);
    EXPECT_EQ(dateRow(*screen), "日期 2016-04-05");
    EXPECT_EQ(screen->_textfield->placeholder, "计划内容");

    auto picker = openPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->mode(), kit::DatePickerMode::Date);
    EXPECT_EQ(day(picker->selectedDate()), "2016-04-05");
    EXPECT_EQ(day(picker->minimumDate), "2016-01-01");
    EXPECT_EQ(day(picker->maximumDate), "2016-12-31");
    // A day of another year cannot be reached: the wheel stops at the year's end.
    ASSERT_TRUE(picker->chooseText("2017-01-03"));
    // Done commits the choice; the settle lets the callback update both _date and the row text
    // before they are checked.
    picker->pressDone();
    settleAll();
    EXPECT_EQ(screen->_date, "2016-12-31");
    EXPECT_EQ(dateRow(*screen), "日期 2016-12-31");

    // Cancelling changes nothing.
    picker = openPicker();
    ASSERT_TRUE(picker->chooseText("2016-06-01"));
    // Cancel is checked at once, with no settle: _date keeps the last committed day.
    picker->pressCancel();
    EXPECT_EQ(screen->_date, "2016-12-31");
}

// The picker's year comes from whatever _date holds when it opens. Each case writes _date
// directly. 2020-02-29 checks that a leap day is kept as chosen. "tomorrow" and the empty text
// cannot be read as dates, so the selection and both bounds fall back to 1990.
TEST_F(AddTaskTest, TheYearFollowsTheDateChosenLastAndAnUnreadableDateFallsBackTo1990) {
    auto screen = open();
    struct Case {
        const char* date;
        const char* selected;
        const char* first;
        const char* last;
    } cases[] = {
        {"2015-12-31", "2015-12-31", "2015-01-01", "2015-12-31"},
        {"2020-02-29", "2020-02-29", "2020-01-01", "2020-12-31"},
        {"tomorrow", "1990-01-01", "1990-01-01", "1990-12-31"},
        {"", "1990-01-01", "1990-01-01", "1990-12-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // Clears the sheets left by the previous case, so front() returns the picker this case
        // opens.
        kit::PickerSheet::reset();
        screen->_date = c.date;
        auto picker = openPicker();
        ASSERT_TRUE(picker);
        EXPECT_EQ(day(picker->selectedDate()), c.selected);
        EXPECT_EQ(day(picker->minimumDate), c.first);
        EXPECT_EQ(day(picker->maximumDate), c.last);
    }
}

// On a status 1 reply the request carries exactly three parameters: uid, content and dtime. The
// content arrives as typed, including & and =. In the raw query the space becomes %20, & becomes
// %26 and = becomes %3D. The reply's msg is shown with 好的, the screen pops back to root, and the
// sending flag is cleared.
TEST_F(AddTaskTest, SendsTheAccountTheTextAsTypedAndTheDateThenGoesBack) {
    app.reply(kAddPlanPath, support::Reply::json({{"status", 1}, {"msg", "添加成功"}}));
    auto screen = open();
    ASSERT_TRUE(driver.type("_textfield", "复习 英语&二=1"));
    send();
    const auto requests = app.requestsTo(kAddPlanPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param("uid"), "zhangwei@example.com");
    EXPECT_EQ(requests[0].param("content"), "复习 英语&二=1");
    EXPECT_EQ(requests[0].param("dtime"), "2016-04-05");
    EXPECT_EQ(requests[0].pairs.size(), 3u);
    // The HTTP client escapes what the screen hands over as it is.
    EXPECT_NE(requests[0].rawQuery.find("content=%E5%A4%8D%E4%B9%A0%20%E8%8B%B1%E8%AF%AD%26%E4%BA%8C%3D1"),
              std::string::npos)
        << requests[0].rawQuery;
    EXPECT_EQ(lastAlert(), (Shown{std::nullopt, "添加成功", {"好的"}}));
    EXPECT_EQ(navigation->viewControllers().back(), root);
    EXPECT_FALSE(screen->isSending());
}

// The empty-content alert appears even while offline, so content is checked before the network. No
// network gives an image HUD, 没有网络, rather than an alert. A signed-out user gets 未登录. None of the
// cases sends a request.
TEST_F(AddTaskTest, NothingIsSentWithoutContentNetworkOrAccount) {
    struct Case {
        const char* name;
        const char* content;
        bool network;
        bool signedIn;
        std::optional<Shown> alert;
        std::vector<std::string> hud;
    } cases[] = {
        {"empty content, even without a network", "", false, true, Shown{std::nullopt, "内容不能为空", {"好的"}}, {}},
        {"no network", "复习", false, true, std::nullopt, {"没有网络"}},
        {"nobody signed in", "复习", true, false, Shown{std::nullopt, "未登录", {"好的"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the alert and HUD histories so lastAlert and hudTexts see only this case.
        kit::modals::reset();
        kit::Hud::resetShared();
        net::Reachability::shared().setNetwork(c.network ? net::ReachabilityStatus::ViaWiFi
                                                         : net::ReachabilityStatus::NotReachable);
        if (c.signedIn)
            signIn();
        else
            signOut();
        auto screen = open();
        // The empty-content case types nothing and leaves the field empty.
        if (*c.content) {
            ASSERT_TRUE(driver.type("_textfield", c.content));
        }
        send();
        EXPECT_EQ(lastAlert(), c.alert);
        EXPECT_EQ(hudTexts(kit::Hud::Kind::Image), c.hud);
        EXPECT_EQ(navigation->viewControllers().back(), screen);
        // Pops back to root so the next case opens a fresh screen; every failing case leaves its
        // screen pushed.
        navigation->popToRootViewControllerAnimated(false);
    }
    EXPECT_EQ(app.requestsTo(kAddPlanPath).size(), 0u);
}

// Every reply that is not a success leaves the screen in place, keeps the typed text, clears
// sending and alerts with 好的. A status given as the text "1" counts as a refusal, and its msg is
// shown. Replies that are unreadable or not a JSON object alert with no message. A wrong content
// type, a 500 or a dropped connection alert 网络错误.
TEST_F(AddTaskTest, RefusalsAndFailuresKeepTheScreenWithItsInput) {
    struct Case {
        const char* name;
        support::Reply reply;
        std::optional<std::string> message;
    } cases[] = {
        {"refused with a message", support::Reply::json({{"status", 0}, {"msg", "计划日期无效"}}), "计划日期无效"},
        {"status as the text 1", support::Reply::json({{"status", "1"}, {"msg", "文字状态"}}), "文字状态"},
        {"refused without a message", support::Reply::json({{"status", 0}}), std::nullopt},
        {"JSON that is no object", support::Reply::json(json::array({1})), std::nullopt},
        {"not JSON under the JSON type", support::Reply::text("oops", "application/json"), std::nullopt},
        {"status nested past the readers' limit", support::deeplyNested("status"), std::nullopt},
        {"another content type", support::Reply::text(R"({"status":1})", "text/html"), "网络错误"},
        {"server error", support::Reply::json({{"status", 1}}, 500), "网络错误"},
        {"transport error", support::Reply::dropped(), "网络错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::modals::reset();
        app.reply(kAddPlanPath, c.reply);
        auto screen = open();
        ASSERT_TRUE(driver.type("_textfield", "复习"));
        send();
        EXPECT_EQ(lastAlert(), (Shown{std::nullopt, c.message, {"好的"}}));
        EXPECT_EQ(navigation->viewControllers().back(), screen);
        EXPECT_EQ(screen->_textfield->text(), "复习");
        EXPECT_FALSE(screen->isSending());
        navigation->popToRootViewControllerAnimated(false);
    }
}

// The first reply is held, so the plan stays on its way. waitForHeld(1) confirms the server has it
// before the extra taps. Those two taps add no request and show no alert. The second scripted
// reply, a success, answers the resend once the refusal alert is dismissed.
TEST_F(AddTaskTest, TapsWhileThePlanIsOnItsWayAreIgnored) {
    app.replySequence(kAddPlanPath, {support::Reply::json({{"status", 0}, {"msg", "稍后再试"}}).held(),
                                     support::Reply::json({{"status", 1}, {"msg", "添加成功"}})});
    auto screen = open();
    ASSERT_TRUE(driver.type("_textfield", "复习"));
    ASSERT_TRUE(driver.tap("确定"));
    ASSERT_TRUE(app.waitForHeld(1));
    EXPECT_TRUE(screen->isSending());
    ASSERT_TRUE(driver.tap("确定"));
    ASSERT_TRUE(driver.tap("确定"));
    // Only the main queue is run here, so the held reply stays held while the ignored taps are
    // checked.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(app.requestsTo(kAddPlanPath).size(), 1u);
    EXPECT_TRUE(kit::modals::history().empty());

    app.releaseAll();
    settleAll();
    EXPECT_EQ(lastAlert(), (Shown{std::nullopt, "稍后再试", {"好的"}}));
    ASSERT_TRUE(driver.answerAlert("好的"));
    // Answered, the button sends again.
    send();
    EXPECT_EQ(app.requestsTo(kAddPlanPath).size(), 2u);
    EXPECT_EQ(navigation->viewControllers().back(), root);
}

// The calendar asks for its plans, and row (0,1) is a TimesPlanCell. Tapping its button unfolds it
// to 83 + 32. Sending a plan from the "+" screen makes three requests: the first plans query, the
// add, and a second plans query. Back on the calendar the data is reloaded, the group is folded
// and the row is 83 again.
TEST_F(AddTaskTest, BackOnTheCalendarThePlansAreAskedAgainAndEveryRowIsFolded) {
    const json plans = json::array({{{"title", "四月"},
                                     {"plan_time_y", "2016"},
                                     {"plan_time_m", "4"},
                                     {"children", json::array({{{"plan_time_d", "9"}, {"content", "复习"}}})}}});
    app.reply(kPlansPath, envelope(plans));
    app.reply(kAddPlanPath, support::Reply::json({{"status", 1}, {"msg", "添加成功"}}));
    auto calendar = push<TimesPlanViewController>("Main", "TimesPlanViewController");
    ASSERT_TRUE(app.waitForRequests(1));
    settleAll();
    auto table = calendar->tableview.lock();
    auto cell = std::dynamic_pointer_cast<TimesPlanCell>(table->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver.tap(*cell->btn.lock()));
    ASSERT_EQ(table->measuredHeight({0, 1}), 83.0 + 32.0);

    ASSERT_TRUE(driver.tap("+"));
    settleAll();
    ASSERT_TRUE(driver.type("_textfield", "背单词"));
    ASSERT_TRUE(driver.tap("确定"));
    ASSERT_TRUE(app.waitForRequests(3));
    settleAll();
    EXPECT_EQ(navigation->viewControllers().back(), calendar);
    EXPECT_EQ(app.requestsTo(kPlansPath).size(), 2u);
    EXPECT_FALSE(calendar->_tpArray.at(0)->isOpen);
    EXPECT_EQ(table->measuredHeight({0, 1}), 83.0);
}

} // namespace
} // namespace examtest
