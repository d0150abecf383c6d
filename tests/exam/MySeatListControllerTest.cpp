/*
 * Tests for the seat-list screen, run against a fake server through the SeatScreenTest fixture.
 * Each test installs a reply for kSeatPath, opens the controller from its storyboard and reads
 * back the table rows, seatArray, the untitled alert and the activity indicator. The parameterized
 * replies cover status written as a number, text or decimal, refusals, missing or malformed data,
 * elements that are not records, fields given as numbers, the record budget, bodies that are not
 * JSON, deep nesting and a dropped connection. Other tests check the request parameters, that a
 * new visit sends a new request, when the indicator turns off, and how a row's map button opens a
 * chooser for that row's venue.
 */
#include "SeatScreenFixture.h"
#include "support/HostileReplies.h"

#include "core/ReplyEnvelope.h"
#include "exam/MySeatListController.h"
#include "exam/SeatCell.h"

namespace {

using foundation::Json;
using seattest::kSeatPath;
using support::Reply;

// Builds one complete record; only subject and seat number vary, and the coordinates stay fixed.
// Its uid is deliberately not the signed-in account, so a test can tell whether the screen shows
// the record's uid or the signed-in one.
Json seat(const char* subject, Json seatNumber) {
    return {{"uid", "someone-else@example.com"},
            {"uname", "张伟"},
            {"zkzh", "010116100123"},
            {"kcdm", "4401040701"},
            {"kcmc", "越秀区第七中学考点"},
            {"kcdz", "广州市越秀区解放北路 518 号"},
            {"kstime", "2027-04-17 09:00-11:30"},
            {"ndm", "202704"},
            {"kclng", "113.264385"},
            {"kclat", "23.129112"},
            {"kmmc", subject},
            {"ssh", "012"},
            {"zwh", seatNumber}};
}

class SeatListTest : public seattest::SeatScreenTest {
protected:
    // Opens the controller under the storyboard identifier "SeatList"; open<> is the fixture's
    // shared helper.
    std::shared_ptr<MySeatListController> openList() { return open<MySeatListController>("SeatList"); }

    // The seat numbers the table shows, row by row.
    static std::vector<std::string> seatNumbers(MySeatListController& list) {
        std::vector<std::string> shown;
        auto& table = list.tableView();
        // Each row is scrolled to before its cell is asked for, so the table has a cell for it to
        // return.
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            table.scrollToRowAtIndexPath({0, row});
            // A cell of another type is recorded as a marker string rather than dereferenced, so
            // the comparison reports it as a mismatch instead of crashing.
            auto cell = std::dynamic_pointer_cast<SeatCell>(table.cellForRowAtIndexPath({0, row}));
            shown.push_back(cell ? cell->zwhLabel->text : "(no seat cell)");
        }
        return shown;
    }
};

// One server reply and everything the screen must show after it settles; the indicator flag is
// read after the reply has been handled.
struct ReplyCase {
    const char* name;
    Reply reply;
    std::vector<std::string> seatNumbers;   // what the rows show, in order
    std::optional<std::string> notice;      // the untitled alert, if any
    bool indicatorStaysOn;                  // until the screen goes away
    friend void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }
};

class SeatListReplies : public SeatListTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(SeatListReplies, ShowWhatTheReplySays) {
    const auto& c = GetParam();
    server.reply(kSeatPath, c.reply);
    auto list = openList();
    SCOPED_TRACE(screenText());
    EXPECT_EQ(seatNumbers(*list), c.seatNumbers);
    // seatArray must hold exactly one record per row, so records cannot be kept but hidden, or
    // shown without being stored.
    EXPECT_EQ(list->seatArray.size(), c.seatNumbers.size());
    EXPECT_EQ(notice(), c.notice);
    EXPECT_EQ(indicatorOn(), c.indicatorStaysOn);
    // The title is the same whatever the reply, including failures.
    EXPECT_EQ(list->title(), "座位号");
}

const Json kTwoSeats = {seat("中国近现代史纲要", "18"), seat("英语(二)", "07")};

// Rows of nothing, more than one reply may give: the first ones are kept, each an empty seat.
Json emptyRows(std::size_t count) {
    // Each element is an empty object, so each row that is kept shows an empty seat number.
    Json rows = Json::array();
    for (std::size_t n = 0; n < count; ++n)
        rows.push_back(Json::object());
    return rows;
}

// Status 1 counts whether it is sent as 1, "1" or 1.0. Any other status, or none at all, shows msg
// and no rows, even when data holds seats; a numeric msg is shown as its text. With status 1 but
// data missing, null or not a list, msg is shown and the indicator stays on. Non-record elements
// are skipped, a null seat number shows empty and numbers are read as text. Past kMostRecords,
// rows are cut to the budget. Any body that cannot be read shows a retry notice, and a dropped
// connection shows a network notice.
INSTANTIATE_TEST_SUITE_P(
    Replies, SeatListReplies,
    testing::Values(
        ReplyCase{"TwoSeats",
                  Reply::json({{"status", 1}, {"msg", ""}, {"data", kTwoSeats}}),
                  {"18", "07"},
                  std::nullopt,
                  false},
        ReplyCase{
            "StatusAsText", Reply::json({{"status", "1"}, {"data", kTwoSeats}}), {"18", "07"}, std::nullopt, false},
        ReplyCase{
            "StatusAsDecimal", Reply::json({{"status", 1.0}, {"data", kTwoSeats}}), {"18", "07"}, std::nullopt, false},
        ReplyCase{"NoSeats", Reply::json({{"status", 1}, {"data", Json::array()}}), {}, std::nullopt, false},
        ReplyCase{"Refused",
                  Reply::json({{"status", 0}, {"msg", "用户验证失败"}, {"data", kTwoSeats}}),
                  {},
                  "用户验证失败",
                  false},
        ReplyCase{"StatusTextZero", Reply::json({{"status", "0"}, {"msg", "查询失败"}}), {}, "查询失败", false},
        ReplyCase{"NoStatus", Reply::json({{"msg", "系统维护中"}, {"data", kTwoSeats}}), {}, "系统维护中", false},
        ReplyCase{"NumberForMessage", Reply::json({{"status", -2}, {"msg", 404}}), {}, "404", false},
        ReplyCase{"NoData", Reply::json({{"status", 1}, {"msg", "暂无座位信息"}}), {}, "暂无座位信息", true},
        ReplyCase{"NullData",
                  Reply::json({{"status", 1}, {"msg", "暂无座位信息"}, {"data", nullptr}}),
                  {},
                  "暂无座位信息",
                  true},
        ReplyCase{"DataNotAList",
                  Reply::json({{"status", 1}, {"msg", "格式有误"}, {"data", seat("英语(二)", "07")}}),
                  {},
                  "格式有误",
                  true},
        ReplyCase{"ElementsNotRecords",
                  Reply::json({{"status", 1},
                               {"data", Json::array({nullptr, "seat", 7, Json::array({1}), seat("英语(二)", "07")})}}),
                  {"07"},
                  std::nullopt,
                  false},
        ReplyCase{"NullSeatNumber",
                  Reply::json({{"status", 1}, {"data", Json::array({seat("英语(二)", "07"), seat("数学", nullptr)})}}),
                  {"07", ""},
                  std::nullopt,
                  false},
        ReplyCase{"NumbersForText",
                  Reply::json({{"status", 1}, {"data", Json::array({{{"zwh", 18}, {"ssh", 12}, {"kclat", 23.1}}})}}),
                  {"18"},
                  std::nullopt,
                  false},
        ReplyCase{"EmptyRowsPastTheBudget",
                  Reply::json({{"status", 1}, {"data", emptyRows(RecordBudget::kMostRecords + 300)}}),
                  std::vector<std::string>(RecordBudget::kMostRecords, ""), std::nullopt, false},
        ReplyCase{"WebPage", Reply::text("<html><body>维护中</body></html>"), {}, "请重试", true},
        ReplyCase{"TopLevelList", Reply::json(kTwoSeats), {}, "请重试", true},
        ReplyCase{"EmptyBody", Reply::text("", "application/json"), {}, "请重试", true},
        ReplyCase{"DataNesting100000Levels", support::deeplyNested("data"), {}, "请重试", true},
        ReplyCase{"MsgNesting100000Levels", support::deeplyNested("msg"), {}, "请重试", true},
        ReplyCase{"TransportError", Reply::dropped(), {}, "请检查网络", true}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(SeatListTest, RowsShowTheSignedInAccountAndAreAllTheSameHeight) {
    server.reply(kSeatPath, Reply::json({{"status", 1}, {"data", kTwoSeats}}));
    auto list = openList();
    SCOPED_TRACE(screenText());
    auto& table = list->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 2);
    EXPECT_EQ(table.numberOfSections(), 1);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        // Every row measures 344 points, whatever its content.
        EXPECT_EQ(table.measuredHeight({0, row}), 344.0);
        table.scrollToRowAtIndexPath({0, row});
        auto cell = std::dynamic_pointer_cast<SeatCell>(table.cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(cell);
        // The cell shows the signed-in account even though the record's uid names another account.
        EXPECT_EQ(cell->uidLabel->text, "zhangwei@example.com");
        EXPECT_EQ(cell->selectionStyle, kit::CellSelectionStyle::None);
        // The stored record's uid is also replaced by the signed-in account, not only the label.
        EXPECT_EQ(*list->seatArray[row]->uid, "zhangwei@example.com");
    }
    // The footer is given a fixed height of 0.5 points.
    EXPECT_EQ(list->heightForFooterInSection(table, 0), 0.5);
    EXPECT_EQ(list->seatArray[1]->kmmc, "英语(二)");
    // Selecting a row does nothing.
    ASSERT_TRUE(driver.selectRow(0, 1));
    // After tapping a row, the list is still on top and no modal appears.
    EXPECT_EQ(driver.topViewController(), list.get());
    EXPECT_FALSE(kit::modals::front());
}

TEST_F(SeatListTest, AsksForTheSignedInCandidatesSeatsWithoutCheckingTheNetworkFirst) {
    // The reachability monitor has not reported: a screen that tested it would not send at all.
    ASSERT_FALSE(net::Reachability::shared().isReachable());
    // The uid and password contain "+", "&" and "=", so the query is correct only if each value is
    // escaped before it is joined.
    signIn("zhang+wei@example.com", "K1&uk=x");
    server.reply(kSeatPath, Reply::json({{"status", 1}, {"data", Json::array()}}));
    openList();
    // Exactly one request is sent, and it goes out even though reachability reports unreachable.
    ASSERT_EQ(server.requestsTo(kSeatPath).size(), 1u);
    auto request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, kSeatPath);
    ASSERT_EQ(request.pairs.size(), 2u) << request.rawQuery;
    EXPECT_EQ(request.param("uid"), "zhang+wei@example.com");
    EXPECT_EQ(request.param("uk"), "K1&uk=x");
    // A single uk proves that the "&uk=" inside the password did not split into a second pair.
    EXPECT_EQ(request.paramCount("uk"), 1u);
    EXPECT_FALSE(kit::modals::front());
}

TEST_F(SeatListTest, WithoutAStoredUserTheRequestGoesOutWithoutAccount) {
    signOut();
    server.reply(kSeatPath, Reply::json({{"status", 0}, {"msg", "请先登录"}}));
    auto list = openList();
    auto request = server.lastRequest();
    EXPECT_EQ(request.path, kSeatPath);
    // Signed out, the query carries no pairs at all, not empty uid and uk values.
    EXPECT_TRUE(request.pairs.empty()) << request.rawQuery;
    // user stays empty, and the server's refusal message is still shown.
    EXPECT_FALSE(list->user);
    EXPECT_EQ(notice(), "请先登录");
}

TEST_F(SeatListTest, EachVisitShowsOnlyItsOwnReply) {
    // The first visit gets the two-seat reply and the second gets a single seat, so a stale array
    // would show up as extra rows.
    server.replySequence(kSeatPath, {Reply::json({{"status", 1}, {"data", kTwoSeats}}),
                                     Reply::json({{"status", 1}, {"data", Json::array({seat("数据结构", "13")})}})});
    auto first = openList();
    EXPECT_EQ(seatNumbers(*first), (std::vector<std::string>{"18", "07"}));
    ASSERT_TRUE(driver.back());
    // Waits a tick so the pop finishes before the screen is pushed again.
    driver.wait(1);
    auto second = openList();
    // A new controller and a second request show that nothing is reused from the first visit.
    EXPECT_NE(first, second);
    EXPECT_EQ(server.requestsTo(kSeatPath).size(), 2u);
    EXPECT_EQ(seatNumbers(*second), std::vector<std::string>{"13"});
}

TEST_F(SeatListTest, LeavingSwitchesTheIndicatorOffAfterAFailure) {
    server.reply(kSeatPath, Reply::dropped());
    openList();
    EXPECT_EQ(notice(), "请检查网络");
    // After a failure the indicator stays on while the screen is shown.
    EXPECT_TRUE(indicatorOn());
    // The alert is dismissed first, because back navigation is attempted only after it is gone.
    ASSERT_TRUE(driver.answerAlert("确定"));
    ASSERT_TRUE(driver.back());
    driver.wait(1);
    // Only leaving the screen turns the indicator off.
    EXPECT_FALSE(indicatorOn());
}

TEST_F(SeatListTest, TheIndicatorShowsWhileTheRequestIsOut) {
    // A held reply keeps the request open until releaseAll, so the test can look at the screen
    // while the request is out.
    server.reply(kSeatPath, Reply::json({{"status", 1}, {"data", kTwoSeats}}).held());
    // Instantiated and pushed directly instead of through openList, so nothing settles before the
    // held request is checked.
    auto list = kit::Storyboard::named("Activity")->instantiate<MySeatListController>("SeatList");
    navigation->pushViewController(list, false);
    ASSERT_TRUE(server.waitForHeld(1));
    EXPECT_TRUE(indicatorOn());
    EXPECT_TRUE(list->seatArray.empty());
    server.releaseAll();
    settle();
    // Once the reply is handled the indicator turns off and both records are stored.
    EXPECT_FALSE(indicatorOn());
    EXPECT_EQ(list->seatArray.size(), 2u);
}

TEST_F(SeatListTest, TheMapButtonOfARowOpensThatRowsVenue) {
    // The second row gets its own coordinates, so the chosen URL shows which row's venue is used.
    Json other = seat("高等数学(工本)", "21");
    other["kclat"] = "22.533013";
    other["kclng"] = "113.930476";
    server.reply(kSeatPath, Reply::json({{"status", 1}, {"data", Json::array({seat("英语(二)", "07"), other})}}));
    // Only the iosamap scheme is reported as installed, so the chooser lists cancel, the built-in
    // maps entry and that one app.
    kit::Application::shared().setInstalledSchemes({"iosamap"});
    openList();
    ASSERT_TRUE(driver.tapInRow("DisplayPositionBtn", {0, 1})) << screenText();
    auto chooser = kit::modals::front();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->title, "请选择一个地图");
    EXPECT_EQ(chooser->buttonTitles(), (std::vector<std::string>{"取消", "苹果自带地图", "高德地图"}));
    ASSERT_TRUE(driver.answerAlert("高德地图"));
    // The opened URL carries the second row's latitude and longitude in six-decimal form.
    EXPECT_EQ(kit::Application::shared().openedURLs(),
              std::vector<std::string>{"iosamap://navi?sourceApplication=Qirv%E8%87%AA%E8%80%83&backScheme=Korvel"
                                       "&lat=22.533013&lon=113.930476&dev=0&style=2"});

    ASSERT_TRUE(driver.tapInRow("DisplayPositionBtn", {0, 0}));
    ASSERT_TRUE(driver.answerAlert("苹果自带地图"));
    // The built-in maps choice makes a directions request instead of opening a URL, here to the
    // first row's latitude and longitude.
    auto directions = services::MapDirections::shared().lastRequest();
    ASSERT_TRUE(directions);
    EXPECT_EQ(directions->describe(),
              "maps: directions from the current location to 23.129112,113.264385, mode driving, traffic shown");
}

} // namespace
