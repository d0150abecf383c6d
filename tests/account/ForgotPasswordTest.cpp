/*
 * Drives the password recovery screen and checks what the user sees and what reaches the recovery
 * path on the exam server. SetUp reaches the screen with two taps on the driver. ask() clears the
 * screen's state, submits one address and lets any reply settle, so each case starts fresh. The
 * first test covers the local address checks and the offline case; the second scripts one server
 * reply per case and then inspects how the last request was escaped.
 */
#include "AccountFixture.h"

#include "account/ForgotPWTableViewController.h"

using support::Reply;

namespace {

const char* const kRecovery = "/kvt/appAction_findPasswordMail.action";

// Password recovery as a person reaches it from the sign-in screen.
class ForgotPasswordTest : public accounttest::AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        ASSERT_TRUE(driver.tap("我的订单"));
        driver.runUntilIdle();
        // The button is found by its action name; if it is missing, renderScreen dumps the UI so
        // the failure shows what was on screen instead.
        ASSERT_TRUE(driver.tap("forgotPW:")) << kit::renderScreen();
        driver.runUntilIdle();
        ASSERT_TRUE(screen()) << kit::renderScreen();
    }

    ForgotPWTableViewController* screen() const {
        return dynamic_cast<ForgotPWTableViewController*>(driver.topViewController());
    }

    // Modals and the shared HUD are reset first, so hudShowed and modals::front report only what
    // this submission produced. An empty email skips the paste, which leaves the field blank for
    // the empty-input case.
    void ask(const std::string& email) {
        kit::modals::reset();
        kit::Hud::resetShared();
        ASSERT_TRUE(screen()->textfield);
        screen()->textfield->setText("");
        if (!email.empty()) {
            ASSERT_TRUE(driver.paste("请输入邮箱", email));
        }
        auto tapped = driver.tap("确  定");
        // A failed tap carries a message saying why the control was not found; it is printed
        // together with the screen dump.
        ASSERT_TRUE(tapped) << tapped.message << "\n" << kit::renderScreen();
        settle();
        driver.runUntilIdle();
    }
};

TEST_F(ForgotPasswordTest, AddressIsCheckedBeforeAnythingIsSent) {
    struct Case {
        const char* email;
        kit::Hud::Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {"", kit::Hud::Kind::Image, "请输入邮箱"},
        {"zhangwei", kit::Hud::Kind::Error, "邮箱格式错误"},
        {"zhangwei@example", kit::Hud::Kind::Error, "邮箱格式错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        ask(c.email);
        EXPECT_TRUE(hudShowed(c.kind, c.text));
    }
    // With the network off, even a well-formed address must give the no-network HUD, no request
    // spinner, and no request recorded at the recovery path.
    network(false);
    ask("zhangwei@example.com");
    EXPECT_TRUE(hudShowedText("没有网络"));
    EXPECT_FALSE(hudShowedText("请求数据..."));
    EXPECT_TRUE(exam.requestsTo(kRecovery).empty());
}

TEST_F(ForgotPasswordTest, RepliesAndTheirTexts) {
    struct Case {
        const char* what;
        Reply reply;
        std::optional<std::string> notice;  // the "温馨提示" alert's message
        std::optional<std::string> error;   // the HUD's error
    };
    const Case cases[] = {
        {"sent", Reply::text(R"({"status":1,"msg":"密码重置邮件已发送"})"), "密码重置邮件已发送", std::nullopt},
        {"unknown address", Reply::text(R"({"status":0,"msg":"该邮箱尚未注册"})"), std::nullopt, "该邮箱尚未注册"},
        {"status as text", Reply::text(R"({"status":"1","msg":"?"})"), std::nullopt, "?"},
        {"wrong content type", Reply::json({{"status", 1}, {"msg", "m"}}), std::nullopt, "网络错误"},
        {"not JSON", Reply::text("<html></html>"), std::nullopt, "网络错误"},
        {"an array", Reply::text("[1,2]"), std::nullopt, "网络错误"},
        {"server error", Reply::text(R"({"status":1})", "text/html", 500), std::nullopt, "网络错误"},
        {"dropped", Reply::dropped(), std::nullopt, "网络错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case installs its reply before submitting. The same address is used every time, so
        // the checks after the loop see the request from the last case.
        exam.reply(kRecovery, c.reply);
        ask("a+b@example.com");
        EXPECT_TRUE(hudShowed(kit::Hud::Kind::Spinner, "请求数据..."));
        // Only a reply with a numeric status 1 becomes the one-button alert with the HUD hidden. A
        // string "1" counts as an error that shows the server's msg. A wrong content type, a
        // non-JSON or array body, a 500 or a dropped connection all show the generic network text.
        if (c.notice) {
            EXPECT_EQ(frontAlertTitle(), "温馨提示");
            EXPECT_EQ(frontAlertMessage(), c.notice);
            EXPECT_EQ(kit::modals::front()->buttonTitles(), std::vector<std::string>{"好的"});
            EXPECT_FALSE(screen()->hud->isVisible());
        } else {
            EXPECT_FALSE(kit::modals::front());
            EXPECT_TRUE(hudShowed(kit::Hud::Kind::Error, *c.error));
        }
        // The screen stays either way.
        EXPECT_TRUE(screen());
    }
    // The address travels escaped by the client.
    auto sent = exam.requestsTo(kRecovery);
    ASSERT_FALSE(sent.empty());
    // The '+' and '@' must be percent-encoded as %2B and %40. Decoding the param gives back the
    // exact address, so the '+' has not become a space.
    EXPECT_NE(sent.back().rawQuery.find("email=a%2Bb%40example.com"), std::string::npos) << sent.back().rawQuery;
    EXPECT_EQ(sent.back().param("email"), "a+b@example.com");
}

}  // namespace
