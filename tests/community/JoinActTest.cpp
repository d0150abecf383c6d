/*
 * Tests the activity sign-up form. Each test pushes the form over a plain screen titled like the
 * activity list, types into the name, phone and remark fields, and taps the submit bar button. It
 * then checks the notice, the query sent to the join path, and which screen ends on top. The stub
 * server only answers with the reply a test registered, so every test sets its reply before
 * submitting. Parameterised cases pin down how each kind of answer picks the notice and decides
 * whether the form closes.
 */
#include "ActivityFixture.h"

#include "community/JoinActViewController.h"

namespace {

using acttest::kJoinPath;
using foundation::Json;
using support::Reply;

// Fixture with form helpers; `list` holds the screen under the form so a closing answer can be
// recognised by its title.
class JoinActTest : public acttest::ActivityScreenTest {
protected:
    // The form pushed over a screen standing for the activity list, for the activity "31".
    std::shared_ptr<JoinActViewController> openForm(std::optional<std::string> actId = "31") {
        // A plain controller carrying the list's title; a later `top()->title()` equal to it shows
        // the form was popped.
        list = std::make_shared<kit::ViewController>();
        list->setTitle("精彩活动");
        navigation->pushViewController(list, false);
        auto form = make<JoinActViewController>("JoinAct");
        // Set after creation and before the push; passing nullopt is how a test leaves the
        // activity id out.
        form->actId = std::move(actId);
        navigation->pushViewController(form, false);
        settle();
        return form;
    }

    // An empty argument skips that field entirely rather than typing nothing. A fatal ASSERT here
    // only returns from this helper, not from the calling test.
    void fill(const std::string& name, const std::string& phone, const std::string& remark) {
        if (!name.empty()) {
            ASSERT_TRUE(driver.type("rnField", name));
        }
        if (!phone.empty()) {
            ASSERT_TRUE(driver.type("phoneField", phone));
        }
        if (!remark.empty()) {
            ASSERT_TRUE(driver.type("remarkField", remark));
        }
    }

    void submit() {
        // The screen text is streamed on failure to show why no submit button was found.
        ASSERT_TRUE(driver.tap("提交")) << screenText();
        settle();
    }

    std::shared_ptr<kit::ViewController> list;
};

TEST_F(JoinActTest, FormHasItsTitleAndSubmitButton) {
    auto form = openForm();
    EXPECT_EQ(form->title(), "参与活动");
    auto item = form->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "提交");
    EXPECT_EQ(item->style, kit::BarButtonStyle::Done);
    // Three rows: one each for name, phone and remark.
    EXPECT_EQ(form->numberOfRowsInSection(form->tableView(), 0), 3);
}

TEST_F(JoinActTest, ChecksStopTheRequestWithTheirNotice) {
    struct Case {
        const char* name;
        const char* phone;
        std::optional<std::string> notice;
    };
    // Only an empty name or an empty phone blocks sending. The name is checked first, so with both
    // empty the name notice wins.
    const Case cases[] = {
        {"", "", "请输入您的姓名"},
        {"", "13800138000", "请输入您的姓名"},
        {"王芳", "", "请输入您的手机号码"},
        // Nothing else is tested: blanks and any number pass.
        {"  ", "abc", "提交成功"},
    };
    // One success reply serves every case, because each blocked case never reaches the server.
    server.reply(kJoinPath, Reply::json({{"status", 1}, {"msg", "报名成功"}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("name '") + c.name + "' phone '" + c.phone + "'");
        // Clearing modals, the stack and the recorded requests keeps one case's notice or request
        // from leaking into the next.
        kit::modals::reset();
        navigation->popToRootViewControllerAnimated(false);
        server.clearRequests();
        openForm();
        fill(c.name, c.phone, "");
        submit();
        EXPECT_EQ(notice(), c.notice);
        // A request is expected exactly in the case that passed the checks and so reached the
        // success notice.
        EXPECT_EQ(server.requestsTo(kJoinPath).size(), c.notice == "提交成功" ? 1u : 0u);
    }
}

TEST_F(JoinActTest, WithoutNetworkNothingIsSent) {
    openForm();
    fill("王芳", "13800138000", "");
    // The network goes off after typing, so only the check made at submit time can stop the
    // request.
    networkOff();
    submit();
    EXPECT_EQ(notice(), "请检查网络");
    EXPECT_TRUE(server.requestsTo(kJoinPath).empty());
    EXPECT_EQ(top()->title(), "参与活动");
}

TEST_F(JoinActTest, RequestCarriesTheStoredUserTheActivityAndTheTextsAsTyped) {
    signIn("zhangwei@example.com");
    server.reply(kJoinPath, Reply::json({{"status", 1}}));
    openForm("31");
    // Spaces, `&` and `=` are typed on purpose to see whether they survive encoding unchanged.
    fill("王 芳&id=99", "138 0013 8000", "");
    submit();
    auto requests = server.requestsTo(kJoinPath);
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests.front();
    EXPECT_EQ(sent.param("uid"), "zhangwei@example.com");
    EXPECT_EQ(sent.param("id"), "31");
    // A name holding "&" and "=" stays one value: it cannot name another activity.
    EXPECT_EQ(sent.param("rn"), "王 芳&id=99");
    EXPECT_EQ(sent.paramCount("id"), 1u);
    EXPECT_EQ(sent.param("phone"), "138 0013 8000");
    // The untouched remark is still sent, as an empty value rather than a missing key.
    EXPECT_EQ(sent.param("remark"), "");
    // Chinese characters go out as three escaped UTF-8 bytes each.
    EXPECT_NE(sent.rawQuery.find("rn=%E7%8E%8B"), std::string::npos) << sent.rawQuery;
    EXPECT_EQ(indicatorOn(), false);
}

TEST_F(JoinActTest, WithoutAUserOrActivityTheirKeysAreLeftOut) {
    server.reply(kJoinPath, Reply::json({{"status", 1}}));
    openForm(std::nullopt);
    fill("王芳", "13800138000", "周六上午");
    submit();
    auto requests = server.requestsTo(kJoinPath);
    ASSERT_EQ(requests.size(), 1u);
    // No `signIn` and a nullopt id: both keys are absent altogether, not sent empty.
    EXPECT_EQ(requests.front().paramCount("uid"), 0u);
    EXPECT_EQ(requests.front().paramCount("id"), 0u);
    EXPECT_EQ(requests.front().param("remark"), "周六上午");
}

// One server answer and its expected outcome. `name` labels the case through `PrintTo` and the
// suite's name generator, and a nullopt `notice` means no notice at all.
struct AnswerCase {
    const char* name;
    Reply reply;
    std::optional<std::string> notice;
    bool closes; // back on the activity list
    friend void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }
};

class JoinActAnswers : public JoinActTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(JoinActAnswers, ShowAndCloseAsTheAnswerSays) {
    const auto& c = GetParam();
    server.reply(kJoinPath, c.reply);
    openForm();
    fill("王芳", "13800138000", "备注");
    submit();
    SCOPED_TRACE(screenText());
    EXPECT_EQ(notice(), c.notice);
    EXPECT_EQ(top()->title(), c.closes ? "精彩活动" : "参与活动");
    EXPECT_FALSE(indicatorOn());
    // Only a form that stayed open is checked for kept input and a cleared sending flag.
    if (!c.closes) {
        // The input stays for another try.
        auto* form = dynamic_cast<JoinActViewController*>(top());
        ASSERT_TRUE(form);
        EXPECT_EQ(form->rnField->text(), "王芳");
        EXPECT_EQ(form->phoneField->text(), "13800138000");
        EXPECT_EQ(form->remarkField->text(), "备注");
        EXPECT_FALSE(form->isSending());
    }
}

// Only a numeric status of 1 (1 or 1.0) is a success, and it shows the fixed success notice
// instead of the server's msg. A textual "1" counts as a refusal. Any refusal whose msg is text or
// a number shows that msg and closes. A refusal with a missing or null msg, a non-JSON body, or an
// array body stays open silently. Only a dropped connection shows the network error notice.
INSTANTIATE_TEST_SUITE_P(
    Answers, JoinActAnswers,
    testing::Values(AnswerCase{"Accepted", Reply::json({{"status", 1}, {"msg", "报名成功"}}), "提交成功", true},
                    AnswerCase{"AcceptedAsDecimal", Reply::json({{"status", 1.0}}), "提交成功", true},
                    AnswerCase{"RefusedWithMessage", Reply::json({{"status", 0}, {"msg", "您已报名参加该活动"}}),
                               "您已报名参加该活动", true},
                    AnswerCase{"RefusedWithoutMessage", Reply::json({{"status", 0}}), std::nullopt, false},
                    AnswerCase{"StatusAsTextIsARefusal", Reply::json({{"status", "1"}, {"msg", "状态无效"}}),
                               "状态无效", true},
                    AnswerCase{"StatusAsTextWithoutMessage", Reply::json({{"status", "1"}}), std::nullopt, false},
                    AnswerCase{"MessageAsNumber", Reply::json({{"status", 0}, {"msg", 404}}), "404", true},
                    AnswerCase{"NullMessage", Reply::json({{"status", 0}, {"msg", nullptr}}), std::nullopt, false},
                    AnswerCase{"NotJson", Reply::text("<html>"), std::nullopt, false},
                    AnswerCase{"ArrayBody", Reply::json(Json::array({1, 2})), std::nullopt, false},
                    AnswerCase{"TransportError", Reply::dropped(), "网络错误", false}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(JoinActTest, TapsWhileTheSignUpIsUnderWayAreIgnored) {
    // The first reply is held and is a refusal without msg, so the form stays open for the second,
    // successful tap.
    server.replySequence(kJoinPath, {Reply::json({{"status", 0}}).held(), Reply::json({{"status", 1}})});
    auto form = openForm();
    fill("王芳", "13800138000", "");
    ASSERT_TRUE(driver.tap("提交"));
    // Waiting for the held reply guarantees the first request is in flight before the extra taps.
    ASSERT_TRUE(server.waitForHeld(1));
    EXPECT_TRUE(form->isSending());
    ASSERT_TRUE(driver.tap("提交"));
    ASSERT_TRUE(driver.tap("提交"));
    // Running the loop idle lets any work the extra taps queued finish, so a second request would
    // already be recorded.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(server.requestsTo(kJoinPath).size(), 1u);

    // Once the answer is in (a refusal without message leaves the form open), the button works again.
    server.releaseAll();
    settle();
    EXPECT_FALSE(form->isSending());
    submit();
    EXPECT_EQ(server.requestsTo(kJoinPath).size(), 2u);
    EXPECT_EQ(notice(), "提交成功");
}

} // namespace
