// The exam plan calendar: its records, the reply it reads, this year's filter, folding rows and reloads.
#include "exam/ExamServiceFixture.h"
#include "support/HostileReplies.h"

#include "core/HttpHelper.h"
#include "exam/AddTaskTableViewController.h"
#include "exam/TimesPlanCell.h"
#include "exam/TimesPlanModel.h"
#include "exam/TimesPlanViewController.h"
#include "kit/RefreshControl.h"

#include <cmath>

namespace examtest {
namespace {

using nlohmann::json;

// Builds a day entry whose year and month are fixed at 2016 and 4, so only the day and the content
// vary. The cells are expected to show it as "<day>日 : <content>", for example "3日 : C".
json entry(const std::string& day, const std::string& content) {
    return {
        {"id", "e" + day}, {"content", content}, {"plan_time_d", day}, {"plan_time_y", "2016"}, {"plan_time_m", "4"}};
}

// Year and month are raw JSON, so a test can send text, a number or null. The children default to
// an empty array, while std::nullopt leaves the key out. The tests treat the two differently: an
// empty list hides the arrow, a missing one keeps it. The content is "内容" followed by the title,
// so an empty title gives just "内容".
json plan(const std::string& title, json year, json month = "4", std::optional<json> children = json::array()) {
    json p = {{"id", title},
              {"title", title},
              {"content", "内容" + title},
              {"plan_time_y", std::move(year)},
              {"plan_time_m", std::move(month)},
              {"plan_time_ym", "201604"},
              {"type", "1"},
              {"uid", "u"}};
    // Only an engaged optional adds the key, so std::nullopt gives a plan without "children" at
    // all.
    if (children) p["children"] = std::move(*children);
    return p;
}

// The model keeps only object entries of a JSON array, in reverse order. Every other kind of
// "children" leaves the optional empty. The open height is 83 plus 32 for each kept entry.
TEST(TimesPlanModelTest, DayEntriesAreKeptLastFirstAndOnlyAListMakesAList) {
    const json abc = json::array({entry("1", "A"), entry("2", "B"), entry("3", "C")});
    // More entries than a reply may give: the first ones of the reply are kept, last-first.
    const std::size_t most = RecordBudget::kMostRecords;
    // Builds kMostRecords + 3 entries with contents "0", "1", and so on. keptOfMany prepends each
    // of the first kMostRecords, so it ends reversed (most-1 … 0). The three extra entries at the
    // end must not appear.
    json many = json::array();
    std::vector<std::string> keptOfMany;
    for (std::size_t i = 0; i < most + 3; ++i) {
        many.push_back(entry("1", std::to_string(i)));
        if (i < most) keptOfMany.insert(keptOfMany.begin(), std::to_string(i));
    }
    // A null children value omits the key (see the dict setup below). A nullopt contents means the
    // model must have no children list at all.
    struct Case {
        const char* name;
        json children; // null: the key is left out
        std::optional<std::vector<std::string>> contents;
        double openHeight;
    } cases[] = {
        {"three entries", abc, std::vector<std::string>{"C", "B", "A"}, 83 + 96},
        {"empty list", json::array(), std::vector<std::string>{}, 83},
        {"no children", nullptr, std::nullopt, 83},
        {"children an object", json::object({{"a", 1}}), std::nullopt, 83},
        {"children a text", "A,B", std::nullopt, 83},
        {"entries that are no objects", json::array({1, entry("5", "E"), nullptr}), std::vector<std::string>{"E"},
         83 + 32},
        {"more entries than a reply gives", many, keptOfMany, 83.0 + 32.0 * static_cast<double>(most)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json dict = {{"title", "t"}};
        // Adds the key only for non-null cases, so "no children" tests a missing key rather than a
        // JSON null.
        if (!c.children.is_null()) dict["children"] = c.children;
        const TimesPlanModel model(dict);
        // An empty array still gives an engaged, empty list. A missing key, an object or a text
        // gives none.
        ASSERT_EQ(model.children.has_value(), c.contents.has_value());
        if (c.contents) {
            std::vector<std::string> contents;
            for (const auto& child : *model.children)
                contents.push_back(child->content.value_or("-"));
            EXPECT_EQ(contents, *c.contents);
        }
        // The folded height is 83 whatever the children, and each entry adds 32. So three entries
        // open to 83 + 96 = 179, the height the screen test measures after unfolding.
        EXPECT_EQ(model.getNormalHeight(), 83.0);
        EXPECT_EQ(model.getOpenHeight(), c.openHeight);
        EXPECT_EQ(model.getEachChildrenHeight(), 32.0);
        // A freshly parsed record always starts folded.
        EXPECT_FALSE(model.isOpen);
    }
}

// A null stays an empty optional, and a missing key such as uid does too. Numbers become decimal
// text for id, month and year. plan_time_ym is read as an integer from either text or a number,
// and becomes 0 when it is null or absent.
TEST(TimesPlanModelTest, NullsStayEmptyNumbersBecomeTextAndTheYearMonthIsAnInteger) {
    const TimesPlanModel model(json{{"title", nullptr},
                                    {"content", "c"},
                                    {"id", 22},
                                    {"plan_time_m", 4},
                                    {"plan_time_y", 2016},
                                    {"plan_time_ym", "201604"},
                                    {"url", nullptr}});
    EXPECT_FALSE(model.title.has_value());
    EXPECT_FALSE(model.url.has_value());
    EXPECT_FALSE(model.uid.has_value());
    EXPECT_EQ(model.idField, "22");
    EXPECT_EQ(model.planTimeM, "4");
    EXPECT_EQ(model.planTimeY, "2016");
    EXPECT_EQ(model.planTimeYm, 201604);
    EXPECT_EQ(TimesPlanModel(json{{"plan_time_ym", 201612}}).planTimeYm, 201612);
    EXPECT_EQ(TimesPlanModel(json{{"plan_time_ym", nullptr}}).planTimeYm, 0);
    EXPECT_EQ(TimesPlanModel(json::object()).planTimeYm, 0);

    // Entries follow the same rules: a numeric day becomes text and a null content stays empty.
    const TimesPlanChildrensModel child(json{{"plan_time_d", 8}, {"content", nullptr}});
    EXPECT_EQ(child.planTimeD, "8");
    EXPECT_FALSE(child.content.has_value());
}

class TimesPlanScreenTest : public ExamServiceTest {
protected:
    // Month and remaining days are set before the push because the header line is built from them
    // on appearance. The request count is taken before the push, so the wait is for exactly the
    // one plans request that the appearance sends. settleAll then lets its reply reach the table.
    std::shared_ptr<TimesPlanViewController> open(const std::string& month = "4", const std::string& days = "30") {
        auto screen = kit::Storyboard::named("Main")->instantiate<TimesPlanViewController>("TimesPlanViewController");
        screen->setCurrentM(month);
        screen->setRemainingDays(days);
        const std::size_t before = app.requestsTo(kPlansPath).size();
        navigation->pushViewController(screen, false);
        EXPECT_TRUE(app.waitForRequests(before + 1));
        settleAll();
        return screen;
    }

    // userPull must return true, meaning a refresh actually started. The wait counts requests to
    // any path.
    void pull(TimesPlanViewController& screen) {
        const std::size_t before = app.requestCount();
        ASSERT_TRUE(kit::RefreshHeader::of(*screen.tableview.lock())->userPull());
        EXPECT_TRUE(app.waitForRequests(before + 1));
        settleAll();
    }

    // Scrolls first so the row has a cell. The result is null when that row's cell is not a
    // TimesPlanCell.
    static std::shared_ptr<TimesPlanCell> cellAt(TimesPlanViewController& screen, int row) {
        auto table = screen.tableview.lock();
        table->scrollToRowAtIndexPath({0, row});
        return std::dynamic_pointer_cast<TimesPlanCell>(table->cellForRowAtIndexPath({0, row}));
    }

    // The titles of the plan rows, top to bottom (the spacer left out).
    static std::vector<std::string> shownTitles(TimesPlanViewController& screen) {
        std::vector<std::string> titles;
        auto table = screen.tableview.lock();
        // Row 0 is the spacer, so the plan rows start at 1. A row without a TimesPlanCell shows as
        // "(no cell)" instead of ending the test.
        for (int r = 1; r < table->numberOfRowsInSection(0); ++r) {
            auto cell = cellAt(screen, r);
            titles.push_back(cell ? cell->mainTitleLable.lock()->text : "(no cell)");
        }
        return titles;
    }

    // Counts only a right item of the system Add kind.
    static bool hasAddButton(TimesPlanViewController& screen) {
        auto item = screen.navigationItem().rightBarButtonItem();
        return item && item->systemItem == kit::BarButtonSystemItem::Add;
    }

    static bool refreshing(TimesPlanViewController& screen) {
        return kit::RefreshHeader::of(*screen.tableview.lock())->isRefreshing();
    }
};

// Only plans whose year is 2016 are expected to be shown, in reply order. That year can arrive as
// the text "2016", the number 2016, or " 2016" with a leading space. The years 2015, 2017, null
// and "" are dropped.
TEST_F(TimesPlanScreenTest, ShowsThisYearsPlansInReplyOrderUnderTheExamLine) {
    app.reply(kPlansPath, envelope(json::array({plan("去年", "2015"), plan("文字年", "2016"), plan("下一年", "2017"),
                                                plan("数字年", 2016), plan("无年", nullptr), plan("前导空格", " 2016"),
                                                plan("空年", "")})));
    auto screen = open("4", "30");
    EXPECT_EQ(screen->title(), "自考日程");
    // The header is built from the month "4" and the remaining days "30" set in open().
    EXPECT_EQ(screen->textLable.lock()->text, "距离 4 月份考试   还有 30 天");
    EXPECT_EQ(shownTitles(*screen), (std::vector<std::string>{"文字年", "数字年", "前导空格"})) << rendered();
    EXPECT_TRUE(hasAddButton(*screen));
    EXPECT_FALSE(refreshing(*screen));
    // The address goes out as it is: no parameters, no user.
    const auto request = app.lastRequest();
    // The target ends in a bare "?", so no query parameters and no user are sent.
    EXPECT_EQ(request.target, "/api/app2/plans?");
    // The spacer row and the plan rows.
    auto table = screen->tableview.lock();
    // The spacer row is 15 high, a folded plan row 83, and the section header 100.
    EXPECT_EQ(table->measuredHeight({0, 0}), 15.0);
    EXPECT_EQ(table->measuredHeight({0, 1}), 83.0);
    EXPECT_EQ(table->sectionHeaderHeight, 100.0);
    EXPECT_FALSE(indicatorOn());
}

TEST_F(TimesPlanScreenTest, ARowShowsYearMonthAndTheMonthsPlanWhenTheTitleIsEmpty) {
    // The first plan has an empty title and the month as the text "4". The second has the month as
    // the number 10.
    app.reply(kPlansPath, envelope(json::array({plan("", "2016", "4"), plan("十月冲刺", "2016", 10)})));
    auto screen = open();
    auto first = cellAt(*screen, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->planTimeYLable.lock()->text, "2016");
    // The month is zero-padded to two digits: "4" becomes "04月", while 10 stays "10月". With an
    // empty title, the row's title falls back to "<MM>月的计划".
    EXPECT_EQ(first->planTimeMLable.lock()->text, "04月");
    EXPECT_EQ(first->mainTitleLable.lock()->text, "04月的计划");
    EXPECT_EQ(first->mainContentLable.lock()->text, "内容");
    EXPECT_EQ(first->YMview.lock()->layer.cornerRadius, 5.0);
    EXPECT_EQ(first->view.lock()->layer.shadowOpacity, 0.8);
    auto second = cellAt(*screen, 2);
    EXPECT_EQ(second->planTimeMLable.lock()->text, "10月");
    EXPECT_EQ(second->mainTitleLable.lock()->text, "十月冲刺");
}

// What a reply does to a calendar that already shows one plan.
TEST_F(TimesPlanScreenTest, RepliesThatAreNoPlanListLeaveTheRowsOrEmptyThem) {
    // Every case starts from a screen showing "旧", then pulls to get c.reply. A reply that carries
    // a "data" key replaces the rows, even with status 0: plan objects become rows, anything else
    // empties them. Replies without "data", non-JSON, an array body, an empty body or too-deep
    // nesting keep "旧". Only a dropped connection raises the error HUD.
    struct Case {
        const char* name;
        support::Reply reply;
        std::vector<std::string> titles;
        const char* hudError; // the HUD's error message, if any
    } cases[] = {
        {"refusal with data is applied: status is not read",
         envelope(json::array({plan("新", "2016")}), 0, "失败"),
         {"新"},
         nullptr},
        {"empty data", envelope(json::array()), {}, nullptr},
        {"data a text", envelope("x"), {}, nullptr},
        {"data an object", envelope(json::object({{"title", "t"}})), {}, nullptr},
        {"data of no objects", envelope(json::array({1, "a", nullptr, json::array()})), {}, nullptr},
        {"data null", envelope(nullptr), {}, nullptr},
        {"no data", support::Reply::json({{"status", 1}, {"msg", "无"}}), {"旧"}, nullptr},
        {"not JSON", support::Reply::text("<html>busy</html>"), {"旧"}, nullptr},
        {"an array body", support::Reply::json(json::array({plan("数组", "2016")})), {"旧"}, nullptr},
        {"empty body", support::Reply::text(""), {"旧"}, nullptr},
        {"deeply nested", support::Reply::text(std::string(5000, '[') + std::string(5000, ']')), {"旧"}, nullptr},
        {"nested past the readers' limit", support::deeplyNested(), {"旧"}, nullptr},
        {"transport error", support::Reply::dropped(), {"旧"}, "网络错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the HUD so hudTexts sees only this case's messages.
        kit::Hud::resetShared();
        // The first request, on appearance, gets the old plan and the second, the pull, gets the
        // case's reply.
        app.replySequence(kPlansPath, {envelope(json::array({plan("旧", "2016")})), c.reply});
        auto screen = open();
        ASSERT_EQ(shownTitles(*screen), std::vector<std::string>{"旧"});
        pull(*screen);
        EXPECT_EQ(shownTitles(*screen), c.titles) << rendered();
        EXPECT_FALSE(refreshing(*screen));
        // The add button from the first reply stays whatever the second reply is.
        EXPECT_TRUE(hasAddButton(*screen));
        EXPECT_EQ(hudTexts(kit::Hud::Kind::Error),
                  c.hudError ? std::vector<std::string>{c.hudError} : std::vector<std::string>{});
        // Pops back so the next case pushes and loads a fresh screen.
        navigation->popToRootViewControllerAnimated(false);
        settleAll();
    }
}

TEST_F(TimesPlanScreenTest, TheAddButtonComesOnlyWithAReplyThatCarriesData) {
    // This screen's only reply has no data, so the button is never added.
    app.reply(kPlansPath, support::Reply::text("not json"));
    auto screen = open();
    EXPECT_FALSE(hasAddButton(*screen));
    EXPECT_EQ(shownTitles(*screen), std::vector<std::string>{});
    EXPECT_FALSE(refreshing(*screen));
}

// Pushes directly rather than through open(), which would wait for a request that never comes.
// With no network, nothing is sent, the image HUD shows "没有网络" and the refresh stops.
TEST_F(TimesPlanScreenTest, WithoutANetworkNothingIsAskedAndTheSpinnerStops) {
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::NotReachable);
    kit::Hud::resetShared();
    auto screen = kit::Storyboard::named("Main")->instantiate<TimesPlanViewController>("TimesPlanViewController");
    navigation->pushViewController(screen, false);
    settleAll();
    EXPECT_EQ(app.requestsTo(kPlansPath).size(), 0u);
    EXPECT_EQ(hudTexts(kit::Hud::Kind::Image), std::vector<std::string>{"没有网络"});
    EXPECT_FALSE(refreshing(*screen));
    EXPECT_FALSE(indicatorOn());
}

TEST_F(TimesPlanScreenTest, UnfoldingGrowsTheRowByItsEntriesShownLastFirst) {
    app.reply(kPlansPath,
              envelope(json::array(
                  {plan("三项", "2016", "4", json::array({entry("1", "A"), entry("2", "B"), entry("3", "C")})),
                   plan("空表", "2016", "5", json::array()), plan("无表", "2016", "6", std::nullopt)})));
    auto screen = open();
    auto table = screen->tableview.lock();
    auto three = cellAt(*screen, 1);
    ASSERT_TRUE(three);
    // A plan with entries shows its arrow.
    auto arrow = three->btn.lock();
    EXPECT_FALSE(arrow->hidden);
    std::vector<std::string> texts;
    std::vector<double> tops;
    // The labels are laid out while still folded. Each is 32 high and 15 less than three quarters
    // of the screen width, so a 320-wide screen gives 225. They are stacked at index × 32 in
    // last-first order.
    for (const auto& label : three->entryLabels()) {
        texts.push_back(label->text);
        tops.push_back(label->frame().origin.y);
        EXPECT_EQ(label->frame().size.height, 32.0);
        EXPECT_EQ(label->frame().size.width, kit::Application::shared().mainScreenBounds().size.width * 0.75 - 15);
        EXPECT_EQ(label->font.size, 12.0);
        EXPECT_EQ(label->numberOfLines, 0);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"3日 : C", "2日 : B", "1日 : A"}));
    EXPECT_EQ(tops, (std::vector<double>{0, 32, 64}));
    // Folded, the entries are out of sight.
    EXPECT_EQ(rendered().find("3日 : C"), std::string::npos) << rendered();

    // Tapping the arrow sets the record's isOpen, grows the row to 83 + 3 × 32 = 179, and turns
    // the arrow a quarter turn.
    ASSERT_TRUE(driver.tap(*arrow));
    EXPECT_TRUE(screen->_tpArray[0]->isOpen);
    EXPECT_EQ(table->measuredHeight({0, 1}), 179.0);
    EXPECT_DOUBLE_EQ(arrow->rotation, M_PI / 2);
    EXPECT_NE(rendered().find("3日 : C"), std::string::npos) << rendered();
    // The state is the record's: a reload of the same list keeps it.
    table->reloadData();
    EXPECT_EQ(table->measuredHeight({0, 1}), 179.0);

    // Fetches the cell again because the reload may have given the row another one. A second tap
    // folds the row back to 83 and straightens the arrow.
    ASSERT_TRUE(driver.tap(*cellAt(*screen, 1)->btn.lock()));
    EXPECT_EQ(table->measuredHeight({0, 1}), 83.0);
    EXPECT_DOUBLE_EQ(cellAt(*screen, 1)->btn.lock()->rotation, 0.0);

    // An empty list has no arrow; a plan without a list keeps it, turns it, and stays 83 high.
    EXPECT_TRUE(cellAt(*screen, 2)->btn.lock()->hidden);
    auto noList = cellAt(*screen, 3)->btn.lock();
    EXPECT_FALSE(noList->hidden);
    ASSERT_TRUE(driver.tap(*noList));
    EXPECT_DOUBLE_EQ(noList->rotation, M_PI / 2);
    EXPECT_EQ(table->measuredHeight({0, 3}), 83.0);
}

TEST_F(TimesPlanScreenTest, AReusedCellShowsOnlyItsOwnPlansEntriesAndArrow) {
    // The factory's cell carries the reuse identifier that getTimesPlanCellID returns.
    auto cell = TimesPlanCell::createTimesPlanCell();
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier, TimesPlanCell::getTimesPlanCellID());
    auto many =
        std::make_shared<TimesPlanModel>(plan("多", "2016", "4", json::array({entry("1", "A"), entry("2", "B")})));
    auto one = std::make_shared<TimesPlanModel>(plan("一", "2016", "4", json::array({entry("9", "Z")})));
    auto empty = std::make_shared<TimesPlanModel>(plan("空", "2016", "4", json::array()));
    auto none = std::make_shared<TimesPlanModel>(plan("无", "2016", "4", std::nullopt));
    // Reads the entry labels the cell currently has for its model.
    auto texts = [&] {
        std::vector<std::string> shown;
        for (const auto& label : cell->entryLabels())
            shown.push_back(label->text);
        return shown;
    };
    cell->setModel(many);
    EXPECT_EQ(texts(), (std::vector<std::string>{"2日 : B", "1日 : A"}));
    cell->setModel(one);
    EXPECT_EQ(texts(), std::vector<std::string>{"9日 : Z"});
    // After going from two entries to one, the remaining label sits at the top.
    EXPECT_EQ(cell->entryLabels().front()->frame().origin.y, 0.0);
    // Unfolded, the row shows its one entry and none of the labels kept for the longer plan.
    one->isOpen = true;
    cell->setModel(one);
    EXPECT_NE(cell->rowText().find("9日 : Z"), std::string::npos) << cell->rowText();
    EXPECT_EQ(cell->rowText().find("1日 : A"), std::string::npos) << cell->rowText();
    // Folds the record again so the reuse rounds below start folded.
    one->isOpen = false;
    // Set up again and again, the cell makes no more labels than its longest plan needs.
    for (int round = 0; round < 3; ++round) {
        cell->setModel(many);
        cell->setModel(one);
    }
    EXPECT_EQ(cell->moreContentView.lock()->subviews().size(), 2u);
    // An empty list gives no labels and hides the arrow. A missing list shows the arrow.
    cell->setModel(empty);
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(cell->btn.lock()->hidden);
    cell->setModel(none);
    EXPECT_FALSE(cell->btn.lock()->hidden);
    // An unfolded record shows its arrow turned, a folded one straight.
    one->isOpen = true;
    cell->setModel(one);
    EXPECT_DOUBLE_EQ(cell->btn.lock()->rotation, M_PI / 2);
    cell->setModel(many);
    EXPECT_DOUBLE_EQ(cell->btn.lock()->rotation, 0.0);
}

// Replies of many small parts: a plan whose entries are empty objects, and plans of nothing. The calendar keeps
// the records one reply may give (plans and entries together), the first ones of the reply.
TEST_F(TimesPlanScreenTest, AReplyOfManySmallPartsKeepsItsFirstRecords) {
    // The reply's records share one budget of kMostRecords, and a plan counts as a record. One
    // plan with most+100 empty entries keeps most-1 of them. With two such plans, the first uses
    // the whole budget and the second is dropped. most+100 bare plans keep the first most.
    const std::size_t most = RecordBudget::kMostRecords;
    json manyEntries = json::array();
    for (std::size_t i = 0; i < most + 100; ++i)
        manyEntries.push_back(json::object());
    json manyPlans = json::array();
    for (std::size_t i = 0; i < most + 100; ++i)
        manyPlans.push_back({{"plan_time_y", "2016"}});
    struct Case {
        const char* name;
        json data;
        std::size_t plans;
        std::size_t entriesOfTheFirst;
    } cases[] = {
        {"one plan of empty entries", json::array({plan("多", "2016", "4", manyEntries)}), 1, most - 1},
        {"two plans of empty entries",
         json::array({plan("一", "2016", "4", manyEntries), plan("二", "2016", "5", manyEntries)}), 1, most - 1},
        {"plans of nothing but this year", manyPlans, most, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.reply(kPlansPath, envelope(c.data));
        auto screen = open();
        ASSERT_EQ(screen->_tpArray.size(), c.plans);
        EXPECT_EQ(screen->_tpArray[0]->childCount(), c.entriesOfTheFirst);
        auto first = cellAt(*screen, 1);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->entryLabels().size(), c.entriesOfTheFirst);
        if (c.entriesOfTheFirst) {
            // An empty entry object has neither day nor content, so its label reads "日 : ".
            EXPECT_EQ(first->entryLabels().back()->text, "日 : ");
            // Unfolding grows the row by 32 for each kept entry, for example 83 + 32 × (most-1).
            ASSERT_TRUE(driver.tap(*first->btn.lock()));
            EXPECT_EQ(screen->tableview.lock()->measuredHeight({0, 1}),
                      83.0 + 32.0 * static_cast<double>(c.entriesOfTheFirst));
        }
        // Pops so the next case loads a fresh screen.
        navigation->popToRootViewControllerAnimated(false);
        settleAll();
    }
}

TEST_F(TimesPlanScreenTest, EveryAppearanceAsksAgainAndANewReplyComesBackFolded) {
    app.reply(kPlansPath, envelope(json::array({plan("计划", "2016", "4", json::array({entry("1", "A")}))})));
    auto screen = open();
    ASSERT_TRUE(driver.tap(*cellAt(*screen, 1)->btn.lock()));
    ASSERT_TRUE(screen->_tpArray[0]->isOpen);

    // The "+" opens the add-plan screen; coming back asks again.
    screen->navigationItem().rightBarButtonItem()->sendActions(kit::ControlEvent::TouchUpInside);
    ASSERT_TRUE(std::dynamic_pointer_cast<AddTaskTableViewController>(navigation->viewControllers().back()));
    // Popping makes the calendar appear again, and that sends the second plans request.
    navigation->popViewControllerAnimated(false);
    EXPECT_TRUE(app.waitForRequests(2));
    settleAll();
    EXPECT_EQ(app.requestsTo(kPlansPath).size(), 2u);
    ASSERT_EQ(screen->_tpArray.size(), 1u);
    // The new reply builds new records, so the row comes back folded at 83.
    EXPECT_FALSE(screen->_tpArray[0]->isOpen);
    EXPECT_EQ(screen->tableview.lock()->measuredHeight({0, 1}), 83.0);
}

TEST_F(TimesPlanScreenTest, APullWhileARefreshRunsAsksNothingMore) {
    // held() keeps the first request unanswered until releaseAll.
    app.reply(kPlansPath, envelope(json::array({plan("计划", "2016")})).held());
    auto screen = kit::Storyboard::named("Main")->instantiate<TimesPlanViewController>("TimesPlanViewController");
    navigation->pushViewController(screen, false);
    ASSERT_TRUE(app.waitForHeld(1));
    // A refresh is already running, so the pull is refused and sends nothing.
    EXPECT_FALSE(kit::RefreshHeader::of(*screen->tableview.lock())->userPull());
    app.releaseAll();
    settleAll();
    EXPECT_EQ(app.requestsTo(kPlansPath).size(), 1u);
    EXPECT_EQ(shownTitles(*screen), std::vector<std::string>{"计划"});
}

TEST_F(TimesPlanScreenTest, WithoutAMonthFromTheHomeMenuTheLineLeavesTheValuesOut) {
    app.reply(kPlansPath, envelope(json::array()));
    auto screen = kit::Storyboard::named("Main")->instantiate<TimesPlanViewController>("TimesPlanViewController");
    // No month and empty days leave both values out of the header, so only the double spaces
    // around them remain.
    screen->setCurrentM(std::nullopt);
    screen->setRemainingDays("");
    navigation->pushViewController(screen, false);
    settleAll();
    EXPECT_EQ(screen->textLable.lock()->text, "距离  月份考试   还有  天");
}

} // namespace
} // namespace examtest
