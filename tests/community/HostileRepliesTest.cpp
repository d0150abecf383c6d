#include "PersonalFixture.h"

#include "community/CollectionController.h"
#include "community/InformationController.h"
#include "community/MessageViewController.h"
#include "community/MyMessageController.h"
#include "core/ReplyEnvelope.h"

namespace {

using foundation::Json;
using personal::envelope;
using personal::Shown;
using support::Reply;

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Replies no server of ours sends, each with what every screen makes of it: none may take a screen down.
struct Hostile {
    const char* name;
    Reply reply;
    friend void PrintTo(const Hostile& c, std::ostream* out) { *out << c.name; }
};

std::vector<Hostile> hostileReplies() {
    Json many = Json::array();
    for (int i = 0; i < 5000; ++i)
        many.push_back({{"title", "第" + std::to_string(i) + "条"}, {"content", std::string(200, 'x')}, {"type", i}});
    // Rows of nothing, more than a reply may give: a screen keeps the first ones only.
    Json empty = Json::array();
    for (std::size_t i = 0; i < RecordBudget::kMostRecords + 2000; ++i)
        empty.push_back(Json::object());
    return {
        {"EmptyBody", Reply::text("", "application/json")},
        {"DeepNesting", Reply::text("{\"status\":1,\"data\":" + nested(100000) + "}", "application/json")},
        {"DeepInsideARecord",
         Reply::text("{\"status\":1,\"data\":[{\"title\":" + nested(500) + "}]}", "application/json")},
        {"WrongTypes", Reply::json({{"status", {{"a", 1}}}, {"msg", Json::array({1, 2})}, {"data", 3.5}})},
        {"BinaryGarbage", Reply::text(std::string("\x00\xff\xfe{\"status\":1", 14), "application/octet-stream")},
        {"HugeList", envelope(1, many)},
        {"ManyEmptyRows", envelope(1, empty)},
    };
}

// The rows a list screen keeps of the reply; the other replies are no list.
std::size_t keptRows(const Hostile& c) {
    if (std::string(c.name) == "HugeList") return 5000;
    if (std::string(c.name) == "ManyEmptyRows") return RecordBudget::kMostRecords;
    return 0;
}

class HostileReplies : public personal::PersonalScreenTest, public testing::WithParamInterface<Hostile> {};

TEST_P(HostileReplies, CategoriesAndMessagesStayStanding) {
    const auto& c = GetParam();
    app.reply(personal::kCategoriesPath, c.reply);
    auto categories = open<MyMessageController>("MyMessage", "我的消息");
    // A huge list is shown; anything else is refused with the screen's untitled alert.
    if (keptRows(c) > 0) {
        EXPECT_EQ(categories->tableView().numberOfRowsInSection(0), static_cast<int>(keptRows(c)));
        EXPECT_TRUE(alerts().empty());
    } else {
        EXPECT_EQ(categories->tableView().numberOfRowsInSection(0), 0);
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_FALSE(alerts()[0].title);
    }
    EXPECT_FALSE(indicatorOn());

    // The same reply to a category's messages.
    app.reply(personal::kCategoriesPath, envelope(1, Json::array({{{"title", "资讯消息"}, {"type", "1"}}})));
    app.reply(personal::kMessagesPath, c.reply);
    kit::modals::reset();
    auto fresh = open<MyMessageController>("MyMessage", "我的消息");
    const std::size_t before = app.requestCount();
    ASSERT_TRUE(driver.selectRow(0, 0)) << screenText();
    ASSERT_TRUE(app.waitForRequests(before + 1));
    settle();
    auto messages = top<MessageViewController>();
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->tableView().numberOfRowsInSection(0), static_cast<int>(keptRows(c)));
    EXPECT_FALSE(messages->hud->isVisible());
    EXPECT_FALSE(indicatorOn());
}

TEST_P(HostileReplies, FavouritesAndTheirSearchStayStanding) {
    const auto& c = GetParam();
    app.handle(personal::kCollectsPath, [&c](const support::RecordedRequest&) { return c.reply; });
    auto screen = open<CollectionController>("Collection", "我的收藏");
    EXPECT_EQ(screen->cArray.size(), keptRows(c));
    ASSERT_TRUE(driver.type("search", "报考"));
    ASSERT_TRUE(driver.searchButton("search"));
    settle();
    ASSERT_TRUE(screen->sArray);
    EXPECT_EQ(screen->sArray->size(), keptRows(c));
    EXPECT_FALSE(indicatorOn());
    for (const auto& shown : alerts()) EXPECT_FALSE(shown.title) << shown;
}

TEST_P(HostileReplies, FeedbackStaysOpenWithItsInput) {
    const auto& c = GetParam();
    app.reply(personal::kFeedbackPath, c.reply);
    auto form = push<InformationController>("Information", "意见反馈");
    ASSERT_TRUE(driver.paste("rnField", "张伟"));
    ASSERT_TRUE(driver.paste("phoneField", "13800138000"));
    ASSERT_TRUE(driver.paste("contentField", "建议"));
    ASSERT_TRUE(driver.tap("提交"));
    settle();
    foundation::RunLoop::main().advance(1);
    EXPECT_FALSE(form->isSending());
    EXPECT_FALSE(indicatorOn());
    if (keptRows(c) > 0) {
        // A status of 1 is a success whatever else the reply carries.
        EXPECT_EQ(navigation->topViewController(), root.get());
        return;
    }
    // None of the others is a success: the form stays, and a second try is possible.
    EXPECT_EQ(navigation->topViewController(), form.get());
    for (const auto& shown : alerts()) EXPECT_NE(shown.message, std::optional<std::string>("提交成功"));
}

INSTANTIATE_TEST_SUITE_P(Replies, HostileReplies, testing::ValuesIn(hostileReplies()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
