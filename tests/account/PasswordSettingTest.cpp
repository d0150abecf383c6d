/*
 * Tests the password change form, which SetUp reaches by signing in and going from the drawer to
 * settings and then to the password row. fill sets the three fields directly, once rendering has
 * created them, and checks their placeholders and secure entry; submit presses the button. The
 * tests cover the order of the local checks, what is sent and kept on success, refusals, and a
 * success that arrives after sign-out.
 */
#include "AccountFixture.h"

#include "account/PasswordSettingViewController.h"
#include "account/SettingViewController.h"
#include "core/MyMD5.h"

using support::Reply;

namespace {

const char* const kUpdatePassword = "/kvt/appAction_updatePassword.action";

// The password form as a signed-in person reaches it: account menu, settings, first row.
class PasswordSettingTest : public accounttest::AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        signIn();
        openDrawer();
        ASSERT_TRUE(driver.tap("设置"));
        driver.runUntilIdle();
        ASSERT_TRUE(dynamic_cast<SettingViewController*>(driver.topViewController())) << kit::renderScreen();
        ASSERT_TRUE(driver.selectRow("密码修改"));
        driver.runUntilIdle();
        ASSERT_TRUE(form()) << kit::renderScreen();
    }

    PasswordSettingViewController* form() const {
        return dynamic_cast<PasswordSettingViewController*>(driver.topViewController());
    }

    void fill(const std::string& old, const std::string& next, const std::string& again) {
        kit::modals::reset();
        // The rows' fields exist once the table has shown its rows.
        (void)kit::renderScreen();
        auto* f = form();
        ASSERT_TRUE(f && f->_PasswdTextField && f->_n_PasswdTextField && f->_nPasswd2TextField) << kit::renderScreen();
        f->_PasswdTextField->setText(old);
        f->_n_PasswdTextField->setText(next);
        f->_nPasswd2TextField->setText(again);
        // Placeholders name the rows; typing hides the text.
        EXPECT_EQ(f->_PasswdTextField->placeholder, "请输入原密码");
        EXPECT_EQ(f->_n_PasswdTextField->placeholder, "请输入新密码");
        EXPECT_EQ(f->_nPasswd2TextField->placeholder, "请重复新密码");
        EXPECT_TRUE(f->_PasswdTextField->secureTextEntry);
    }
    void submit() {
        ASSERT_TRUE(driver.tap("提交")) << kit::renderScreen();
        driver.runUntilIdle();
    }
    std::vector<std::string> fieldTexts() const {
        auto* f = form();
        return {f->_PasswdTextField->text(), f->_n_PasswdTextField->text(), f->_nPasswd2TextField->text()};
    }
};

TEST_F(PasswordSettingTest, ChecksInOrder) {
    struct Case {
        const char* old;
        const char* next;
        const char* again;
        bool network;
        const char* alert;
    };
    // The checks run in a fixed order. An empty old password wins even when the new fields are
    // empty too, then come the new password, the confirmation and the mismatch. The network is
    // checked last, so it decides only when all fields are valid.
    const Case cases[] = {
        {"", "", "", true, "请输入的旧密码"},
        {"", "n1", "n1", true, "请输入的旧密码"},
        {"o1", "", "n1", true, "请输入密码"},
        {"o1", "n1", "", true, "请确认密码"},
        {"o1", "n1", "n2", true, "密码不一致"},
        {"o1", "n1", "n1", false, "请检查网络"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert);
        // The network is on while filling and set per case just before submit, so only the last
        // row meets a missing network.
        network(true);
        fill(c.old, c.next, c.again);
        network(c.network);
        submit();
        EXPECT_EQ(frontAlertMessage(), c.alert);
        EXPECT_FALSE(frontAlertTitle());
        EXPECT_EQ(kit::modals::front()->buttonTitles(), std::vector<std::string>{"确定"});
        EXPECT_TRUE(exam.requestsTo(kUpdatePassword).empty());
        // A refused form keeps what was typed.
        EXPECT_EQ(fieldTexts(), (std::vector<std::string>{c.old, c.next, c.again}));
    }
}

TEST_F(PasswordSettingTest, FieldsEmptyAtOnceAndTheNewHashIsKeptOnSuccess) {
    exam.reply(kUpdatePassword, Reply::json({{"status", 1}, {"msg", "密码修改成功"}}).held());
    fill("123456", "654321", "654321");
    submit();
    ASSERT_TRUE(exam.waitForHeld(1));
    // Emptied while the answer is still out.
    EXPECT_EQ(fieldTexts(), (std::vector<std::string>{"", "", ""}));
    auto sent = exam.requestsTo(kUpdatePassword);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("uk"), "UK1");
    EXPECT_EQ(sent[0].param("uid"), "zhangwei@example.com");
    // Both passwords are sent as MyMD5 hashes, not as the typed text.
    EXPECT_EQ(sent[0].param("passwd"), MyMD5::stringFromMD5("123456"));
    EXPECT_EQ(sent[0].param("newpasswd"), MyMD5::stringFromMD5("654321"));

    // Meanwhile a silent re-login rebuilt the record with a fresh key: the form keeps that and changes
    // only the hash.
    UserModel rebuilt = sampleUser();
    rebuilt.uk = "UK2";
    ASSERT_TRUE(rebuilt.save());
    exam.releaseAll();
    settle();
    driver.runUntilIdle();

    EXPECT_EQ(frontAlertMessage(), "修改成功");
    auto stored = UserModel::load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pw_MD5, MyMD5::stringFromMD5("654321"));
    EXPECT_EQ(stored->uk, "UK2");
    // A successful change closes the form.
    EXPECT_FALSE(form());
}

TEST_F(PasswordSettingTest, RefusalsLeaveTheStoredHash) {
    struct Case {
        const char* what;
        Reply reply;
        std::optional<std::string> alert;
    };
    // A string "1" is a refusal that shows its msg, and status 0 with no msg shows no alert. A
    // non-JSON body and a dropped connection both show the network exception text.
    const Case cases[] = {
        {"wrong old password", Reply::json({{"status", 0}, {"msg", "原密码错误"}}), "原密码错误"},
        {"status as text", Reply::json({{"status", "1"}, {"msg", "?"}}), "?"},
        {"refused without a message", Reply::json({{"status", 0}}), std::nullopt},
        {"not JSON", Reply::text("<html/>"), "网络异常"},
        {"dropped", Reply::dropped(), "网络异常"},
    };
    // The hash is captured once; every refused case must leave it unchanged and keep the form
    // open.
    const auto before = UserModel::load()->pw_MD5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exam.reply(kUpdatePassword, c.reply);
        fill("123456", "654321", "654321");
        submit();
        settle();
        driver.runUntilIdle();
        EXPECT_EQ(frontAlertMessage(), c.alert);
        EXPECT_EQ(UserModel::load()->pw_MD5, before);
        EXPECT_TRUE(form());
    }
}

TEST_F(PasswordSettingTest, SuccessAfterSignOutStoresNothing) {
    exam.reply(kUpdatePassword, Reply::json({{"status", 1}}).held());
    fill("123456", "654321", "654321");
    submit();
    ASSERT_TRUE(exam.waitForHeld(1));
    // The record is removed while the request is held, and the later success must not recreate it.
    foundation::UserDefaults::standard().remove(UserModel::userDataKey);
    exam.releaseAll();
    settle();
    driver.runUntilIdle();
    EXPECT_FALSE(UserModel::load());
}

}  // namespace
