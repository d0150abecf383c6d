/*
 * Tests the feedback form (InformationController), which SetUp pushes onto the navigation stack
 * before each test. The helpers read a field by outlet, fill the fields by pasting, and tap
 * submit, then settle and advance the run loop. The suites cover the phone field's filter (digits
 * only, eleven at most, each refusal with its alert) and the order of the checks before anything
 * is sent. They also cover the parameters sent, how each reply decides between going back to the
 * menu and staying on the form, and that extra taps during a send are ignored while a failed send
 * can be tried again.
 */
#include "PersonalFixture.h"

#include "community/InformationController.h"
#include "support/CaseName.h"

namespace {

using personal::envelope;
using personal::Shown;
using support::Reply;

class FeedbackTest : public personal::PersonalScreenTest {
protected:
    // The base SetUp runs first, since pushing needs its navigation stack.
    void SetUp() override {
        PersonalScreenTest::SetUp();
        form = push<InformationController>("Information", "意见反馈");
    }
    void TearDown() override {
        // The test's reference to the form is dropped before the base fixture tears down its
        // screens.
        form.reset();
        PersonalScreenTest::TearDown();
    }

    // Outlets may be single-line fields or text views; an unknown outlet returns a marker text, so
    // the mismatch shows in the failure.
    std::string fieldText(const char* outlet) {
        if (auto* field = driver.findAs<kit::TextField>(outlet)) return field->text();
        if (auto* text = driver.findAs<kit::TextView>(outlet)) return text->text();
        return "(no field " + std::string(outlet) + ")";
    }

    // Fills the form as a person would, through the keyboard.
    void fill(const std::string& name, const std::string& phone, const std::string& text) {
        // Empty values are skipped, so that field stays untouched and the submit checks see it
        // empty.
        if (!name.empty()) {
            ASSERT_TRUE(driver.paste("rnField", name));
        }
        if (!phone.empty()) {
            ASSERT_TRUE(driver.paste("phoneField", phone));
        }
        if (!text.empty()) {
            ASSERT_TRUE(driver.paste("contentField", text));
        }
        // Any alert here means the filter refused the filler's input, which would spoil the case
        // being tested.
        ASSERT_TRUE(alerts().empty()) << "the filler meant to type acceptable input";
    }

    // Taps "提交" and lets whatever it sends be answered.
    void submit() {
        ASSERT_TRUE(driver.tap("提交")) << screenText();
        settle();
        // The run loop is advanced after settling, so that a step run after the reply has its turn
        // too.
        foundation::RunLoop::main().advance(1);
    }

    bool formShows() const { return navigation->topViewController() == form.get(); }

    std::shared_ptr<InformationController> form;
};

// ---- the number filter ------------------------------------------------------------------------------------------

struct FilterCase {
    const char* name;
    const char* field;
    // before is pasted and asserted as accepted, so only input decides the outcome.
    std::string before;      // pasted first (accepted)
    std::string input;
    bool typed;              // typed character by character, else pasted at once
    std::string after;       // the field's text afterwards
    std::vector<Shown> alerts;
    friend void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }
};

class NumberFilter : public FeedbackTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(NumberFilter, KeepsTheFieldToElevenDigits) {
    const auto& c = GetParam();
    if (!c.before.empty()) {
        ASSERT_TRUE(driver.paste(c.field, c.before));
    }
    // The result of the edit is not asserted, because refused input is one of the expected
    // outcomes.
    if (c.typed) driver.type(c.field, c.input);
    else driver.paste(c.field, c.input);
    EXPECT_EQ(fieldText(c.field), c.after);
    EXPECT_EQ(alerts(), c.alerts);
}

// Both filter alerts carry a title, unlike the form's submit alerts.
const Shown kTooLong{"超过最大字数", "请输入正确的手机号码"};
const Shown kDigitsOnly{"提示", "请输入数字"};

// Worked example of a cut: "1380013" (7 digits) plus a paste of "80001234" (8 digits) makes 15,
// cut to the first eleven, "13800138000", with the too-long alert. A paste holding a space or a
// letter is refused whole and never cut, however long it is. A line feed passes the filter. A
// full-width digit does not. The name and text fields are not filtered at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberFilter,
    testing::Values(
        FilterCase{"DigitsTyped", "phoneField", "", "13800138000", true, "13800138000", {}},
        FilterCase{"TwelfthDigitCutsToEleven", "phoneField", "13800138000", "5", true, "13800138000", {kTooLong}},
        FilterCase{"FourteenPastedCutToEleven", "phoneField", "", "13800138000123", false, "13800138000", {kTooLong}},
        FilterCase{"PasteBeyondTheLimitKeepsTheFirstEleven", "phoneField", "1380013", "80001234", false, "13800138000",
                   {kTooLong}},
        FilterCase{"LetterRefused", "phoneField", "138", "a", true, "138", {kDigitsOnly}},
        FilterCase{"FullWidthDigitRefused", "phoneField", "", "１", true, "", {kDigitsOnly}},
        FilterCase{"SpaceInPasteRefused", "phoneField", "", "138 0013", false, "", {kDigitsOnly}},
        // A long paste is not cut into the field when it holds anything but digits.
        FilterCase{"LongPasteWithBlanksRefusedWhole", "phoneField", "", "138 0013 8000", false, "", {kDigitsOnly}},
        FilterCase{"LongPasteWithLettersRefusedWhole", "phoneField", "1", "3800138000abc", false, "1", {kDigitsOnly}},
        FilterCase{"LineFeedPasses", "phoneField", "138", "\n", false, "138\n", {}},
        FilterCase{"NameTakesAnything", "rnField", "", "张伟 a1&=", false, "张伟 a1&=", {}},
        FilterCase{"TextTakesAnything", "contentField", "", "希望增加成绩提醒。\n谢谢！1234567890123", false,
                   "希望增加成绩提醒。\n谢谢！1234567890123", {}}),
    support::CaseName{});

// Removing three characters from a full number shortens it to eight digits without any alert.
TEST_F(FeedbackTest, DeletingFromTheNumberIsAlwaysAllowed) {
    ASSERT_TRUE(driver.paste("phoneField", "13800138000"));
    EXPECT_TRUE(driver.deleteBackward("phoneField", 3));
    EXPECT_EQ(fieldText("phoneField"), "13800138");
    EXPECT_TRUE(alerts().empty());
}

// The form keeps its menu title, has a single Done button, uses a number pad for the phone, and
// has three rows across its three sections.
TEST_F(FeedbackTest, FormIsSetUpAsTheMenuOpensIt) {
    EXPECT_EQ(form->title(), "意见反馈") << "the menu's title stays";
    auto right = form->navigationItem().rightBarButtonItems();
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0]->title, "提交");
    EXPECT_EQ(right[0]->style, kit::BarButtonStyle::Done);
    EXPECT_EQ(driver.findAs<kit::TextField>("phoneField")->keyboardType, kit::KeyboardNumberPad);
    EXPECT_EQ(form->tableView().numberOfRowsInSection(0) + form->tableView().numberOfRowsInSection(1) +
                  form->tableView().numberOfRowsInSection(2),
              3);
}

// ---- the checks before sending ----------------------------------------------------------------------------------

struct CheckCase {
    const char* name;
    std::string rn;
    std::string phone;
    std::string content;
    bool network;
    // When set, the one untitled alert expected and nothing sent; when empty, one feedback request
    // is expected.
    std::optional<std::string> refusal;  // the one untitled alert; none: the feedback is sent
    friend void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }
};

class SubmitChecks : public FeedbackTest, public testing::WithParamInterface<CheckCase> {};

// The success reply is scripted first, so cases that pass the checks do reach the server.
TEST_P(SubmitChecks, RefuseInOrderOrSend) {
    const auto& c = GetParam();
    app.reply(personal::kFeedbackPath, envelope(1, nullptr, "提交成功，感谢您的反馈"));
    fill(c.rn, c.phone, c.content);
    // With reachability off, a form that is valid in every field must still be refused before
    // sending.
    if (!c.network) net::Reachability::shared().setNetwork(net::ReachabilityStatus::NotReachable);
    submit();
    if (c.refusal) {
        EXPECT_EQ(alerts(), (std::vector<Shown>{{std::nullopt, *c.refusal}}));
        // requestCount covers every path, so a refusal sends nothing at all.
        EXPECT_EQ(app.requestCount(), 0u);
        EXPECT_TRUE(formShows());
        EXPECT_EQ(fieldText("rnField"), c.rn) << "the input stays for correcting";
    } else {
        EXPECT_EQ(app.requestsTo(personal::kFeedbackPath).size(), 1u);
    }
}

// The name is checked first: an empty name with a bad number gets the name alert. A name of one
// space passes. A number must have eleven digits and a prefix accepted by the check: 170 passes,
// while 12 and 144 fail. A trailing line feed that the filter let in fails here.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubmitChecks,
    testing::Values(
        CheckCase{"AllGood", "张伟", "13800138000", "希望增加成绩提醒", true, std::nullopt},
        CheckCase{"SeventeenPrefix", "张伟", "17012345678", "建议", true, std::nullopt},
        CheckCase{"NameOfOneBlank", " ", "13800138000", "建议", true, std::nullopt},
        CheckCase{"NameEmpty", "", "13800138000", "建议", true, "请输入您的姓名"},
        CheckCase{"NameEmptyAndNumberInvalid", "", "12345678901", "", true, "请输入您的姓名"},
        CheckCase{"NumberBeginningTwelve", "张伟", "12345678901", "建议", true, "请输入正确的手机号码"},
        CheckCase{"NumberTooShort", "张伟", "1380013800", "建议", true, "请输入正确的手机号码"},
        CheckCase{"NumberFourteenFour", "张伟", "14412345678", "建议", true, "请输入正确的手机号码"},
        CheckCase{"NumberWithLineFeed", "张伟", "1380013800\n", "建议", true, "请输入正确的手机号码"},
        CheckCase{"NumberEmpty", "张伟", "", "建议", true, "请输入您的手机号码"},
        CheckCase{"TextEmpty", "张伟", "13800138000", "", true, "请输入您要提交的意见和建议"},
        CheckCase{"NoNetwork", "张伟", "13800138000", "建议", false, "请检查网络"}),
    support::CaseName{});

// ---- sending ----------------------------------------------------------------------------------------------------

TEST_F(FeedbackTest, SendsTheFieldsWithTheStoredAccount) {
    app.reply(personal::kFeedbackPath, envelope(1, nullptr, "提交成功，感谢您的反馈"));
    fill("张伟&uid=x", "13800138000", "建议 a=b&c+d/e?f 增加提醒");
    submit();
    const auto sent = app.requestsTo(personal::kFeedbackPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("uid"), personal::kEmail);
    EXPECT_EQ(sent[0].paramCount("uid"), 1u) << "a name cannot add parameters";
    EXPECT_EQ(sent[0].param("rn"), "张伟&uid=x");
    EXPECT_EQ(sent[0].param("phone"), "13800138000");
    EXPECT_EQ(sent[0].param("content"), "建议 a=b&c+d/e?f 增加提醒");
    EXPECT_EQ(sent[0].pairs.size(), 4u);
}

struct ReplyCase {
    const char* name;
    Reply reply;
    std::vector<Shown> alerts;
    // True when success pops the form and the menu is on top again.
    bool backToMenu;
    friend void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }
};

class FeedbackReplies : public FeedbackTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(FeedbackReplies, SuccessGoesBackOtherwiseTheFormStays) {
    const auto& c = GetParam();
    app.reply(personal::kFeedbackPath, c.reply);
    fill("张伟", "13800138000", "希望增加成绩提醒");
    submit();
    SCOPED_TRACE(screenText());
    EXPECT_EQ(alerts(), c.alerts);
    EXPECT_EQ(navigation->topViewController() == root.get(), c.backToMenu);
    if (!c.backToMenu) {
        EXPECT_TRUE(formShows());
        EXPECT_EQ(fieldText("contentField"), "希望增加成绩提醒");
    }
    EXPECT_FALSE(indicatorOn());
    EXPECT_FALSE(form->isSending());
}

const Shown kSent{std::nullopt, "提交成功"};

// A status of 1 as a number, as text or as 1.0 succeeds with the fixed thank-you alert, whatever
// msg says. Status 0, status 2, status "true" and no status at all are failures that show msg only
// when there is one. An HTML body is silent even if it reads as success. A dropped connection
// shows the network error alert.
INSTANTIATE_TEST_SUITE_P(
    Replies, FeedbackReplies,
    testing::Values(ReplyCase{"StatusNumberOne", envelope(1, nullptr, "感谢"), {kSent}, true},
                    ReplyCase{"StatusTextOne", envelope("1", nullptr), {kSent}, true},
                    ReplyCase{"StatusDecimalOne", envelope(1.0, nullptr), {kSent}, true},
                    ReplyCase{"RefusedWithMsg", envelope(0, nullptr, "提交过于频繁，请稍后再试"),
                              {{std::nullopt, "提交过于频繁，请稍后再试"}}, false},
                    ReplyCase{"StatusTwoWithoutMsg", envelope(2, nullptr), {}, false},
                    ReplyCase{"StatusTextTrue", envelope("true", nullptr, "状态有误"), {{std::nullopt, "状态有误"}}, false},
                    ReplyCase{"StatusMissing", Reply::json({{"msg", "缺少状态"}}), {{std::nullopt, "缺少状态"}}, false},
                    ReplyCase{"NotJson", Reply::text("<html>提交成功</html>"), {}, false},
                    ReplyCase{"TransportError", Reply::dropped(), {{std::nullopt, "网络错误"}}, false}),
    support::CaseName{});

// With the reply held, isSending is on, so two more taps are dropped and only one request is made;
// releasing it then brings one success and the return to the menu.
TEST_F(FeedbackTest, ARepeatedTapWhileSendingSendsOnce) {
    app.reply(personal::kFeedbackPath, envelope(1, nullptr).held());
    fill("张伟", "13800138000", "希望增加成绩提醒");
    ASSERT_TRUE(driver.tap("提交"));
    ASSERT_TRUE(app.waitForHeld(1));
    EXPECT_TRUE(form->isSending());
    driver.tap("提交");
    driver.tap("提交");
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(app.requestsTo(personal::kFeedbackPath).size(), 1u);
    app.releaseAll();
    settle();
    foundation::RunLoop::main().advance(1);
    EXPECT_EQ(app.requestsTo(personal::kFeedbackPath).size(), 1u);
    EXPECT_EQ(alerts(), std::vector<Shown>{kSent});
    EXPECT_EQ(navigation->topViewController(), root.get());
}

// The first send is dropped and the second succeeds. The error alert is dismissed before the same
// input is sent again.
TEST_F(FeedbackTest, AfterAFailureTheSameFeedbackCanBeSentAgain) {
    app.replySequence(personal::kFeedbackPath, {Reply::dropped(), envelope(1, nullptr)});
    fill("张伟", "13800138000", "希望增加成绩提醒");
    submit();
    ASSERT_EQ(alerts(), (std::vector<Shown>{{std::nullopt, "网络错误"}}));
    ASSERT_TRUE(kit::modals::tap("确定"));
    submit();
    EXPECT_EQ(app.requestsTo(personal::kFeedbackPath).size(), 2u);
    EXPECT_EQ(alerts().back(), kSent);
    EXPECT_EQ(navigation->topViewController(), root.get());
}

} // namespace
