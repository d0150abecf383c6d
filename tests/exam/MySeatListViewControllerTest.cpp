/*
 * Tests for the single-seat screen, which reads its seat from the top level of the reply rather
 * than from data. Each status case opens the screen, drains the main queue and waits, then
 * compares the alert, whether the screen went back to the root, the eight label texts, the
 * indicator and the title. A last test checks that the request carries exactly the stored uid and
 * uk.
 */
#include "SeatScreenFixture.h"

#include "exam/MySeatListViewController.h"

namespace {

using foundation::Json;
using seattest::kSeatPath;
using support::Reply;

// The single-seat screen reads its seat from the top level of the reply.
const Json kSeatFields = {{"uid", "zhangwei@example.com"}, {"kcdm", "4401040701"}, {"kcmc", "越秀区第七中学考点"},
                          {"kcdz", "解放北路 518 号"},      {"zkzh", "010116100123"}, {"zwh", "18"},
                          {"uname", "张伟"},                 {"kstime", "2027-04-17 09:00"}};

class SingleSeatTest : public seattest::SeatScreenTest {
protected:
    std::shared_ptr<MySeatListViewController> openSeat() {
        auto seat = open<MySeatListViewController>("MySeat");
        // What the screen queued on the main queue (an alert and the way back) runs now.
        driver.runUntilIdle();
        // Waits a tick so a back navigation queued by a refusal has finished before
        // topViewController is read.
        driver.wait(1);
        return seat;
    }

    // Reads the eight outlets in the order of kFilled; outlets are weak, so a released label shows
    // as "(no label)" rather than as empty text.
    static std::vector<std::string> labels(MySeatListViewController& seat) {
        std::vector<std::string> texts;
        for (const auto* outlet : {&seat.uidLabel, &seat.kcdmLabel, &seat.kcmcLabel, &seat.kcdzLabel, &seat.zkzhLabel,
                                   &seat.zwhLabel, &seat.unameLabel, &seat.kstimeLabel}) {
            auto label = outlet->lock();
            texts.push_back(label ? label->text : "(no label)");
        }
        return texts;
    }
};

struct StatusCase {
    const char* name;
    Reply reply;
    std::optional<std::string> notice;
    bool leaves;  // back to the screen below
    std::vector<std::string> labels;
    friend void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }
};

// One empty string per label, for the cases where nothing is filled in.
const std::vector<std::string> kEmpty(8, "");
const std::vector<std::string> kFilled{"zhangwei@example.com", "4401040701", "越秀区第七中学考点", "解放北路 518 号",
                                       "010116100123",         "18",         "张伟",               "2027-04-17 09:00"};

// Puts status beside the seat fields at the top level; by default it also adds an empty data list,
// which is enough for the seat to be shown.
Json withStatus(Json status, bool data = true) {
    Json reply = kSeatFields;
    reply["status"] = std::move(status);
    if (data) reply["data"] = Json::array();
    return reply;
}

class SingleSeatStatuses : public SingleSeatTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(SingleSeatStatuses, ShowTheirMessageOrTheSeat) {
    const auto& c = GetParam();
    server.reply(kSeatPath, c.reply);
    auto seat = openSeat();
    SCOPED_TRACE(screenText());
    EXPECT_EQ(notice(), c.notice);
    EXPECT_EQ(driver.topViewController() == root.get(), c.leaves);
    EXPECT_EQ(labels(*seat), c.labels);
    EXPECT_FALSE(indicatorOn());
    EXPECT_TRUE(seat->title().empty());
}

// Status 1, numeric or "1", fills the labels when a data key is present, even one that is null.
// -1, -2 and -3, numeric (including -2.0), show their fixed message and go back. The text "-2",
// status 0, no status, no data key, a seat only inside data and an HTML page show nothing. A
// dropped connection shows a network error but stays on the screen. Null fields show empty and a
// numeric seat number shows as "18".
INSTANTIATE_TEST_SUITE_P(
    Statuses, SingleSeatStatuses,
    testing::Values(
        StatusCase{"Seat", Reply::json(withStatus(1)), std::nullopt, false, kFilled},
        StatusCase{"SeatWithTextStatus", Reply::json(withStatus("1")), std::nullopt, false, kFilled},
        StatusCase{"NoSuchUser", Reply::json(withStatus(-1)), "该用户不存在", true, kEmpty},
        StatusCase{"NoSeatYet", Reply::json(withStatus(-2)), "当前还没有座位号", true, kEmpty},
        StatusCase{"BadRequest", Reply::json(withStatus(-3)), "非常请求或其他错误", true, kEmpty},
        StatusCase{"NoSeatYetAsDecimal", Reply::json(withStatus(-2.0)), "当前还没有座位号", true, kEmpty},
        StatusCase{"OtherStatus", Reply::json(withStatus(0)), std::nullopt, false, kEmpty},
        StatusCase{"StatusAsText", Reply::json(withStatus("-2")), std::nullopt, false, kEmpty},
        StatusCase{"NoStatus", Reply::json(kSeatFields), std::nullopt, false, kEmpty},
        StatusCase{"SeatWithoutData", Reply::json(withStatus(1, false)), std::nullopt, false, kEmpty},
        StatusCase{"SeatInsideData",
                   Reply::json({{"status", 1}, {"data", Json::array({kSeatFields})}}), std::nullopt, false, kEmpty},
        StatusCase{"NullAndNumberFields",
                   Reply::json({{"status", 1}, {"data", nullptr}, {"zwh", 18}, {"uname", nullptr}, {"uid", "u"}}),
                   std::nullopt, false, {"u", "", "", "", "", "18", "", ""}},
        StatusCase{"WebPage", Reply::text("<html>维护中</html>"), std::nullopt, false, kEmpty},
        StatusCase{"TransportError", Reply::dropped(), "网络错误", false, kEmpty}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(SingleSeatTest, AsksWithTheSignedInAccount) {
    server.reply(kSeatPath, Reply::json(withStatus(1)));
    openSeat();
    auto request = server.lastRequest();
    EXPECT_EQ(request.path, kSeatPath);
    // Exactly two pairs, uid and uk, taken from the signed-in account.
    ASSERT_EQ(request.pairs.size(), 2u) << request.rawQuery;
    EXPECT_EQ(request.param("uid"), "zhangwei@example.com");
    EXPECT_EQ(request.param("uk"), "3f9a1c0e7b2d4a68");
}

} // namespace
