#include "AccountFixture.h"

#include "account/RegisterViewController.h"
#include "app/LoginViewController.h"
#include "core/MyMD5.h"

using support::Reply;

namespace {

const char* const kRegister = "/kvt/appAction_register.action";

// The registration screen as a person reaches it: an entry that needs a user, then "注册新用户".
class RegisterTest : public accounttest::AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        ASSERT_TRUE(driver.tap("我的订单"));
        driver.runUntilIdle();
        ASSERT_TRUE(driver.tap("注册新用户")) << kit::renderScreen();
        driver.runUntilIdle();
        ASSERT_TRUE(screen()) << kit::renderScreen();
    }

    RegisterViewController* screen() const { return dynamic_cast<RegisterViewController*>(driver.topViewController()); }
    kit::TextField& field(const char* name) const { return *driver.findAs<kit::TextField>(name); }

    void fill(const std::string& uid, const std::string& password, const std::string& password2,
              const std::string& mobile) {
        kit::modals::reset();
        const std::pair<const char*, const std::string*> fields[] = {{"uidTextField", &uid},
                                                                    {"passwordTextField", &password},
                                                                    {"password2TextField", &password2},
                                                                    {"mobphoneTextField", &mobile}};
        for (const auto& [name, text] : fields) {
            ASSERT_TRUE(driver.clear(name));
            if (!text->empty()) {
                ASSERT_TRUE(driver.paste(name, *text));
            }
        }
    }

    void submit() {
        kit::modals::reset();
        ASSERT_TRUE(driver.tap("registerBtn")) << kit::renderScreen();
        settle();
        driver.runUntilIdle();
    }
};

TEST_F(RegisterTest, ChecksInOrderTheFirstFailureOnly) {
    struct Case {
        const char* uid;
        const char* password;
        const char* password2;
        const char* mobile;
        bool network;
        const char* alert;
    };
    const Case cases[] = {
        {"", "", "", "", true, "请输入的邮箱"},
        {"", "abc", "abc", "14412345678", false, "请输入的邮箱"},
        {"newbie@example", "abc", "abc", "", true, "您输入的邮箱有误"},
        {"newbie@example.com", "", "", "", true, "请输入密码"},
        {"newbie@example.com", "abc", "", "", true, "请确认密码"},
        {"newbie@example.com", "abc", "abd", "", true, "密码不一致"},
        {"newbie@example.com", "abc", "abc", "14412345678", true, "您输入的手机不合法"},
        {"newbie@example.com", "abc", "abc", "15412345678", true, "您输入的手机不合法"},
        {"newbie@example.com", "abc", "abc", "1701234567", true, "您输入的手机不合法"},
        {"newbie@example.com", "abc", "abc", "17012345678", false, "请检查网络"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert + std::string(" / ") + c.uid + " / " + c.mobile);
        network(true);
        fill(c.uid, c.password, c.password2, c.mobile);
        network(c.network);
        submit();
        EXPECT_EQ(frontAlertMessage(), c.alert);
        EXPECT_EQ(kit::modals::front()->buttonTitles(), std::vector<std::string>{"好的"});
        EXPECT_TRUE(exam.requestsTo(kRegister).empty());
    }
}

TEST_F(RegisterTest, RequestCarriesThePasswordHashAndAnEmptyMobile) {
    exam.reply(kRegister, Reply::json({{"status", "0"}, {"msg", "注册成功，请登录"}}));
    fill("newbie@example.com", "abc123", "abc123", "");
    submit();
    auto sent = exam.requestsTo(kRegister);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("pt"), "2");
    EXPECT_EQ(sent[0].param("uid"), "newbie@example.com");
    EXPECT_EQ(sent[0].param("passwd"), MyMD5::stringFromMD5("abc123"));
    EXPECT_EQ(sent[0].paramCount("mobphone"), 1u);
    EXPECT_EQ(sent[0].param("mobphone"), "");
    // Nothing signs in: the person is back on the sign-in screen.
    EXPECT_EQ(frontAlertMessage(), "注册成功");
    EXPECT_TRUE(dynamic_cast<LoginViewController*>(driver.topViewController())) << kit::renderScreen();
    EXPECT_FALSE(UserModel::load());
}

TEST_F(RegisterTest, SuccessIsTheTextZeroOrTheNumberOne) {
    struct Case {
        const char* what;
        Reply reply;
        std::string alert;
        bool popped;
    };
    const Case cases[] = {
        {"text 0", Reply::json({{"status", "0"}, {"msg", "m"}}), "注册成功", true},
        {"number 1", Reply::json({{"status", 1}, {"msg", "m"}}), "注册成功", true},
        {"number 0", Reply::json({{"status", 0}, {"msg", "该邮箱已被注册"}}), "该邮箱已被注册", false},
        {"text 1", Reply::json({{"status", "1"}, {"msg", "请稍后再试"}}), "请稍后再试", false},
        {"number -1", Reply::json({{"status", -1}, {"msg", "该邮箱已被注册"}}), "该邮箱已被注册", false},
        {"no status", Reply::json({{"msg", "?"}}), "?", false},
        {"not JSON", Reply::text("<html>502</html>"), "网络异常", false},
        {"an array", Reply::json(nlohmann::json::array({1})), "网络异常", false},
        {"dropped", Reply::dropped(), "网络异常", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exam.reply(kRegister, c.reply);
        fill("newbie@example.com", "abc123", "abc123", "17012345678");
        submit();
        EXPECT_EQ(frontAlertMessage(), c.alert);
        EXPECT_EQ(kit::modals::front()->buttonTitles(), std::vector<std::string>{"好的"});
        EXPECT_EQ(screen() == nullptr, c.popped) << kit::renderScreen();
        if (!screen()) {
            kit::modals::reset();
            ASSERT_TRUE(driver.tap("注册新用户"));
            driver.runUntilIdle();
            ASSERT_TRUE(screen());
        }
    }
}

TEST_F(RegisterTest, MobileFieldTakesAtMostElevenDigitsAndNoLoneSpaceAnywhere) {
    struct Case {
        const char* what;
        const char* field;
        const char* before;
        bool paste;
        const char* input;
        const char* after;
    };
    const Case cases[] = {
        {"digits", "mobphoneTextField", "", false, "170", "170"},
        {"a letter", "mobphoneTextField", "170", false, "a", "170"},
        {"a twelfth digit", "mobphoneTextField", "17012345678", false, "9", "17012345678"},
        {"mixed paste", "mobphoneTextField", "170", true, "12a4", "170"},
        {"lone space in the mobile field", "mobphoneTextField", "170", false, " ", "170"},
        {"lone space in the address", "uidTextField", "ab", false, " ", "ab"},
        {"pasted text with spaces", "passwordTextField", "", true, "a b", "a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(driver.clear(c.field));
        if (*c.before) {
            ASSERT_TRUE(driver.paste(c.field, c.before));
        }
        if (c.paste) {
            driver.paste(c.field, c.input);
        } else {
            driver.type(c.field, c.input);
        }
        EXPECT_EQ(field(c.field).text(), c.after);
    }
    // Deleting is always possible.
    ASSERT_TRUE(driver.clear("mobphoneTextField"));
    ASSERT_TRUE(driver.paste("mobphoneTextField", "17012345678"));
    ASSERT_TRUE(driver.deleteBackward("mobphoneTextField"));
    EXPECT_EQ(field("mobphoneTextField").text(), "1701234567");
    EXPECT_FALSE(kit::modals::front());
}

TEST_F(RegisterTest, CheckBoxTogglesTheRegisterButton) {
    auto* box = driver.findAs<kit::Button>("checkbox_btn");
    auto* button = driver.findAs<kit::Button>("registerBtn");
    ASSERT_TRUE(box && button);
    EXPECT_TRUE(box->selected);
    EXPECT_TRUE(button->enabled);
    ASSERT_TRUE(driver.tap("checkbox_btn"));
    EXPECT_FALSE(box->selected);
    EXPECT_FALSE(button->enabled);
    EXPECT_EQ(button->backgroundColor, kit::Color::grayColor());
    EXPECT_FALSE(driver.tap("registerBtn"));
    ASSERT_TRUE(driver.tap("checkbox_btn"));
    EXPECT_TRUE(box->selected);
    EXPECT_TRUE(button->enabled);
    EXPECT_EQ(button->backgroundColor, kit::Color::rgb(36, 166, 253));
}

}  // namespace
