// The open-course search: the typing filter, the exam month sent for each segment, the guard against a
// repeated tap and its reset by an edit, and what each reply leaves in the list.
#include "exam/ExamServiceFixture.h"
#include "support/HostileReplies.h"

#include "exam/OpenClassCell.h"
#include "exam/OpenClassController.h"

namespace examtest {
namespace {

using nlohmann::json;

// One course record; code and time are json so a case can pass a number or null in place of text.
json subject(const std::string& name, json code = "00015", json time = "2017-04-17 14:30-17:00") {
    return {{"ksjd", "2"}, {"kmmc", name}, {"kmdm", std::move(code)}, {"kssj", std::move(time)}};
}

class OpenClassTest : public ExamServiceTest {
protected:
    // Settles after pushing, so work started when the screen loads has finished before the test
    // acts.
    std::shared_ptr<OpenClassController> open() {
        auto screen = push<OpenClassController>("OpenClassBody", "OC");
        settleAll();
        return screen;
    }

    void search() {
        ASSERT_TRUE(driver.tap("SearchBtn"));
        settleAll();
    }

    static std::vector<std::string> rows(OpenClassController& screen) {
        std::vector<std::string> shown;
        auto& table = *screen.tableview;
        for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
            table.scrollToRowAtIndexPath({0, r});
            auto cell = std::dynamic_pointer_cast<OpenClassCell>(table.cellForRowAtIndexPath({0, r}));
            // Joins code, name and time with spaces, so a null time shows as a trailing blank, as
            // in "603 新 ".
            shown.push_back(cell ? cell->kmdm->text + " " + cell->kmmc->text + " " + cell->kssj->text : "(no cell)");
        }
        return shown;
    }
};

TEST_F(OpenClassTest, TypingAcceptsWordsAndRefusesLonePunctuation) {
    auto screen = open();
    EXPECT_EQ(screen->title(), "课程查询");
    EXPECT_FALSE(screen->openclassArray.has_value());
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* text;
    } steps[] = {
        {"a letter", [&] { driver.type("SearchBar", "a"); }, "a"},
        {"a lone !", [&] { driver.type("SearchBar", "!"); }, "a"},
        {"a lone ，", [&] { driver.type("SearchBar", "，"); }, "a"},
        {"a digit", [&] { driver.type("SearchBar", "1"); }, "a1"},
        {"Chinese", [&] { driver.type("SearchBar", "英语"); }, "a1英语"},
        {"pasted Chinese with !", [&] { driver.paste("SearchBar", "二!"); }, "a1英语二!"},
        {"backspace", [&] { driver.deleteBackward("SearchBar", 2); }, "a1英语"},
    };
    // Expected texts build up step by step: a lone punctuation mark typed alone is refused, but
    // pasted text that contains "!" is kept, and deleting two characters removes exactly those
    // two.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(screen->SearchBar->text(), step.text);
    }
    // Typing alone asks nothing: only the button searches.
    settleAll();
    EXPECT_TRUE(app.requestsTo(kOpenCoursesPath).empty());
    // The button is drawn with a corner radius of 5 and a border width of 1.
    EXPECT_EQ(screen->SearchBtn->layer.cornerRadius, 5.0);
    EXPECT_EQ(screen->SearchBtn->layer.borderWidth, 1.0);
}

TEST_F(OpenClassTest, EachSegmentSendsItsExamMonth) {
    // Only segments 0 to 3 map to a month; indexes outside that range give none.
    EXPECT_EQ(OpenClassController::examMonthOfSegment(-1), std::nullopt);
    EXPECT_EQ(OpenClassController::examMonthOfSegment(4), std::nullopt);
    app.reply(kOpenCoursesPath, envelope(json::array({subject("英语(二)")})));
    auto screen = open();
    ASSERT_TRUE(driver.type("SearchBar", "英语"));
    const std::pair<int, std::optional<std::string>> cases[] = {
        {0, "1"}, {1, "4"}, {2, "7"}, {3, "10"}, {-1, std::nullopt}};
    // Segments 0 to 3 send mk 1, 4, 7 and 10; with no segment selected, mk is left out rather than
    // sent empty.
    for (const auto& [segment, month] : cases) {
        SCOPED_TRACE(segment);
        if (segment >= 0) {
            ASSERT_TRUE(driver.selectSegment("segement", segment));
        } else {
            // Set on the control directly, because selectSegment is not used to clear the
            // selection.
            screen->segement->selectedSegmentIndex = -1;
        }
        // Any edit lets the button search again.
        ASSERT_TRUE(driver.type("SearchBar", "x"));
        ASSERT_TRUE(driver.deleteBackward("SearchBar"));
        search();
        const auto request = app.lastRequest();
        EXPECT_EQ(request.param("k"), "英语");
        EXPECT_EQ(request.param("mk"), month);
        EXPECT_EQ(request.paramCount("mk"), month ? 1u : 0u);
    }
    // The text travels as its UTF-8 bytes, escaped once.
    EXPECT_NE(app.requestsTo(kOpenCoursesPath)[2].rawQuery.find("k=%E8%8B%B1%E8%AF%AD"), std::string::npos);
    // After the last search the list shows the one subject from the reply.
    EXPECT_EQ(rows(*screen), std::vector<std::string>{"00015 英语(二) 2017-04-17 14:30-17:00"});
}

TEST_F(OpenClassTest, ASecondTapWhileSearchingIsRefusedUntilTheTextIsEdited) {
    // The reply echoes the searched text into the subject name, so the rows show which request's
    // reply reached the list; held() keeps each reply back until it is released.
    app.handle(kOpenCoursesPath, [](const support::RecordedRequest& r) {
        return envelope(json::array({subject("结果" + r.param("k").value_or(""))})).held();
    });
    auto screen = open();
    ASSERT_TRUE(driver.type("SearchBar", "英"));
    ASSERT_TRUE(driver.tap("SearchBtn"));
    ASSERT_TRUE(app.waitForHeld(1));
    // A tap while the first search is still out shows a warning and sends nothing: still one
    // request.
    ASSERT_TRUE(driver.tap("SearchBtn"));
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(lastAlert(), (Shown{"警告", "请不要重复点击", {"确定"}}));
    EXPECT_EQ(app.requestsTo(kOpenCoursesPath).size(), 1u);
    ASSERT_TRUE(driver.answerAlert("确定"));

    // An edit resets the guard: the second search goes out and calls the first one off (only the newest is
    // out), and the first one's late reply is not shown.
    ASSERT_TRUE(driver.type("SearchBar", "语"));
    ASSERT_TRUE(driver.tap("SearchBtn"));
    ASSERT_TRUE(app.waitForHeld(2));
    // Waits until the first transport is called off and only the newest one is still open.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([] { return net::Transport::outstanding() == 1; }, 10));
    const auto first = app.requestsTo(kOpenCoursesPath)[0].index;
    const auto second = app.requestsTo(kOpenCoursesPath)[1].index;
    // The second reply is released first, and the background parse is left to finish before the
    // rows are read.
    ASSERT_TRUE(app.release(second));
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([] { return foundation::Background::inFlight() == 0; }));
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rows(*screen), std::vector<std::string>{"00015 结果英语 2017-04-17 14:30-17:00"});
    // The repeat-tap guard is cleared once the reply has been handled.
    EXPECT_FALSE(screen->click);
    // The first request's late release leaves the rows, the HUD and the indicator unchanged.
    ASSERT_TRUE(app.release(first));
    settleAll();
    EXPECT_EQ(rows(*screen), std::vector<std::string>{"00015 结果英语 2017-04-17 14:30-17:00"});
    EXPECT_FALSE(kit::Hud::shared().isVisible());
    EXPECT_FALSE(indicatorOn());
}

TEST_F(OpenClassTest, AnEmptyTextOrNoNetworkSendsNothingAndFreesTheButton) {
    auto screen = open();
    // With empty text, a prompt appears, no request is sent and the guard is cleared.
    search();
    EXPECT_EQ(lastAlert(), (Shown{"提示", "请输入搜索内容", {"确定"}}));
    EXPECT_FALSE(screen->click);
    ASSERT_TRUE(driver.answerAlert("确定"));

    // With no network the check fails before sending, so the request list stays empty.
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::NotReachable);
    ASSERT_TRUE(driver.type("SearchBar", "英语"));
    search();
    EXPECT_EQ(lastAlert(), (Shown{"提示", "请检查网络", {"确定"}}));
    EXPECT_FALSE(screen->click);
    EXPECT_TRUE(app.requestsTo(kOpenCoursesPath).empty());
}

// What a second search's reply does to a list that shows one subject.
TEST_F(OpenClassTest, RepliesReplaceOrEmptyTheListAndFailuresKeepIt) {
    // The row the first search leaves on screen; only a transport error keeps it.
    const std::vector<std::string> kept = {"00015 旧 2017-04-17 14:30-17:00"};
    struct Case {
        const char* name;
        support::Reply reply;
        std::vector<std::string> rows;
        std::optional<Shown> alert;
    } cases[] = {
        {"found, numbers and nulls as text",
         envelope(json::array({subject("新", 603, nullptr)})),
         {"603 新 "},
         std::nullopt},
        {"none found", envelope(json::array()), {}, std::nullopt},
        {"no data", support::Reply::json({{"status", 1}}), {}, std::nullopt},
        {"data an object", envelope(json::object({{"kmmc", "x"}})), {}, std::nullopt},
        {"refused", envelope(nullptr, 0, "没有找到相关课程"), {}, Shown{"提示", "没有找到相关课程", {"确定"}}},
        {"status as the text 1",
         envelope(json::array({subject("文字")}), "1", "文字状态"),
         {},
         Shown{"提示", "文字状态", {"确定"}}},
        {"not JSON", support::Reply::text("<html>"), {}, Shown{"提示", "没有数据", {"确定"}}},
        {"huge not JSON", support::Reply::text(std::string(1 << 20, 'x')), {}, Shown{"提示", "没有数据", {"确定"}}},
        {"nested past the readers' limit", support::deeplyNested(), {}, Shown{"提示", "没有数据", {"确定"}}},
        {"transport error", support::Reply::dropped(), kept, Shown{"提示", "请检查网络", {"确定"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears earlier alerts, so lastAlert reflects only this case.
        kit::modals::reset();
        app.replySequence(kOpenCoursesPath, {envelope(json::array({subject("旧")})), c.reply});
        auto screen = open();
        ASSERT_TRUE(driver.type("SearchBar", "英"));
        search();
        ASSERT_EQ(rows(*screen), kept);
        ASSERT_TRUE(driver.type("SearchBar", "语"));
        search();
        EXPECT_EQ(rows(*screen), c.rows);
        EXPECT_EQ(lastAlert(), c.alert);
        EXPECT_FALSE(screen->click);
        EXPECT_FALSE(kit::Hud::shared().isVisible());
        // Returns to the root, so the next case opens a fresh screen with an empty list.
        navigation->popToRootViewControllerAnimated(false);
    }
}

} // namespace
} // namespace examtest
