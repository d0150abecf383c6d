// The score history: the ticket row, one row per score, the request on every appearance and pull, and what
// each kind of reply leaves on the list.
#include "exam/ExamServiceFixture.h"
#include "support/HostileReplies.h"

#include "core/HttpHelper.h"
#include "exam/ScoreCell.h"
#include "exam/ScoreDataModel.h"
#include "exam/ScoreViewController.h"
#include "kit/RefreshControl.h"

namespace examtest {
namespace {

using nlohmann::json;

// Builds one score record with a fixed code, time and ticket number, using name as both "kmmc" and
// the suffix of "cjid". The value defaults to the text "80" but may be a number or null, which the
// model turns into text or leaves empty.
json score(const std::string& name, json value = "80") {
    return {{"uid", "zhangwei@example.com"}, {"cjid", "c-" + name}, {"kmdm", "00023"},       {"kmmc", name},
            {"score", std::move(value)},     {"kstime", "2015-10"}, {"zkzh", "010116100123"}};
}

class ScoreScreenTest : public ExamServiceTest {
protected:
    // Counts the requests to the score path before pushing, so waiting for one more proves that
    // this push sent its own request even after earlier screens did. settleAll then lets the reply
    // be handled before any row is read.
    std::shared_ptr<ScoreViewController> open() {
        const std::size_t before = exam.requestsTo(kScorePath).size();
        auto screen = push<ScoreViewController>("Main", "HistoryScore");
        EXPECT_TRUE(exam.waitForRequests(before + 1));
        settleAll();
        return screen;
    }

    // Every row as its labels show it: the ticket row, then "code|name|score|time" per score.
    static std::vector<std::string> rows(ScoreViewController& screen) {
        std::vector<std::string> shown;
        auto& table = *screen.tableView;
        for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
            table.scrollToRowAtIndexPath({0, r});
            auto cell = table.cellForRowAtIndexPath({0, r});
            if (auto scoreCell = std::dynamic_pointer_cast<ScoreCell>(cell)) {
                // The four ScoreCell labels are held weakly and read through lock(), then joined
                // with "|". A record without fields therefore reads "|||".
                shown.push_back(scoreCell->kmdm.lock()->text + "|" + scoreCell->kmmc.lock()->text + "|" +
                                scoreCell->score.lock()->text + "|" + scoreCell->kstime.lock()->text);
            } else {
                // The ticket row is not a ScoreCell and is read from textLabel. A missing cell
                // becomes "(no cell)", so it fails the comparison instead of dereferencing null.
                shown.push_back(cell ? cell->textLabel().text : "(no cell)");
            }
        }
        return shown;
    }
};

TEST(ScoreDataModelTest, NumbersBecomeTextAndNullsStayEmpty) {
    // The number 85 becomes "85" and 201510 becomes "201510". A null kmdm and a missing uid both
    // give no value.
    const ScoreDataModel model(json{{"score", 85}, {"kmdm", nullptr}, {"kmmc", "数据结构"}, {"kstime", 201510}});
    EXPECT_EQ(model.score, "85");
    EXPECT_FALSE(model.kmdm.has_value());
    EXPECT_FALSE(model.uid.has_value());
    EXPECT_EQ(model.kmmc, "数据结构");
    EXPECT_EQ(model.kstime, "201510");
}

TEST_F(ScoreScreenTest, ShowsTheTicketNumberThenEveryScoreInReplyOrder) {
    // The first score is a number and the second a text, and both show as text. The third has only
    // null fields and still gets a row of four empty labels.
    exam.reply(kScorePath, envelope(json::array({score("高等数学(工本)", 85), score("数据结构", "52"),
                                                 json{{"kmmc", nullptr}, {"score", nullptr}}})));
    auto screen = open();
    EXPECT_EQ(screen->title(), "历史成绩");
    EXPECT_EQ(rows(*screen),
              (std::vector<std::string>{"绑定准考证号为：010116100123", "00023|高等数学(工本)|85|2015-10",
                                        "00023|数据结构|52|2015-10", "|||"}));
    const auto request = exam.lastRequest();
    EXPECT_EQ(request.param("uk"), "UK1");
    EXPECT_EQ(request.param("uid"), "zhangwei@example.com");
    // Only the signed-in user's uk and uid are sent, with no other parameter.
    EXPECT_EQ(request.pairs.size(), 2u);
    auto& table = *screen->tableView;
    EXPECT_EQ(table.measuredHeight({0, 0}), 24.0);
    EXPECT_EQ(table.measuredHeight({0, 1}), 44.0);
    auto& ticket = table.cellForRowAtIndexPath({0, 0})->textLabel();
    EXPECT_EQ(ticket.font.size, 14.0);
    EXPECT_EQ(ticket.textColor, kit::Color::lightGrayColor());
    EXPECT_FALSE(kit::Hud::shared().isVisible());
    // The spinner was shown exactly once, with the loading text, and is hidden once the reply is
    // handled.
    EXPECT_EQ(hudTexts(kit::Hud::Kind::Spinner), std::vector<std::string>{"成绩加载中，请稍候.."});
    EXPECT_FALSE(indicatorOn());
}

// What a pull's reply does to a history that shows one score.
TEST_F(ScoreScreenTest, FailuresKeepTheScoresAndEveryRefusalSaysWhy) {
    // kept is what the first reply, with one score "旧", leaves; none is the ticket row alone. Any
    // reply shaped as a success replaces the list, even with text data or non-object elements.
    // Missing data, a non-1 status (including the text "1"), unparsable or too-deep JSON and a
    // dropped connection all leave the old score in place.
    const std::vector<std::string> kept = {"绑定准考证号为：010116100123", "00023|旧|80|2015-10"};
    const std::vector<std::string> none = {"绑定准考证号为：010116100123"};
    struct Case {
        const char* name;
        support::Reply reply;
        std::vector<std::string> rows;
        std::optional<Shown> alert;
    } cases[] = {
        {"new scores", envelope(json::array({score("新", "90")})), {none[0], "00023|新|90|2015-10"}, std::nullopt},
        {"empty data", envelope(json::array()), none, std::nullopt},
        {"data a text", envelope("none"), none, std::nullopt},
        {"data of no objects", envelope(json::array({1, nullptr, "x"})), none, std::nullopt},
        {"no data", support::Reply::json({{"status", 1}, {"msg", "查询成功"}}), kept, std::nullopt},
        {"status as the text 1", envelope(json::array({score("文字")}), "1", "文字状态"), kept,
         Shown{"提示", "文字状态", {"确定"}}},
        {"refused", envelope(nullptr, 0, "未查询到成绩，请先绑定准考证号"), kept,
         Shown{"提示", "未查询到成绩，请先绑定准考证号", {"确定"}}},
        {"refused without a message", support::Reply::json({{"status", 0}}), kept,
         Shown{"提示", std::nullopt, {"确定"}}},
        {"not JSON", support::Reply::text("<html>"), kept, Shown{"提示", std::nullopt, {"确定"}}},
        {"nested too deep", support::Reply::text(std::string(3000, '{')), kept, Shown{"提示", std::nullopt, {"确定"}}},
        {"data nested past the readers' limit", support::deeplyNested(), kept, Shown{"提示", std::nullopt, {"确定"}}},
        {"transport error", support::Reply::dropped(), kept, Shown{"警告", "网络错误", {"确定"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears earlier alerts so lastAlert reflects only this case, and a case expecting none is
        // not confused by the previous one's alert.
        kit::modals::reset();
        // The first reply serves open() and the second serves the pull.
        exam.replySequence(kScorePath, {envelope(json::array({score("旧")})), c.reply});
        auto screen = open();
        ASSERT_EQ(rows(*screen), kept);
        const std::size_t before = exam.requestCount();
        ASSERT_TRUE(kit::RefreshHeader::of(*screen->tableView)->userPull());
        ASSERT_TRUE(exam.waitForRequests(before + 1));
        settleAll();
        EXPECT_EQ(rows(*screen), c.rows);
        EXPECT_EQ(lastAlert(), c.alert);
        EXPECT_FALSE(kit::Hud::shared().isVisible());
        EXPECT_FALSE(kit::RefreshHeader::of(*screen->tableView)->isRefreshing());
        // Pops back so the next case's open() pushes a fresh screen and sends a fresh first
        // request.
        navigation->popToRootViewControllerAnimated(false);
        settleAll();
    }
}

TEST_F(ScoreScreenTest, EveryAppearanceReadsTheUserAgainAndAsks) {
    exam.reply(kScorePath, envelope(json::array({score("高等数学(工本)")})));
    auto screen = open();
    ASSERT_EQ(rows(*screen).front(), "绑定准考证号为：010116100123");

    // A ticket number bound meanwhile shows on return.
    signIn("010116100456");
    navigation->pushViewController(std::make_shared<kit::ViewController>(), false);
    navigation->popViewControllerAnimated(false);
    // The count is absolute: the second request since the fixture began, sent on reappearance with
    // no new push.
    ASSERT_TRUE(exam.waitForRequests(2));
    settleAll();
    EXPECT_EQ(exam.requestsTo(kScorePath).size(), 2u);
    EXPECT_EQ(rows(*screen).front(), "绑定准考证号为：010116100456");

    // Without a stored ticket number the row shows the caption alone; without a user nothing is sent along.
    signOut();
    navigation->pushViewController(std::make_shared<kit::ViewController>(), false);
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(exam.waitForRequests(3));
    settleAll();
    EXPECT_EQ(rows(*screen).front(), "绑定准考证号为：");
    // With no stored user, the request carries no uk or uid pair at all.
    EXPECT_TRUE(exam.lastRequest().pairs.empty());
}

TEST_F(ScoreScreenTest, WithoutANetworkTheSpinnerGoesAndNothingIsAsked) {
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::NotReachable);
    // Pushed directly rather than through open(), since open() waits for a request that is never
    // sent here.
    auto screen = push<ScoreViewController>("Main", "HistoryScore");
    settleAll();
    EXPECT_EQ(exam.requestsTo(kScorePath).size(), 0u);
    EXPECT_FALSE(kit::Hud::shared().isVisible());
    EXPECT_EQ(rows(*screen), std::vector<std::string>{"绑定准考证号为：010116100123"});
    EXPECT_TRUE(kit::modals::history().empty());
}

} // namespace
} // namespace examtest
