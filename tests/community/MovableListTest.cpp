/*
 * Tests for MovableListController, the two-page activity list. It must open on the system page (t
 * 0) with the personal page (t 1) beside it, load each page's list only when that page first
 * shows, and push the screens a page opens onto the list's own navigation. SetUp makes the
 * activity list endpoint echo the request's "t" into every row, so the screen text and
 * kindsRequested tell which page asked and when.
 */
#include "ActivityFixture.h"

#include "community/ActivityViewController.h"
#include "community/JoinActViewController.h"
#include "community/MovableAddController.h"
#include "community/MovableInfoViewController.h"
#include "community/MovableListController.h"
#include "kit/DriverGestures.h"

namespace {

using acttest::kActsPath;
using acttest::kModesPath;
using foundation::Json;
using support::RecordedRequest;
using support::Reply;

class MovableListTest : public acttest::ActivityScreenTest {
protected:
    void SetUp() override {
        ActivityScreenTest::SetUp();
        // Each page's list names its kind, so a row tells which request filled it.
        server.handle(kActsPath, [](const RecordedRequest& request) {
            // A request without "t" shows as "?". That matches no expected kind, so the
            // comparisons fail instead of passing quietly.
            const std::string t = request.param("t").value_or("?");
            // For t 0 the single row has id "10" and title "活动 t=0". That id is what the join form
            // receives in the last test.
            return Reply::json(
                {{"status", 1},
                 {"data", Json::array({{{"id", "1" + t}, {"title", "活动 t=" + t}, {"join_nums", "3"}}})}});
        });
        server.reply(kModesPath, Reply::json({{"status", 1}, {"data", Json::array()}}));
    }

    // Kinds come in the order the requests went out, with repeats kept, so a page that loads twice
    // shows up twice.
    std::vector<std::string> kindsRequested() const {
        std::vector<std::string> kinds;
        for (const auto& request : server.requestsTo(kActsPath))
            kinds.push_back(request.param("t").value_or("?"));
        return kinds;
    }

    std::shared_ptr<MovableListController> list;
};

TEST_F(MovableListTest, OpensOnTheSystemPageWithItsStripAndPlusButton) {
    list = push<MovableListController>("ActivityList");
    EXPECT_EQ(list->title(), "精彩活动");
    EXPECT_EQ(list->titles, (std::vector<std::string>{"系统", "个人"}));
    ASSERT_EQ(list->controllers.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        auto page = std::dynamic_pointer_cast<ActivityViewController>(list->controllers[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->t, i);
        // The page must reach the list both through its weak parent link and as its parent in the
        // view-controller hierarchy.
        EXPECT_EQ(page->parentController.lock(), list);
        EXPECT_EQ(page->parentViewController(), list.get());
    }
    auto plus = list->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->systemItem, kit::BarButtonSystemItem::Add);
    EXPECT_EQ(list->titleSelectedColorInFJSlidingController(*list), kit::Color::rgb(36, 166, 253));
    EXPECT_EQ(list->lineColorInFJSlidingController(*list), kit::Color::rgb(36, 166, 253));
    EXPECT_EQ(list->titleNomalColorInFJSlidingController(*list), kit::Color::grayColor());
    EXPECT_EQ(list->titleFontInFJSlidingController(*list), 14.0);
    // Only the page on screen has asked for its list.
    EXPECT_EQ(kindsRequested(), std::vector<std::string>{"0"});
    const auto text = screenText();
    EXPECT_NE(text.find("活动 t=0"), std::string::npos) << text;
    EXPECT_EQ(text.find("活动 t=1"), std::string::npos) << text;
}

TEST_F(MovableListTest, EachPageAsksForItsListTheFirstTimeItShowsOnly) {
    list = push<MovableListController>("ActivityList");
    // Swiping left turns to the personal page. The run-loop advance lets the turn finish before
    // settle waits for that page's reply.
    ASSERT_TRUE(kit::gestures::swipe(driver, "left")) << screenText();
    foundation::RunLoop::main().advance(1);
    settle();
    EXPECT_EQ(kindsRequested(), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(list->currentIndex, 1);
    auto text = screenText();
    EXPECT_NE(text.find("活动 t=1"), std::string::npos) << text;
    EXPECT_EQ(text.find("活动 t=0"), std::string::npos) << text;

    ASSERT_TRUE(driver.tap("系统")) << screenText();
    foundation::RunLoop::main().advance(1);
    settle();
    ASSERT_TRUE(driver.tap("个人")) << screenText();
    foundation::RunLoop::main().advance(1);
    settle();
    // Going back to the system page and then to the personal page again sent nothing new, since
    // both had already loaded.
    EXPECT_EQ(kindsRequested(), (std::vector<std::string>{"0", "1"}));
    text = screenText();
    EXPECT_NE(text.find("活动 t=1"), std::string::npos) << text;
}

TEST_F(MovableListTest, ScreensOpenedFromAPageArePushedOnTheListsNavigation) {
    list = push<MovableListController>("ActivityList");
    // "参加" belongs to the system page's only row, so the form opens with that row's id, "1" joined
    // to kind "0".
    ASSERT_TRUE(driver.tap("参加")) << screenText();
    auto* form = dynamic_cast<JoinActViewController*>(top());
    ASSERT_TRUE(form) << screenText();
    EXPECT_EQ(form->actId, "10");
    ASSERT_TRUE(driver.back());
    ASSERT_TRUE(driver.selectRow("活动 t=0")) << screenText();
    EXPECT_TRUE(dynamic_cast<MovableInfoViewController*>(top())) << screenText();
    ASSERT_TRUE(driver.back());
    EXPECT_EQ(top(), list.get());

    // "+" is the add button on the navigation bar that the first test checks.
    ASSERT_TRUE(driver.tap("+")) << screenText();
    settle();
    auto* add = dynamic_cast<MovableAddController*>(top());
    ASSERT_TRUE(add) << screenText();
    EXPECT_EQ(add->title(), "添加活动");
}

} // namespace
