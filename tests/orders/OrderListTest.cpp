/*
 * Drives the order list end to end against a fake exam server. The tests cover the list request,
 * what each reply shape does to rows and alerts, the cover shown while ordering is closed, folding
 * cells and their fields, order-time formatting, deleting, and paying from a cell through the
 * payment client. Each test queues replies with exam.reply or replySequence before the request
 * that uses them. It then settles the run loop and checks the requests sent, the rows shown, the
 * alerts and the HUD. Held replies let a test act while a request is still waiting for its answer.
 */
#include "app/AppDelegate.h"
#include "foundation/Console.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "orders/OrderListFixture.h"
#include "support/HostileReplies.h"

namespace paytest {
namespace {

using nlohmann::json;
using support::Reply;

// ---- the list request and its replies ------------------------------------------------------------------

TEST_F(OrderListTest, RequestCarriesTheUserAndTheListShowsEachOrderInItsCell) {
    // Statuses "1" and 1 count as paid and get SecondCell. "0" and null count as unpaid and get
    // FirstCell, as the cell checks below show.
    exam.reply(kListPath, listReply({order("A", "1"), order("B", "0"), order("C", 1), order("D", nullptr)}));
    auto list = openList();
    auto requests = exam.requestsTo(kListPath);
    ASSERT_EQ(requests.size(), 1u);
    // The list request sends pt as "2". uk and uid come from the user saved in SetUp.
    EXPECT_EQ(requests[0].param("pt"), "2");
    EXPECT_EQ(requests[0].param("uk"), "UK1");
    EXPECT_EQ(requests[0].param("uid"), "zhangwei@example.com");
    EXPECT_EQ(list->title(), "报考信息");
    EXPECT_EQ(shownOids(*list), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(cellOf<SecondCell>(*list, 0));
    EXPECT_TRUE(cellOf<FirstCell>(*list, 1));
    // The number 1 is a paid order too: it is never offered for payment again.
    EXPECT_TRUE(cellOf<SecondCell>(*list, 2));
    EXPECT_TRUE(cellOf<FirstCell>(*list, 3));
    // Folded heights differ by cell type: 121 for the paid cell and 215.5 for the unpaid one.
    EXPECT_EQ(list->tableView->measuredHeight({0, 0}), 121.0);
    EXPECT_EQ(list->tableView->measuredHeight({1, 0}), 215.5);
    EXPECT_FALSE(kit::Hud::shared().isVisible());
    EXPECT_TRUE(alerts().empty());
}

// Each case starts from a list showing A and B, refreshes once with its reply, and checks rows and
// alerts afterwards. Warnings (a text status, a refusal, no status, bad or too-deep JSON) keep the
// old rows. Empty, missing or non-array data clears the rows with a prompt. A dropped connection
// keeps the rows and shows a network prompt.
TEST_F(OrderListTest, ReplyTable) {
    struct Case {
        const char* name;
        Reply reply;
        std::vector<std::string> oids;  // after the reply
        // Each alert is its title and optional message. nullopt means the alert showed no message
        // text.
        std::vector<Shown> shown;
    };
    const std::vector<std::string> before = {"A", "B"};
    const Case cases[] = {
        {"new list", listReply({order("C", "0")}), {"C"}, {}},
        {"status as text",
         Reply::json({{"status", "1"}, {"msg", "稍后再试"}, {"data", {order("C", "0")}}}),
         before,
         {{"警告", "稍后再试"}}},
        {"refused", Reply::json({{"status", 0}, {"msg", "用户验证失败"}}), before, {{"警告", "用户验证失败"}}},
        {"no status, no msg", Reply::json({{"data", json::array()}}), before, {{"警告", std::nullopt}}},
        {"not JSON", Reply::text("<html>维护中</html>"), before, {{"警告", std::nullopt}}},
        {"data nesting 100,000 levels", support::deeplyNested("data"), before, {{"警告", std::nullopt}}},
        {"empty data", listReply(json::array()), {}, {{"提示", "暂无报考信息"}}},
        {"no data", Reply::json({{"status", 1}}), {}, {{"提示", "暂无报考信息"}}},
        {"data not a list", Reply::json({{"status", 1}, {"data", order("C", "0")}}), {}, {{"提示", "暂无报考信息"}}},
        {"odd elements left out", listReply({nullptr, 7, order("C", "0")}), {"C"}, {}},
        {"connection dropped", Reply::dropped(), before, {{"提示", "网络错误"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list each round, so one case's rows can't carry over into the next.
        exam.reply(kListPath, listReply({order("A", "1"), order("B", "0")}));
        auto list = openList();
        ASSERT_EQ(shownOids(*list), before);
        // Alerts raised while opening are cleared, so only those raised by the refresh are
        // compared.
        kit::modals::reset();
        exam.reply(kListPath, c.reply);
        list->refreshUI();
        settleAll();
        EXPECT_EQ(shownOids(*list), c.oids);
        EXPECT_EQ(alerts(), c.shown);
        EXPECT_FALSE(kit::Hud::shared().isVisible());
        // The list is popped before the next round opens a new one, so only one list is live at a
        // time.
        navigation->popViewControllerAnimated(false);
        settleAll();
        kit::modals::reset();
    }
}

// A long list is read element by element: every order is a row, the last as reachable as the first; a city
// shows the last district kept, as a city with two does. One reply gives at most RecordBudget::kMostRecords
// records (orders, cities, districts together): a city with 20,000 districts keeps those the budget left, the
// first of the reply, and a reply of empty rows keeps its first rows.
TEST_F(OrderListTest, LongListsKeepTheirFirstRecordsAndTheLastDistrictFirst) {
    // 2,000 orders, even ones unpaid and odd ones paid. Section 1999 is therefore a SecondCell.
    // Its 20,000 districts push the reply past the record budget.
    json orders = json::array();
    for (int n = 0; n < 2000; ++n)
        orders.push_back(order("O" + std::to_string(n), n % 2 ? "1" : "0"));
    json districts = json::array();
    for (int n = 0; n < 20000; ++n)
        districts.push_back({{"dqmc", "区" + std::to_string(n)}, {"dqdm", std::to_string(n)}});
    orders[1999]["area"][0]["children"] = districts;
    // The first order gets two districts, so its cell must show the second, the last one kept.
    orders[0]["area"][0]["children"] = {{{"dqmc", "福田区"}}, {{"dqmc", "罗湖区"}}};
    exam.reply(kListPath, listReply(orders));
    auto list = openList();
    ASSERT_EQ(list->tableView->numberOfSections(), 2000);
    // The first two rows, a middle one and the last two check that indexing holds across the whole
    // table.
    for (int s : {0, 1, 999, 1998, 1999}) {
        SCOPED_TRACE(s);
        auto cell = cellAt(*list, s);
        std::shared_ptr<OrdesDataModel> model;
        if (auto first = std::dynamic_pointer_cast<FirstCell>(cell)) model = first->model();
        if (auto second = std::dynamic_pointer_cast<SecondCell>(cell)) model = second->model();
        ASSERT_TRUE(model);
        EXPECT_EQ(orderText(model->oid), "O" + std::to_string(s));
    }
    auto first = cellOf<FirstCell>(*list, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->children.lock()->text, "罗湖区");
    auto last = cellOf<SecondCell>(*list, 1999);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->city->text, "深圳市");
    // 1,999 orders of three records (the first of four) and the last order and its city before its districts.
    const std::size_t left = RecordBudget::kMostRecords - (1999 * 3 + 1) - 2;
    // Districts are kept from the front of the reply, indexes 0 to left - 1. The cell shows the
    // last one kept.
    const std::string lastKept = "区" + std::to_string(left - 1);
    EXPECT_EQ(last->area->text, lastKept);
    // The model stores the kept districts last-first: its front is the last one kept and its back
    // is the reply's first.
    const auto& kept = *last->model()->area->front()->children;
    ASSERT_EQ(kept.size(), left);
    EXPECT_EQ(orderText(kept.front()->dqmc), lastKept);
    EXPECT_EQ(orderText(kept.back()->dqmc), "区0");
    EXPECT_TRUE(alerts().empty());

    json empty = json::array();
    // Each empty object counts as one record. Going 500 past the budget shows the rows are cut at
    // exactly kMostRecords.
    for (std::size_t n = 0; n < RecordBudget::kMostRecords + 500; ++n)
        empty.push_back(json::object());
    exam.reply(kListPath, listReply(empty));
    list->refreshUI();
    settleAll();
    EXPECT_EQ(list->tableView->numberOfSections(), static_cast<int>(RecordBudget::kMostRecords));
}

TEST_F(OrderListTest, OfflineShowsTheNetworkAlertAndSendsNothing) {
    // The reachability change is delivered on the run loop, so the loop is drained before the list
    // opens.
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::NotReachable);
    foundation::RunLoop::main().runUntilIdle();
    auto list = openList();
    EXPECT_TRUE(exam.requestsTo(kListPath).empty());
    EXPECT_EQ(alerts(), (std::vector<Shown>{{"提示", "请检查网络"}}));
    EXPECT_FALSE(kit::Hud::shared().isVisible());
}

// The first reply is held. It reaches the list only after the second request's reply has been
// applied, so it arrives stale.
TEST_F(OrderListTest, OnlyTheNewestRequestsReplyIsApplied) {
    exam.replySequence(kListPath, {listReply({order("OLD1", "0"), order("OLD2", "0")}).held(),
                                   listReply({order("NEW", "0")})});
    // Pushed directly rather than through openList, so the test can go on while the first request
    // is held.
    auto list = kit::Storyboard::named("OrdersBody")->instantiate<OrdersController>("Orders");
    navigation->pushViewController(list, false);
    ASSERT_TRUE(exam.waitForHeld(1));
    // A deletion's reload starts while the first request still waits.
    list->refreshUI();
    // Waits until the newer one-order reply is in the model before letting the older reply
    // through.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return list->_orderArray.size() == 1; }));
    exam.releaseAll();
    settleAll();
    // The older reply arrived last but is not applied.
    EXPECT_EQ(shownOids(*list), std::vector<std::string>{"NEW"});
    EXPECT_FALSE(kit::Hud::shared().isVisible());
}

// ---- the cover -----------------------------------------------------------------------------------------

TEST_F(OrderListTest, CoverWhileOrderingIsClosedAndGoneWhenItOpens) {
    // Init files that keep ordering closed: status 0 with tips, status 0 without tips, and status
    // as the text "1", which does not count as open. The cover shows the tips, or empty text when
    // there are none.
    const std::pair<json, std::string> closed[] = {
        {{{"status", 0}, {"tips", "报考尚未开始"}}, "报考尚未开始"},
        {{{"status", "1"}, {"tips", "暂停报考"}}, "暂停报考"},
        {{{"status", 0}}, ""},
    };
    exam.reply(kListPath, listReply({order("A", "0")}));
    for (const auto& [init, tips] : closed) {
        SCOPED_TRACE(init.dump());
        writeInit(init);
        auto list = openList();
        ASSERT_TRUE(list->newView);
        EXPECT_FALSE(list->newView->hidden);
        EXPECT_EQ(list->msg->text, tips);
        EXPECT_EQ(list->msg->textColor, kit::Color::rgb(0, 0, 255));
        EXPECT_EQ(list->newView->backgroundColor, kit::Color::whiteColor());
        // While the cover shows, no list request goes out.
        EXPECT_TRUE(exam.requestsTo(kListPath).empty());
        EXPECT_FALSE(kit::Hud::shared().isVisible());
        // Ordering opens while a screen above the list shows; coming back loads the list.
        navigation->pushViewController(std::make_shared<kit::ViewController>(), false);
        // Rewritten while the list is hidden, so the list must read the init file again when it
        // reappears.
        writeInit({{"status", 1}});
        navigation->popViewControllerAnimated(false);
        settleAll();
        EXPECT_TRUE(list->newView->hidden);
        EXPECT_EQ(exam.requestsTo(kListPath).size(), 1u);
        EXPECT_EQ(shownOids(*list), std::vector<std::string>{"A"});
        navigation->popViewControllerAnimated(false);
        settleAll();
        // Cleared so the next case counts only its own list requests.
        exam.clearRequests();
    }
    // With no init file at all, the list also stays covered and sends nothing.
    std::filesystem::remove(documents() / "init.json");
    auto list = openList();
    ASSERT_TRUE(list->newView);
    EXPECT_FALSE(list->newView->hidden);
    EXPECT_TRUE(exam.requestsTo(kListPath).empty());
}

// ---- the cells -----------------------------------------------------------------------------------------

TEST_F(OrderListTest, DetailsFoldAndUnfoldWithTheRowHeight) {
    exam.reply(kListPath, listReply({order("A", "1"), order("B", "0")}));
    auto list = openList();
    struct Case {
        int section;
        double folded, unfolded, panel;
    };
    // Per section: the folded row height, the unfolded height and the panel height. Section 0 is
    // the paid cell: 213 - 121 = 92, the panel's height. Section 1 is unpaid: 304 - 215.5 = 88.5.
    // The row grows by exactly the panel.
    for (const Case c : {Case{0, 121.0, 213.0, 92.0}, Case{1, 215.5, 304.0, 88.5}}) {
        SCOPED_TRACE("section " + std::to_string(c.section));
        auto cell = cellAt(*list, c.section);
        std::weak_ptr<kit::View> panel;
        std::shared_ptr<kit::Button> more;
        // FirstCell holds its more button weakly and SecondCell strongly. The test keeps a strong
        // reference across both taps.
        if (auto first = std::dynamic_pointer_cast<FirstCell>(cell)) {
            panel = first->view;
            more = first->moreBtn.lock();
        } else if (auto second = std::dynamic_pointer_cast<SecondCell>(cell)) {
            panel = second->view;
            more = second->moreBtn;
        }
        ASSERT_TRUE(panel.lock() && more);
        EXPECT_TRUE(panel.lock()->hidden);
        EXPECT_EQ(list->tableView->measuredHeight({c.section, 0}), c.folded);
        tap(more);
        EXPECT_FALSE(panel.lock()->hidden);
        EXPECT_EQ(panel.lock()->frame().size.height, c.panel);
        EXPECT_EQ(more->currentTitle(), "收起");
        EXPECT_EQ(list->tableView->measuredHeight({c.section, 0}), c.unfolded);
        tap(more);
        EXPECT_TRUE(panel.lock()->hidden);
        EXPECT_EQ(more->currentTitle(), "详情");
        EXPECT_EQ(list->tableView->measuredHeight({c.section, 0}), c.folded);
    }
}

TEST_F(OrderListTest, CellsShowTheOrdersFields) {
    const json two = {{{"kmdm", "1"}, {"kmmc", "M"}}, {{"kmdm", 2}, {"kmmc", "N"}}};
    json five = json::array();
    for (int i = 1; i <= 5; ++i) five.push_back({{"kmdm", std::to_string(i)}, {"kmmc", "K" + std::to_string(i)}});
    // N1 has a numeric status 0, one subject code given as a number, a numeric money and time
    // zero.
    json numbers = order("N1", 0, two);
    numbers["money"] = 0.01;
    numbers["xdtime"] = 0;
    // N2 has an empty area list and no time, so those labels and the first subject slot stay
    // empty.
    json noArea = order("N2", "0");
    noArea["area"] = json::array();
    noArea.erase("xdtime");
    // N3 is paid, has five subjects and a time that cannot be read.
    json textTime = order("N3", "1", five);
    textTime["xdtime"] = "yesterday";
    exam.reply(kListPath, listReply({numbers, noArea, textTime}));
    auto list = openList();

    auto first = cellOf<FirstCell>(*list, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->money.lock()->text, "0.01");
    EXPECT_EQ(first->area.lock()->text, "深圳市");
    EXPECT_EQ(first->children.lock()->text, "南山区");
    EXPECT_EQ(first->zkzh.lock()->text, "010116100123");
    EXPECT_EQ(first->zkzxm.lock()->text, "张伟");
    // Zero is a real time, the epoch, not an absent one.
    EXPECT_EQ(first->xdtime.lock()->text, "1970-01-01 08:00:00");
    // Subjects show as name(code), whether the code is text or a number. A slot with no subject
    // shows empty text.
    EXPECT_EQ(first->km1.lock()->text, "M(1)");
    EXPECT_EQ(first->km2.lock()->text, "N(2)");
    EXPECT_EQ(first->km3.lock()->text, "");
    EXPECT_EQ(first->orderstatus.lock()->text, "待支付");

    auto bare = cellOf<FirstCell>(*list, 1);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->area.lock()->text, "");
    EXPECT_EQ(bare->children.lock()->text, "");
    EXPECT_EQ(bare->xdtime.lock()->text, "");
    EXPECT_EQ(bare->km1.lock()->text, "");

    auto paid = cellOf<SecondCell>(*list, 2);
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->city->text, "深圳市");
    EXPECT_EQ(paid->area->text, "南山区");
    EXPECT_EQ(paid->name->text, "张伟");
    EXPECT_EQ(paid->xdtime->text, "");
    EXPECT_EQ(paid->km4.lock()->text, "K4(4)");
    // The paid cell also keeps the model's fourth subject as orderSubject.
    EXPECT_EQ(paid->orderSubject, paid->model()->subject->at(3));
}

TEST(OrderTime, ReadsTheTimeInTheCalendarYear) {
    // Expected texts are in this zone, eight hours ahead of UTC: 0 shows as 08:00:00.
    foundation::DateFormat::setTimeZone("Asia/Shanghai");
    const std::pair<OrderValue, std::string> cases[] = {
        {json(0), "1970-01-01 08:00:00"},
        {json("1700000000"), "2023-11-15 06:13:20"},
        {json(1700000000.5), "2023-11-15 06:13:20"},
        // 2024-12-30 12:00 local time lies in the first week of 2025.
        {json("1735531200"), "2024-12-30 12:00:00"},
        {std::nullopt, ""},
        {json("soon"), ""},
        {json("12abc"), ""},
        {json(""), ""},
        {json::array(), ""},
        {json("-86400"), "1969-12-31 08:00:00"},
        {json("1700000000.75"), "2023-11-15 06:13:20"},
        // Texts the C library would read as numbers, and moments no calendar shows, give no time.
        {json("nan"), ""},
        {json("inf"), ""},
        {json("-infinity"), ""},
        {json("0x6553F100"), ""},
        {json("1.7e9"), ""},
        {json(" 1700000000"), ""},
        {json("1700000000 "), ""},
        {json("+"), ""},
        {json("."), ""},
        {json("99999999999999999999"), ""},
        {json(1e300), ""},
        {json(-1e12), ""},
        {json(253402300800.0), ""},
        {json(true), ""},
    };
    // Only JSON numbers and plain decimal text (optional sign, optional fraction) in the range the
    // formatter shows are read. Fractions are dropped, as in the 1700000000.5 and .75 cases.
    // Anything else gives empty text.
    for (const auto& [value, shown] : cases) {
        SCOPED_TRACE(value ? value->dump() : "absent");
        EXPECT_EQ(ordercells::orderTime(value), shown);
    }
}

// ---- deleting ------------------------------------------------------------------------------------------

TEST_F(OrderListTest, DeleteSuccessReloadsTheList) {
    // The second list reply is empty, so the reload after the delete clears the list and raises
    // the empty-list prompt.
    exam.replySequence(kListPath, {listReply({order("A", "0")}), listReply(json::array())});
    exam.reply(kDeletePath, Reply::json({{"status", 1}, {"msg", "订单已删除"}}));
    auto list = openList();
    auto cell = cellOf<FirstCell>(*list, 0);
    ASSERT_TRUE(cell);
    tap(cell->delBtn);
    // Checked before settling, while the delete request is still out.
    EXPECT_EQ(kit::Hud::shared().status(), "订单删除中..");
    settleAll();
    auto deletes = exam.requestsTo(kDeletePath);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].param("oid"), "A");
    EXPECT_EQ(deletes[0].param("uk"), "UK1");
    EXPECT_EQ(deletes[0].param("uid"), "zhangwei@example.com");
    // Unlike the list request, the delete sends no pt parameter.
    EXPECT_FALSE(deletes[0].param("pt"));
    EXPECT_EQ(exam.requestsTo(kListPath).size(), 2u);
    EXPECT_TRUE(shownOids(*list).empty());
    EXPECT_EQ(alerts(), (std::vector<Shown>{{"提示", "暂无报考信息"}}));
}

// One list and one cell serve every case, so after each failure the same delete button must work
// again. No failure reloads the list.
TEST_F(OrderListTest, DeleteFailuresKeepTheOrderAndAllowAnotherTry) {
    struct Case {
        const char* name;
        Reply reply;
        bool online;
        std::vector<Shown> shown;
        std::size_t deleteRequests;
    };
    const Case cases[] = {
        {"refused",
         Reply::json({{"status", 0}, {"msg", "已支付订单不能删除"}}),
         true,
         {{"警告", "已支付订单不能删除"}},
         1},
        {"status as text", Reply::json({{"status", "1"}, {"msg", "处理中"}}), true, {{"警告", "处理中"}}, 1},
        {"not JSON", Reply::text("oops"), true, {{"警告", std::nullopt}}, 1},
        {"msg nesting 100,000 levels", support::deeplyNested("msg"), true, {{"警告", std::nullopt}}, 1},
        {"dropped", Reply::dropped(), true, {{"提示", "请检查网络"}}, 1},
        {"offline", Reply::json({{"status", 1}}), false, {{"提示", "请检查网络"}}, 0},
    };
    exam.reply(kListPath, listReply({order("A", "0")}));
    auto list = openList();
    auto cell = cellOf<FirstCell>(*list, 0);
    ASSERT_TRUE(cell);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::modals::reset();
        exam.clearRequests();
        exam.reply(kDeletePath, c.reply);
        // In the offline case the tap sends nothing and only prompts about the network.
        net::Reachability::shared().setNetwork(c.online ? net::ReachabilityStatus::ViaWiFi
                                                        : net::ReachabilityStatus::NotReachable);
        foundation::RunLoop::main().runUntilIdle();
        tap(cell->delBtn);
        settleAll();
        EXPECT_EQ(alerts(), c.shown);
        EXPECT_EQ(exam.requestsTo(kDeletePath).size(), c.deleteRequests);
        EXPECT_TRUE(exam.requestsTo(kListPath).empty());
        // delclick is false again after every outcome. That is what lets the next case's tap go
        // out.
        EXPECT_FALSE(cell->delclick);
        EXPECT_FALSE(kit::Hud::shared().isVisible());
    }
}

TEST_F(OrderListTest, SecondDeleteTapWhileTheFirstRunsIsRefused) {
    exam.reply(kListPath, listReply({order("A", "0")}));
    // The first delete reply is held, so the second tap lands while it is still waiting.
    exam.replySequence(kDeletePath, {Reply::json({{"status", 0}, {"msg", "稍后再试"}}).held(),
                                     Reply::json({{"status", 0}, {"msg", "再次失败"}})});
    auto list = openList();
    auto cell = cellOf<FirstCell>(*list, 0);
    ASSERT_TRUE(cell);
    tap(cell->delBtn);
    ASSERT_TRUE(exam.waitForHeld(1));
    tap(cell->delBtn);
    // The refused tap only warns, at once, without a second request.
    EXPECT_EQ(alerts(), (std::vector<Shown>{{"警告", "请勿重复点击按钮"}}));
    exam.releaseAll();
    settleAll();
    tap(cell->delBtn);
    settleAll();
    // Two requests in all: the held one and the one from the tap after it finished.
    EXPECT_EQ(exam.requestsTo(kDeletePath).size(), 2u);
    EXPECT_EQ(alerts(), (std::vector<Shown>{{"警告", "请勿重复点击按钮"}, {"警告", "稍后再试"}, {"警告", "再次失败"}}));
}

// ---- paying from the cell ------------------------------------------------------------------------------

TEST_F(OrderListTest, PayStoresTheParamRecordAndStartsThePayment) {
    // Numeric money and time check that the param record and the order string carry them as text.
    json unpaid = order("A", 0);
    unpaid["money"] = 0.01;
    unpaid["xdtime"] = 1700000000;
    exam.reply(kListPath, listReply({unpaid}));
    auto list = openList();
    auto cell = cellOf<FirstCell>(*list, 0);
    ASSERT_TRUE(cell);
    // Console output is captured from the tap onward.
    foundation::ConsoleCapture console;
    tap(cell->payBtn);
    // The order being paid is written to the console, but never the user key.
    bool paramLogged = false;
    for (const auto& line : console.lines()) {
        EXPECT_EQ(line.find("UK1"), std::string::npos) << line;
        // The uk key must appear in the log, masked, so the order record is logged with the key
        // hidden, not left out.
        paramLogged = paramLogged || line.find("\"uk\":\"***\"") != std::string::npos;
    }
    EXPECT_TRUE(paramLogged);
    auto param = foundation::UserDefaults::standard().get("param");
    ASSERT_TRUE(param);
    std::vector<std::string> keys;
    for (const auto& [k, v] : param->items()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    // The record holds exactly these five keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"addtime", "oid", "ordertime", "uid", "uk"}));
    EXPECT_EQ((*param)["uk"], "UK1");
    EXPECT_EQ((*param)["uid"], "zhangwei@example.com");
    EXPECT_EQ((*param)["oid"], "A");
    EXPECT_EQ((*param)["ordertime"], "1700000000");
    const std::string addtime = (*param)["addtime"];
    const auto point = addtime.find('.');
    ASSERT_NE(point, std::string::npos);
    // addtime is seconds with six fractional digits, within a second of now.
    EXPECT_EQ(addtime.size() - point - 1, 6u);
    EXPECT_NEAR(std::stod(addtime), foundation::DateFormat::now(), 1.0);

    auto requests = services::PaymentClient::shared().requests();
    ASSERT_EQ(requests.size(), 1u);
    // The order string carries quoted fields: total_fee from money, out_trade_no from oid, and
    // subject and body from zkzh.
    EXPECT_NE(requests[0].orderString.find("&total_fee=\"0.01\"&"), std::string::npos);
    EXPECT_NE(requests[0].orderString.find("&out_trade_no=\"A\"&subject=\"010116100123\"&body=\"010116100123\""),
              std::string::npos);
    EXPECT_TRUE(requests[0].orderString.starts_with("partner=\"" + Config::shared().paymentPartner() + "\""));

    // While the candidate is at the payment service, another tap changes nothing.
    foundation::RunLoop::main().advance(5);
    tap(cell->payBtn);
    EXPECT_EQ(foundation::UserDefaults::standard().get("param"), param);
    EXPECT_EQ(services::PaymentClient::shared().requests().size(), 1u);
}

// The guard only stops a double tap: once the candidate is back in the application without a result (the
// application becomes active again), the next tap pays, with a new "param" record.
TEST_F(OrderListTest, ComingBackWithoutAResultLetsTheNextTapPay) {
    // With the app delegate installed, entering the foreground clears pendingPayment, as asserted
    // below.
    kit::Application::shared().setDelegate(std::make_shared<AppDelegate>());
    exam.reply(kListPath, listReply({order("A", 0), order("B", "0")}));
    auto list = openList();
    auto first = cellOf<FirstCell>(*list, 0);
    auto second = cellOf<FirstCell>(*list, 1);
    ASSERT_TRUE(first && second);
    tap(first->payBtn);
    // A different order's pay button is stopped too, so the guard covers any payment, not one
    // cell.
    tap(second->payBtn);
    ASSERT_EQ(services::PaymentClient::shared().requests().size(), 1u) << "the double tap is stopped";
    EXPECT_EQ((*foundation::UserDefaults::standard().get("param"))["oid"], "A");

    kit::Application::shared().enterBackground();
    kit::Application::shared().enterForeground();
    EXPECT_FALSE(services::PaymentClient::shared().pendingPayment());
    // Returning alone does not rewrite or remove the stored record.
    EXPECT_EQ((*foundation::UserDefaults::standard().get("param"))["oid"], "A") << "the record stays until a tap";
    tap(second->payBtn);
    auto requests = services::PaymentClient::shared().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].orderString.find("&out_trade_no=\"B\"&"), std::string::npos);
    EXPECT_EQ((*foundation::UserDefaults::standard().get("param"))["oid"], "B");
    // Nothing was reported for the payment left without an answer.
    settleAll();
    // No payment report goes to kRecordsPath and no alert shows.
    EXPECT_TRUE(exam.requestsTo(kRecordsPath).empty());
    EXPECT_TRUE(alerts().empty());
}

// Coming back without a result ends the guard only: when the candidate goes back to the payment service and
// finishes there, the result that the service then sends is shown and reported for the kept order, as any
// result is.
TEST_F(OrderListTest, AResultAfterComingBackWithoutOneIsShownAndReported) {
    // Each result code with the alert it shows and the paystatus reported: 9000 reports 1 and 6001
    // reports -1.
    const struct {
        const char* name;
        const char* code;
        Shown alert;
        const char* paystatus;
    } cases[] = {
        {"paid", "9000", {"提示", "订单支付成功，由于数据延迟的问题，可能无法及时更新支付状态，请稍后查看"}, "1"},
        {"cancelled", "6001", {"提示", "操作取消"}, "-1"},
    };
    kit::Application::shared().setDelegate(std::make_shared<AppDelegate>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services::PaymentClient::shared().reset();
        exam.clearRequests();
        kit::modals::reset();
        // Each round starts from the root with a reset payment client, no recorded requests and no
        // alerts.
        navigation->popToRootViewControllerAnimated(false);
        exam.reply(kListPath, listReply({order("A", 0)}));
        auto list = openList();
        auto cell = cellOf<FirstCell>(*list, 0);
        ASSERT_TRUE(cell);
        tap(cell->payBtn);
        kit::Application::shared().enterBackground();
        kit::Application::shared().enterForeground();
        ASSERT_FALSE(services::PaymentClient::shared().pendingPayment());

        // The result arrives as an opened URL after the guard has ended. It is reported for the
        // order kept in param.
        kit::Application::shared().deliverOpenURL(services::PaymentClient::resultUrl("Korvel", "safepay", c.code), "");
        settleAll();
        EXPECT_EQ(alerts(), std::vector<Shown>{c.alert});
        auto reports = exam.requestsTo(kRecordsPath);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].param("oid"), "A");
        EXPECT_EQ(reports[0].param("uid"), "zhangwei@example.com");
        EXPECT_EQ(reports[0].param("paystatus"), c.paystatus);
    }
}

// Once a payment's report has been sent, the list reads the orders again: the paid order shows as paid and
// offers no second payment. A failed report reloads too; a list that is gone is not asked.
TEST_F(OrderListTest, AReportedPaymentReloadsTheList) {
    const struct {
        const char* name;
        std::optional<Reply> report;  // nothing: the network is off, no report goes out
        std::size_t lists;
    } cases[] = {
        {"paid and reported", Reply::json({{"status", 1}, {"msg", "ok"}}), 2},
        {"report refused", Reply::json({{"status", 0}, {"msg", "no"}}), 2},
        {"report dropped", Reply::dropped(), 2},
        {"no network for the report", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exam.clearRequests();
        kit::modals::reset();
        navigation->popToRootViewControllerAnimated(false);
        // The first list shows A unpaid. The reload after the report shows A paid.
        exam.replySequence(kListPath, {listReply({order("A", 0)}), listReply({order("A", "1")})});
        if (c.report) exam.reply(kRecordsPath, *c.report);
        auto list = openList();
        auto cell = cellOf<FirstCell>(*list, 0);
        ASSERT_TRUE(cell);
        tap(cell->payBtn);
        // Going offline after the tap, before the result, keeps the report from being sent, and
        // with it the reload.
        if (!c.report) net::Reachability::shared().setNetwork(net::ReachabilityStatus::NotReachable);
        foundation::RunLoop::main().runUntilIdle();
        answer("9000");
        settleAll();
        EXPECT_EQ(exam.requestsTo(kListPath).size(), c.lists);
        if (c.lists == 2) {
            EXPECT_TRUE(cellOf<SecondCell>(*list, 0)) << "the paid order has no pay button";
            EXPECT_FALSE(cellOf<FirstCell>(*list, 0));
        }
        // Network restored for the next round.
        net::Reachability::shared().setNetwork(net::ReachabilityStatus::ViaWiFi);
        foundation::RunLoop::main().runUntilIdle();
    }

    // A report after the list has gone asks nothing of it.
    exam.clearRequests();
    navigation->popToRootViewControllerAnimated(false);
    settleAll();
    // The report-sent notification is posted by hand while no list is on screen.
    foundation::NotificationCenter::defaultCenter().post(AlipayRequestConfig::kReportSentNotification);
    settleAll();
    EXPECT_TRUE(exam.requestsTo(kListPath).empty());
}

} // namespace
} // namespace paytest
