/*
 * Tests kit's alert views and action sheets through the KitTest fixture, its driver and the shared
 * modal queue in kit::modals. Answers implements both delegate interfaces and records each
 * callback as one line of text, so a test can compare exactly which view was answered with which
 * index. The parameterised tests fix the button index rules: for alerts, cancel first and then the
 * others; for sheets, destructive first and cancel last. The Alerts tests cover the queue: alerts
 * show in the order given, only the front one can be answered, a closure runs after the delegate,
 * an alert survives its delegate, and an alert shown from a delegate waits behind those already
 * queued.
 */
#include "KitFixture.h"

#include <optional>

namespace {

struct Answers : kit::AlertViewDelegate, kit::ActionSheetDelegate {
    std::vector<std::string> heard;
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override {
        // The message is optional, so an alert without one records an empty message.
        heard.push_back("alert " + alert.message.value_or("") + " " + std::to_string(index));
    }
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int index) override {
        heard.push_back("sheet " + std::to_string(sheet.tag) + " " + std::to_string(index));
    }
};

struct AlertCase {
    std::string name;
    std::optional<std::string> cancel;
    std::vector<std::optional<std::string>> others;
    // Titles in the order buttonTitles must return them, where the position is the index the
    // delegate hears.
    std::vector<std::string> buttons;  // by index
};

void PrintTo(const AlertCase& c, std::ostream* os) { *os << c.name; }

class AlertIndexes : public kittest::KitTest, public ::testing::WithParamInterface<AlertCase> {};

// The alert is shown again before each tap so that every index gets tried. The delegate's last
// line must carry the tapped title's position in buttons.
TEST_P(AlertIndexes, FollowThePhonesRules) {
    auto answers = std::make_shared<Answers>();
    const auto& c = GetParam();
    auto alert = kit::AlertView::make("T", "M", answers, c.cancel, c.others);
    alert->show();
    EXPECT_EQ(alert->buttonTitles(), c.buttons);
    for (std::size_t i = 0; i < c.buttons.size(); ++i) {
        SCOPED_TRACE(c.buttons[i]);
        alert->show();
        ASSERT_TRUE(kit::modals::tap(c.buttons[i]));
        EXPECT_EQ(answers->heard.back(), "alert M " + std::to_string(i));
    }
}

// Cancel takes index 0 and the others follow from 1. Without a cancel, the others start at 0. The
// others list stops at its first absent title, so a title after it is dropped rather than given
// index 3.
INSTANTIATE_TEST_SUITE_P(
    Kit, AlertIndexes,
    ::testing::Values(AlertCase{"CancelIsZeroOthersFromOne", "关闭", {"更新"}, {"关闭", "更新"}},
                      AlertCase{"WithoutCancelTheFirstOtherIsZero", std::nullopt, {"好的", "再看看"}, {"好的", "再看看"}},
                      AlertCase{"TheListEndsAtTheFirstAbsentTitle", "取消",
                                {"苹果自带地图", "百度地图", std::nullopt, "谷歌地图"},
                                {"取消", "苹果自带地图", "百度地图"}},
                      AlertCase{"OnlyCancel", "确定", {}, {"确定"}}),
    [](const auto& info) { return info.param.name; });

struct SheetCase {
    std::string name;
    std::optional<std::string> cancel;
    std::optional<std::string> destructive;
    std::vector<std::string> others;
    std::vector<std::string> buttons;
    // Index of the cancel button, or nullopt when the sheet has none.
    std::optional<int> cancelIndex;
};

void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

class SheetIndexes : public kittest::KitTest, public ::testing::WithParamInterface<SheetCase> {};

// Tag 101 shows the delegate receives this very sheet. Tapping the last button must report index
// size − 1.
TEST_P(SheetIndexes, DestructiveFirstCancelLast) {
    const auto& c = GetParam();
    auto answers = std::make_shared<Answers>();
    auto sheet = kit::ActionSheet::make(std::nullopt, answers, c.cancel, c.destructive, c.others);
    sheet->tag = 101;
    EXPECT_EQ(sheet->buttonTitles(), c.buttons);
    EXPECT_EQ(sheet->cancelButtonIndex(), c.cancelIndex);
    kit::View anchor;
    sheet->showInView(anchor);
    // The last button is the cancel title when there is one, otherwise the last other title, as in
    // NoCancel.
    ASSERT_TRUE(driver.answerAlert(c.buttons.back()));
    EXPECT_EQ(answers->heard, std::vector<std::string>{"sheet 101 " + std::to_string(c.buttons.size() - 1)});
}

// Sheet order is destructive, then the others, then cancel. So cancel sits at 2 after two others,
// and at 1 after only a destructive.
INSTANTIATE_TEST_SUITE_P(
    Kit, SheetIndexes,
    ::testing::Values(SheetCase{"PhotoSources", "取消", std::nullopt, {"拍照", "从手机相册中选择"},
                                {"拍照", "从手机相册中选择", "取消"}, 2},
                      SheetCase{"SignOut", "取消", "注销", {}, {"注销", "取消"}, 1},
                      SheetCase{"AllThree", "取消", "删除", {"保留"}, {"删除", "保留", "取消"}, 2},
                      SheetCase{"NoCancel", std::nullopt, "删除", {"保留"}, {"删除", "保留"}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

class Alerts : public kittest::KitTest {};

// The first alert shown is at the front and is the only one answered. After it goes, the second
// comes forward, and a title it lacks is refused. Once the second is answered, no alert remains to
// take another tap, while history keeps both.
TEST_F(Alerts, ShownInOrderAndAnsweredOneAtATime) {
    auto answers = std::make_shared<Answers>();
    kit::AlertView::make(std::nullopt, "first", answers, "确定")->show();
    kit::AlertView::make("警告", "second", answers, "确定")->show();
    ASSERT_EQ(kit::modals::visible().size(), 2u);
    EXPECT_EQ(kit::modals::front()->message, "first");
    ASSERT_TRUE(driver.answerAlertIndex(0));
    EXPECT_EQ(answers->heard, std::vector<std::string>{"alert first 0"});
    EXPECT_EQ(kit::modals::front()->message, "second");
    EXPECT_EQ(kit::modals::front()->title, "警告");
    EXPECT_FALSE(driver.answerAlert("取消"));
    ASSERT_TRUE(driver.answerAlert("确定"));
    EXPECT_FALSE(driver.answerAlert("确定"));
    EXPECT_EQ(kit::modals::history().size(), 2u);
}

TEST_F(Alerts, AClosureHearsTheAnswerAfterTheDelegate) {
    auto answers = std::make_shared<Answers>();
    auto alert = kit::AlertView::make("发现新版本", "有新的版本更新，是否前往更新？", answers, "关闭", {"更新"});
    std::vector<std::string> order;
    // The closure records how many delegate calls had already been heard, so "after 1" shows the
    // delegate ran first.
    alert->onClick = [&](int index) { order.push_back("closure " + std::to_string(index) + " after " +
                                                      std::to_string(answers->heard.size())); };
    alert->show();
    ASSERT_TRUE(driver.answerAlert("更新"));
    EXPECT_EQ(order, std::vector<std::string>{"closure 1 after 1"});
    // answeredIndex still gives the index after the alert has closed.
    EXPECT_EQ(alert->answeredIndex(), 1);
}

TEST_F(Alerts, AbsentTitleAndMessageStayAbsent) {
    kit::AlertView::make(std::nullopt, std::nullopt, {}, "确定")->show();
    auto shown = kit::modals::front();
    EXPECT_FALSE(shown->title);
    EXPECT_FALSE(shown->message);
    EXPECT_FALSE(shown->hasDelegate());
    // With no window shown the screen reads "(no window)", and an alert with no title gets a bare
    // "alert" header and no message line.
    EXPECT_EQ(kit::renderScreen(), "(no window)\n+-- alert\n| [0 确定]\n+--\n");
}

// The alert does not keep its delegate alive: once the screen's last shared_ptr goes, the Answers
// object is destroyed, yet answering still closes the alert.
TEST_F(Alerts, AnAlertOutlivesItsScreenAndAnswersNobody) {
    auto screen = std::make_shared<Answers>();
    kit::AlertView::make(std::nullopt, "提交成功", screen, "确定")->show();
    std::weak_ptr<Answers> watched = screen;
    screen.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(kit::modals::front()->hasDelegate());
    EXPECT_TRUE(driver.answerAlert("确定"));
    EXPECT_EQ(kit::modals::front(), nullptr);
}

// Chain shows "next" while "one" is being answered. The new alert goes behind "two", which was
// queued first, not to the front.
TEST_F(Alerts, ADelegateShowingANewAlertQueuesItBehind) {
    struct Chain : kit::AlertViewDelegate {
        void clickedButtonAtIndex(kit::AlertView&, int) override {
            kit::AlertView::make(std::nullopt, "next", {}, "确定")->show();
        }
    };
    auto chain = std::make_shared<Chain>();
    kit::AlertView::make(std::nullopt, "one", chain, "确定")->show();
    kit::AlertView::make(std::nullopt, "two", {}, "确定")->show();
    ASSERT_TRUE(driver.answerAlert("确定"));
    ASSERT_EQ(kit::modals::visible().size(), 2u);
    EXPECT_EQ(kit::modals::visible()[0]->message, "two");
    EXPECT_EQ(kit::modals::visible()[1]->message, "next");
}

} // namespace
