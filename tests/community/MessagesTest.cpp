/*
 * Tests the personal message screens. The first is the category list, fetched for the signed-in
 * user. The second is one category's message list, opened by selecting its row. Parameterised
 * reply tables fix how each envelope shape becomes rows and alerts. Single tests cover request
 * parameters, a missing network, icons chosen by row position, cell reuse, the loading spinner,
 * and a reply that arrives after its screen was popped. Rows are compared by their console text,
 * where parts join with " | " and a disclosure arrow ends the row as " >".
 */
#include "PersonalFixture.h"

#include "community/MessageCell.h"
#include "community/MessageListCell.h"
#include "community/MessageViewController.h"
#include "community/MyMessageController.h"
#include "support/CaseName.h"

namespace {

using foundation::Json;
using personal::envelope;
using personal::Shown;
using support::Reply;

// Builds one category entry. Title, type and content take any Json so tables can feed numbers,
// nulls, arrays or objects, while uid and uptime stay fixed.
Json category(Json title, Json type, Json content = "预览") {
    return {{"title", std::move(title)}, {"content", std::move(content)}, {"uid", "zhangwei@example.com"},
            {"type", std::move(type)}, {"uptime", "2026-12-01 09:30"}};
}

// Builds one message entry with the type fixed at "1". Title, content and uptime vary per case,
// including null.
Json message(Json title, Json content, Json uptime) {
    return {{"title", std::move(title)}, {"content", std::move(content)}, {"uid", "zhangwei@example.com"},
            {"type", "1"}, {"uptime", std::move(uptime)}};
}

class MessagesTest : public personal::PersonalScreenTest {
protected:
    std::shared_ptr<MyMessageController> openCategories() {
        return open<MyMessageController>("MyMessage", "我的消息");
    }

    // Opens the categories and then the category in that row, waiting for its messages.
    std::shared_ptr<MessageViewController> openCategory(int row) {
        auto categories = openCategories();
        // Counting first lets the wait target exactly one new request, the category's message
        // fetch. EXPECT is used instead of ASSERT because gtest's fatal assertions cannot sit in a
        // function that returns a value.
        const std::size_t before = app.requestCount();
        EXPECT_TRUE(driver.selectRow(0, row)) << screenText();
        EXPECT_TRUE(app.waitForRequests(before + 1)) << "the category sent no request";
        settle();
        // Callers check the result before use, since a failed selection leaves another screen on
        // top.
        return top<MessageViewController>();
    }
};

// ---- the category list --------------------------------------------------------------------------------------

struct CategoryCase {
    const char* name;
    Reply reply;
    std::vector<std::string> rows;
    std::vector<Shown> alerts;
    friend void PrintTo(const CategoryCase& c, std::ostream* out) { *out << c.name; }
};

class CategoryReplies : public MessagesTest, public testing::WithParamInterface<CategoryCase> {};

TEST_P(CategoryReplies, ShowWhatTheReplySays) {
    const auto& c = GetParam();
    app.reply(personal::kCategoriesPath, c.reply);
    auto categories = openCategories();
    SCOPED_TRACE(screenText());
    EXPECT_EQ(rows(categories->tableView()), c.rows);
    EXPECT_EQ(alerts(), c.alerts);
    EXPECT_FALSE(indicatorOn());
    EXPECT_EQ(categories->title(), "我的消息");
}

// Types mix text and a number, and the third content is null.
const Json kThreeCategories = {category("资讯消息", "1", "报考工作即将开始"), category("系统消息", 2, "绑定信息已更新"),
                               category("活动消息", "3", nullptr)};
// Each row's icon reads as the console shows every picture in a row.
const std::vector<std::string> kThreeRows = {"[picture nav_mess_zixun] | 资讯消息 | 报考工作即将开始 >",
                                             "[picture nav_mess_xitong] | 系统消息 | 绑定信息已更新 >",
                                             "[picture nav_mess_huodong] | 活动消息 >"};

// Status 1 and text "1" are both accepted here. Null or empty data gives no rows and no alert,
// even with a msg. A refusal alerts its msg, or an empty alert without one; a missing status, a
// non-JSON body and a non-object body alert the same way. A dropped connection alerts the network
// error. In `ElementsNotObjects` the four non-objects are skipped, and the only object takes the
// first icon while its empty content drops the preview. In `ValuesOfOtherKinds` the object title
// shows nothing and the number content shows as 12.5.
INSTANTIATE_TEST_SUITE_P(
    Replies, CategoryReplies,
    testing::Values(
        CategoryCase{"Categories", envelope(1, kThreeCategories), kThreeRows, {}},
        CategoryCase{"StatusAsText", envelope("1", kThreeCategories), kThreeRows, {}},
        CategoryCase{"NoCategories", envelope(1, Json::array()), {}, {}},
        CategoryCase{"WithoutData", envelope(1, nullptr, "没有消息"), {}, {}},
        CategoryCase{"RefusedWithMsg", envelope(0, kThreeCategories, "用户不存在"), {}, {{std::nullopt, "用户不存在"}}},
        CategoryCase{"RefusedWithoutMsg", envelope(0, kThreeCategories), {}, {{std::nullopt, std::nullopt}}},
        CategoryCase{"StatusMissing", Reply::json({{"data", kThreeCategories}}), {}, {{std::nullopt, std::nullopt}}},
        CategoryCase{"NotJson", Reply::text("<html>500</html>"), {}, {{std::nullopt, std::nullopt}}},
        CategoryCase{"NotAnObject", Reply::json(kThreeCategories), {}, {{std::nullopt, std::nullopt}}},
        CategoryCase{"TransportError", Reply::dropped(), {}, {{std::nullopt, "网络错误"}}},
        CategoryCase{"DataNotAList", envelope(1, "资讯消息"), {}, {}},
        CategoryCase{
            "ElementsNotObjects",
            envelope(1, Json::array({"资讯消息", 7, nullptr, Json::array({1}), category("系统消息", "2", "")})),
            {"[picture nav_mess_zixun] | 系统消息 >"},
            {}},
        CategoryCase{"ValuesOfOtherKinds",
                     envelope(1, Json::array({category(Json::object({{"a", 1}}), Json::array({1}), 12.5)})),
                     {"[picture nav_mess_zixun] | 12.5 >"},
                     {}}),
    support::CaseName{});

TEST_F(MessagesTest, CategoriesAreAskedForTheSignedInUser) {
    app.reply(personal::kCategoriesPath, envelope(1, kThreeCategories));
    openCategories();
    const auto sent = app.requestsTo(personal::kCategoriesPath);
    ASSERT_EQ(sent.size(), 1u);
    // Pairs are compared whole, so uid must be the only parameter sent.
    EXPECT_EQ(sent[0].pairs, (std::vector<std::pair<std::string, std::string>>{{"uid", personal::kEmail}}));
}

TEST_F(MessagesTest, NoNetworkSendsNothing) {
    // Reachability is off before the push, so the screen's load itself must send nothing.
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::NotReachable);
    push<MyMessageController>("MyMessage", "我的消息");
    settle();
    EXPECT_EQ(app.requestCount(), 0u);
    EXPECT_EQ(alerts(), (std::vector<Shown>{{std::nullopt, "请检查网络"}}));
    EXPECT_FALSE(indicatorOn());
}

TEST_F(MessagesTest, IconsFollowTheRowNotTheType) {
    // Six categories whose types run backwards: the icons still go by position, and the last two rows have none.
    Json six = Json::array();
    // Row i gets type 6 - i, so row 0 has type "6" and row 5 has type "1", the reverse of the icon
    // order.
    for (int i = 0; i < 6; ++i) six.push_back(category("类别" + std::to_string(i), std::to_string(6 - i)));
    app.reply(personal::kCategoriesPath, envelope(1, six));
    auto categories = openCategories();
    auto& table = categories->tableView();
    ASSERT_EQ(table.numberOfRowsInSection(0), 6);
    // Only the first four rows have icons.
    const std::vector<std::optional<std::string>> expected = {"nav_mess_zixun", "nav_mess_xitong", "nav_mess_huodong",
                                                              "nav_mess_tixing", std::nullopt, std::nullopt};
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        // Scrolling first makes sure the row's cell exists before it is fetched.
        table.scrollToRowAtIndexPath({0, row});
        auto cell = std::dynamic_pointer_cast<MessageCell>(table.cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->titleLabel.lock()->text, "类别" + std::to_string(row));
        const auto& icon = cell->imageView().image;
        EXPECT_EQ(icon ? std::optional<std::string>(icon->name()) : std::nullopt, expected[row]);
        // The expected text has the icon prefix only when the row has an icon, e.g. row 4 reads
        // "类别4 | 预览 >".
        EXPECT_EQ(cell->rowText(), (expected[row] ? "[picture " + *expected[row] + "] | " : std::string()) + "类别" +
                                       std::to_string(row) + " | 预览 >");
        EXPECT_EQ(cell->accessoryType, kit::CellAccessory::DisclosureIndicator);
        EXPECT_DOUBLE_EQ(table.measuredHeight({0, row}), 60);
    }
}

TEST_F(MessagesTest, AReusedCellShowsNoIconOfItsFormerRow) {
    // Enough categories that the cells of the first rows are handed to later ones while scrolling.
    Json many = Json::array();
    for (int i = 0; i < 30; ++i) many.push_back(category("类别" + std::to_string(i), "1"));
    app.reply(personal::kCategoriesPath, envelope(1, many));
    auto categories = openCategories();
    auto& table = categories->tableView();
    table.scrollToRowAtIndexPath({0, 29});
    // Guards that scrolling to the last row actually produced cells to inspect.
    ASSERT_GT(table.queuedCellCount("MessageCell") + table.indexPathsForVisibleRows().size(), 0u);
    // After scrolling to row 29 every visible row lies past the first four, so none may show an
    // icon, even in a cell reused from an icon row.
    for (const auto& path : table.indexPathsForVisibleRows()) {
        auto cell = std::dynamic_pointer_cast<MessageCell>(table.cellForRowAtIndexPath(path));
        ASSERT_TRUE(cell);
        EXPECT_FALSE(cell->imageView().image) << "row " << path.row;
        // Both the image view and the cell's own image must be empty.
        EXPECT_FALSE(cell->image());
    }
    // Scrolling back to the top must give row 0 its icon again.
    table.scrollToRowAtIndexPath({0, 0});
    auto first = std::dynamic_pointer_cast<MessageCell>(table.cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(first && first->imageView().image);
    EXPECT_EQ(first->imageView().image->name(), "nav_mess_zixun");
}

// ---- opening a category --------------------------------------------------------------------------------------

struct OpenCase {
    // The type given to the second category, and the sorted pairs its message request must carry.
    const char* name;
    Json type;
    std::vector<std::pair<std::string, std::string>> sent;
    friend void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }
};

class OpeningACategory : public MessagesTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpeningACategory, SendsItsTypeBack) {
    const auto& c = GetParam();
    app.reply(personal::kCategoriesPath, envelope(1, Json::array({category("资讯消息", "1"), category("系统消息", c.type)})));
    app.reply(personal::kMessagesPath, envelope(1, Json::array()));
    auto messages = openCategory(1);
    ASSERT_TRUE(messages) << screenText();
    EXPECT_EQ(messages->title(), "系统消息");
    // Three controllers on the stack, with the message screen above the category list.
    EXPECT_EQ(navigation->viewControllers().size(), 3u);
    const auto sent = app.requestsTo(personal::kMessagesPath);
    ASSERT_EQ(sent.size(), 1u);
    auto pairs = sent[0].pairs;
    // Sorting makes the comparison ignore parameter order. Each case's `sent` is listed in sorted
    // order.
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, c.sent);
}

// A numeric type goes out as its digits, and a null type leaves the key out. Text containing `&`
// and `=` stays one value, and uid still appears only once.
INSTANTIATE_TEST_SUITE_P(
    Types, OpeningACategory,
    testing::Values(OpenCase{"Text", "2", {{"type", "2"}, {"uid", "zhangwei@example.com"}}},
                    OpenCase{"Number", 2, {{"type", "2"}, {"uid", "zhangwei@example.com"}}},
                    OpenCase{"Null", nullptr, {{"uid", "zhangwei@example.com"}}},
                    OpenCase{"TextThatSplitsAQuery", "2&uid=other",
                             {{"type", "2&uid=other"}, {"uid", "zhangwei@example.com"}}}),
    support::CaseName{});

TEST_F(MessagesTest, CategoryPushesWithoutAnimationAndComingBackAsksOnlyForMessages) {
    app.reply(personal::kCategoriesPath, envelope(1, kThreeCategories));
    app.reply(personal::kMessagesPath, envelope(1, Json::array({message("报考工作通知", "请及时报考", "2026-12-01 09:30")})));
    auto categories = openCategories();
    ASSERT_TRUE(driver.selectRow("系统消息")) << screenText();
    // Pushed without animation: the messages are on top at once, before any time passes.
    EXPECT_EQ(driver.topViewController()->title(), "系统消息");
    settle();
    EXPECT_TRUE(driver.back());
    // Advancing the loop lets the back navigation finish before the row is selected again.
    foundation::RunLoop::main().advance(1);
    ASSERT_TRUE(driver.selectRow("系统消息")) << screenText();
    settle();
    // Coming back does not refetch the categories, but each opening of a category fetches its
    // messages again.
    EXPECT_EQ(app.requestsTo(personal::kCategoriesPath).size(), 1u);
    EXPECT_EQ(app.requestsTo(personal::kMessagesPath).size(), 2u);
    EXPECT_EQ(rows(categories->tableView()).size(), 3u);
}

// ---- the messages of a category ------------------------------------------------------------------------------

struct MessageCase {
    // One message-list reply with the rows and alerts it should produce.
    const char* name;
    Reply reply;
    std::vector<std::string> rows;
    std::vector<Shown> alerts;
    friend void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }
};

class MessageReplies : public MessagesTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(MessageReplies, ShowWhatTheReplySays) {
    const auto& c = GetParam();
    app.reply(personal::kCategoriesPath, envelope(1, kThreeCategories));
    app.reply(personal::kMessagesPath, c.reply);
    auto messages = openCategory(0);
    ASSERT_TRUE(messages);
    SCOPED_TRACE(screenText());
    EXPECT_EQ(rows(messages->tableView()), c.rows);
    EXPECT_EQ(alerts(), c.alerts);
    ASSERT_TRUE(messages->hud);
    // Hiding the spinner is checked for every reply, including failures.
    EXPECT_FALSE(messages->hud->isVisible()) << "the spinner is dismissed whatever the reply";
    EXPECT_FALSE(indicatorOn());
}

// The second message has a null uptime, so its row drops the time part.
const Json kTwoMessages = {message("报考工作通知", "请及时报考并缴费。", "2026-12-01 09:30"),
                           message("订单待支付提醒", "您的报考订单尚未支付。", nullptr)};
const std::vector<std::string> kTwoRows = {"报考工作通知 | 2026-12-01 09:30 | 请及时报考并缴费。",
                                           "订单待支付提醒 | 您的报考订单尚未支付。"};

// Status 1 and "1" are accepted. Unlike the category list, only a refusal with a msg alerts. A
// refusal without one, a non-JSON 503 reply and a dropped connection all stay silent. Data that is
// not a list gives no rows. An all-null message still makes one row with empty text, and a numeric
// time shows as its digits.
INSTANTIATE_TEST_SUITE_P(
    Replies, MessageReplies,
    testing::Values(
        MessageCase{"Messages", envelope(1, kTwoMessages), kTwoRows, {}},
        MessageCase{"StatusAsText", envelope("1", kTwoMessages), kTwoRows, {}},
        MessageCase{"NoMessages", envelope(1, Json::array()), {}, {}},
        MessageCase{"WithoutData", envelope(1, nullptr, "暂无消息"), {}, {}},
        MessageCase{"RefusedWithMsg", envelope(0, kTwoMessages, "用户不存在"), {}, {{std::nullopt, "用户不存在"}}},
        MessageCase{"RefusedWithoutMsg", envelope(0, kTwoMessages), {}, {}},
        MessageCase{"NotJson", Reply::text("Service Unavailable", "text/plain", 503), {}, {}},
        MessageCase{"TransportError", Reply::dropped(), {}, {}},
        MessageCase{"DataNotAList", envelope(1, Json::object({{"title", "x"}})), {}, {}},
        MessageCase{"NullValues", envelope(1, Json::array({message(nullptr, nullptr, nullptr)})), {""}, {}},
        MessageCase{"TimeAsNumber", envelope(1, Json::array({message("提醒", "内容", 20261201)})),
                    {"提醒 | 20261201 | 内容"}, {}}),
    support::CaseName{});

TEST_F(MessagesTest, MessageListWithoutNetworkSaysSoAndSendsNothing) {
    app.reply(personal::kCategoriesPath, envelope(1, kThreeCategories));
    auto categories = openCategories();
    // Reachability goes off only after the categories loaded, so this test is about the message
    // screen's own check.
    net::Reachability::shared().setNetwork(net::ReachabilityStatus::NotReachable);
    ASSERT_TRUE(driver.selectRow(0, 0));
    settle();
    auto messages = top<MessageViewController>();
    ASSERT_TRUE(messages);
    EXPECT_TRUE(app.requestsTo(personal::kMessagesPath).empty());
    // The missing network is told as an image HUD message, not as an alert, and only once.
    std::vector<std::string> images;
    for (const auto& m : kit::Hud::shared().history())
        if (m.kind == kit::Hud::Kind::Image) images.push_back(m.text);
    EXPECT_EQ(images, std::vector<std::string>{"没有网络"});
    EXPECT_FALSE(messages->hud->isVisible());
    EXPECT_FALSE(indicatorOn());
    EXPECT_TRUE(alerts().empty());
}

TEST_F(MessagesTest, ASpinnerShowsUntilTheMessagesCome) {
    app.reply(personal::kCategoriesPath, envelope(1, kThreeCategories));
    // The held reply keeps the message request open so the spinner can be seen mid-flight.
    app.reply(personal::kMessagesPath, envelope(1, kTwoMessages).held());
    auto categories = openCategories();
    ASSERT_TRUE(driver.selectRow(0, 0));
    ASSERT_TRUE(app.waitForHeld(1));
    auto messages = top<MessageViewController>();
    ASSERT_TRUE(messages && messages->hud);
    EXPECT_TRUE(messages->hud->isVisible());
    EXPECT_EQ(messages->hud->currentKind(), kit::Hud::Kind::Spinner);
    // The network activity indicator is on while the request is open, and off once it completes.
    EXPECT_TRUE(indicatorOn());
    app.releaseAll();
    settle();
    EXPECT_FALSE(messages->hud->isVisible());
    EXPECT_EQ(rows(messages->tableView()), kTwoRows);
}

TEST_F(MessagesTest, ALateReplyAfterLeavingTheMessagesTouchesNothing) {
    app.reply(personal::kCategoriesPath, envelope(1, kThreeCategories));
    // A held refusal with a msg, released only after the screen has left.
    app.reply(personal::kMessagesPath, envelope(0, nullptr, "稍后再试").held());
    auto categories = openCategories();
    ASSERT_TRUE(driver.selectRow(0, 0));
    ASSERT_TRUE(app.waitForHeld(1));
    // A weak pointer watches the screen without keeping it alive itself.
    std::weak_ptr<MessageViewController> gone = top<MessageViewController>();
    ASSERT_TRUE(driver.back());
    foundation::RunLoop::main().advance(1);
    // The screen is freed while its request is still held, so the request holds no strong
    // reference to it.
    EXPECT_TRUE(gone.expired()) << "the request keeps no popped screen alive";
    app.releaseAll();
    settle();
    // The refusal is still told; nothing else happens.
    EXPECT_EQ(alerts(), (std::vector<Shown>{{std::nullopt, "稍后再试"}}));
    EXPECT_FALSE(indicatorOn());
}

} // namespace
