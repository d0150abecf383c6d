#include "AccountFixture.h"

#include "account/SettingViewController.h"
#include "account/ZkzSettingViewController.h"

using nlohmann::json;
using support::Reply;

namespace {

const char* const kUpdateData = "/kvt/appAction_updateData.action";

// The binding form as a signed-in person reaches it: account menu, settings, second row.
class ZkzSettingTest : public accounttest::AccountFixture {
protected:
    void open(const UserModel& user = sampleUser()) {
        kit::modals::reset();
        signIn(user);
        openDrawer();
        ASSERT_TRUE(driver.tap("设置"));
        driver.runUntilIdle();
        ASSERT_TRUE(driver.selectRow("绑定信息")) << kit::renderScreen();
        driver.runUntilIdle();
        ASSERT_TRUE(form()) << kit::renderScreen();
    }

    ZkzSettingViewController* form() const { return dynamic_cast<ZkzSettingViewController*>(driver.topViewController()); }
    kit::TextField& field(const char* outlet) const { return *driver.findAs<kit::TextField>(outlet); }

    void set(const std::string& mobile, const std::string& ticket) {
        kit::modals::reset();
        field("mobphoneTextField").setText(mobile);
        field("zkzhTextField").setText(ticket);
    }
    void submit() {
        kit::modals::reset();
        ASSERT_TRUE(driver.tap("提交")) << kit::renderScreen();
        settle();
        driver.runUntilIdle();
    }
};

TEST_F(ZkzSettingTest, PlaceholdersShowTheStoredNumbers) {
    struct Case {
        const char* what;
        std::optional<std::string> mobphone;
        std::optional<std::string> zkzh;
        std::string mobilePlaceholder;
        std::string ticketPlaceholder;
    };
    const Case cases[] = {
        {"both stored", "13800138000", "010116100123", "13800138000", "010116100123"},
        {"none stored", std::nullopt, std::nullopt, "请输入您的手机号码", "请输入您的准考证号"},
        {"empty texts", "", "", "请输入您的手机号码", "请输入您的准考证号"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserModel user = sampleUser();
        user.mobphone = c.mobphone;
        user.zkzh = c.zkzh;
        open(user);
        EXPECT_EQ(field("accountTextField").placeholder, "zhangwei@example.com");
        EXPECT_EQ(field("mobphoneTextField").placeholder, c.mobilePlaceholder);
        EXPECT_EQ(field("zkzhTextField").placeholder, c.ticketPlaceholder);
        EXPECT_EQ(field("mobphoneTextField").text(), "");
        delegate->drawer->navigationController()->popToRootViewControllerAnimated(false);
        driver.runUntilIdle();
    }
}

TEST_F(ZkzSettingTest, TypingFilterCutsWhatIsTooLongAndRefusesWhatIsNotADigit) {
    struct Case {
        const char* what;
        const char* outlet;
        const char* before;
        bool paste;
        const char* input;
        const char* after;
        std::optional<std::string> alertTitle;
        std::optional<std::string> alert;
    };
    const Case cases[] = {
        {"eleven digits", "mobphoneTextField", "", false, "13912345678", "13912345678", std::nullopt, std::nullopt},
        {"a twelfth digit", "mobphoneTextField", "13912345678", false, "9", "13912345678", std::nullopt,
         "超过最大字数不能输入了"},
        {"a letter", "mobphoneTextField", "139", false, "a", "139", "提示", "请输入数字"},
        {"a thirteenth digit", "zkzhTextField", "010116100123", false, "4", "010116100123", std::nullopt,
         "超过最大字数不能输入了"},
        {"thirteen characters pasted", "zkzhTextField", "", true, "ABCDEFGHIJKLM", "ABCDEFGHIJKL", std::nullopt,
         "超过最大字数不能输入了"},
        {"letters pasted that fit", "zkzhTextField", "", true, "0101abc", "", "提示", "请输入数字"},
        {"a line break", "zkzhTextField", "01", false, "\n", "01\n", std::nullopt, std::nullopt},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::modals::reset();
        field(c.outlet).setText(c.before);
        if (c.paste) {
            driver.paste(c.outlet, c.input);
        } else {
            driver.type(c.outlet, c.input);
        }
        EXPECT_EQ(field(c.outlet).text(), c.after);
        EXPECT_EQ(frontAlertTitle(), c.alertTitle);
        EXPECT_EQ(frontAlertMessage(), c.alert);
    }
    // Deleting is a digit change.
    kit::modals::reset();
    field("mobphoneTextField").setText("139");
    ASSERT_TRUE(driver.deleteBackward("mobphoneTextField"));
    EXPECT_EQ(field("mobphoneTextField").text(), "13");
}

TEST_F(ZkzSettingTest, ChecksBeforeSending) {
    struct Case {
        const char* mobile;
        const char* ticket;
        bool network;
        std::optional<std::string> alert;  // nothing: the request goes out
    };
    const Case cases[] = {
        {"12012345678", "010116100123", true, "您输入的手机不合法"},
        {"14412345678", "", true, "您输入的手机不合法"},
        {"1391234567", "", true, "您输入的手机不合法"},
        {"", "01011610012", true, "请输入12位数字的准考证号"},
        {"", "ABCDEFGHIJKL", true, "请输入12位数字的准考证号"},
        {"13912345678", "010116100123", false, "请检查网络"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mobile) + " / " + c.ticket);
        network(true);
        set(c.mobile, c.ticket);
        network(c.network);
        submit();
        EXPECT_EQ(frontAlertMessage(), c.alert);
        EXPECT_FALSE(frontAlertTitle());
        EXPECT_TRUE(exam.requestsTo(kUpdateData).empty());
    }
}

TEST_F(ZkzSettingTest, RequestCarriesBothFieldsEvenWhenEmpty) {
    exam.reply(kUpdateData, Reply::json({{"status", 0}, {"msg", "无变化"}}));
    open();
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"17012345678", ""}, {"", "010116100999"}, {"13912345678", "010116100999"}};
    for (const auto& [mobile, ticket] : cases) {
        SCOPED_TRACE(std::string(mobile) + " / " + ticket);
        exam.clearRequests();
        set(mobile, ticket);
        submit();
        auto sent = exam.requestsTo(kUpdateData);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].param("uk"), "UK1");
        EXPECT_EQ(sent[0].param("uid"), "zhangwei@example.com");
        EXPECT_EQ(sent[0].param("mobphone"), mobile);
        EXPECT_EQ(sent[0].param("zkzh"), ticket);
        EXPECT_EQ(frontAlertMessage(), "无变化");
    }
}

TEST_F(ZkzSettingTest, SuccessUpdatesOnlyWhatWasBoundAndKeepsAUsableKey) {
    struct Case {
        const char* what;
        const char* mobile;
        const char* ticket;
        json reply;
        std::string mobphone;
        std::string zkzh;
        std::string uk;
    };
    const Case cases[] = {
        {"both, new key", "17012345678", "010116100999", {{"status", 1}, {"uk", "UK9"}}, "17012345678",
         "010116100999", "UK9"},
        {"mobile only", "17012345678", "", {{"status", 1}, {"uk", "UK9"}}, "17012345678", "010116100123", "UK9"},
        {"ticket only", "", "010116100999", {{"status", 1}, {"uk", "UK9"}}, "13800138000", "010116100999", "UK9"},
        {"no key", "", "010116100999", {{"status", 1}}, "13800138000", "010116100999", "UK1"},
        {"null key", "", "010116100999", {{"status", 1}, {"uk", nullptr}}, "13800138000", "010116100999", "UK1"},
        {"empty key", "", "010116100999", {{"status", 1}, {"uk", ""}}, "13800138000", "010116100999", "UK1"},
        {"number key", "", "010116100999", {{"status", 1}, {"uk", 5}}, "13800138000", "010116100999", "UK1"},
        {"key in data only", "", "010116100999", {{"status", 1}, {"data", {{"uk", "UK9"}}}}, "13800138000",
         "010116100999", "UK1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exam.reply(kUpdateData, Reply::json(c.reply));
        open();
        set(c.mobile, c.ticket);
        submit();
        EXPECT_EQ(frontAlertMessage(), "修改成功");
        auto stored = UserModel::load();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->mobphone, c.mobphone);
        EXPECT_EQ(stored->zkzh, c.zkzh);
        EXPECT_EQ(stored->uk, c.uk);
        EXPECT_EQ(stored->pw_MD5, sampleUser().pw_MD5);
        EXPECT_FALSE(form());
        delegate->drawer->navigationController()->popToRootViewControllerAnimated(false);
        driver.runUntilIdle();
    }
}

TEST_F(ZkzSettingTest, RefusalsAndFailuresLeaveTheRecord) {
    struct Case {
        const char* what;
        Reply reply;
        std::optional<std::string> alert;
    };
    const Case cases[] = {
        {"refused", Reply::json({{"status", 0}, {"msg", "该准考证号已被其他账号绑定"}}), "该准考证号已被其他账号绑定"},
        {"status as text", Reply::json({{"status", "1"}, {"msg", "?"}, {"uk", "UK9"}}), "?"},
        {"no message", Reply::json({{"status", 0}}), ""},
        {"not JSON", Reply::text("<html/>"), "网络异常"},
        {"deep nesting", Reply::text(std::string(4000, '[') + std::string(4000, ']')), "网络异常"},
        {"dropped", Reply::dropped(), "网络异常"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exam.reply(kUpdateData, c.reply);
        set("17012345678", "010116100999");
        submit();
        EXPECT_EQ(frontAlertMessage(), c.alert);
        EXPECT_EQ(*UserModel::load(), sampleUser());
        EXPECT_TRUE(form());
    }
}

TEST_F(ZkzSettingTest, SuccessKeepsWhatASilentReLoginStoredMeanwhile) {
    exam.reply(kUpdateData, Reply::json({{"status", 1}, {"uk", "UK9"}}).held());
    open();
    set("", "010116100999");
    ASSERT_TRUE(driver.tap("提交"));
    ASSERT_TRUE(exam.waitForHeld(1));
    UserModel rebuilt = sampleUser();
    rebuilt.uname = "张伟伟";
    rebuilt.picture = "127.0.0.1/head.png";
    ASSERT_TRUE(rebuilt.save());
    exam.releaseAll();
    settle();
    driver.runUntilIdle();
    auto stored = UserModel::load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->uname, "张伟伟");
    EXPECT_EQ(stored->picture, "127.0.0.1/head.png");
    EXPECT_EQ(stored->zkzh, "010116100999");
    EXPECT_EQ(stored->uk, "UK9");
}

TEST_F(ZkzSettingTest, SettingsMenuRowsAndTheSwitchThatChangesNothing) {
    signIn();
    openDrawer();
    ASSERT_TRUE(driver.tap("设置"));
    driver.runUntilIdle();
    auto* table = driver.table();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->numberOfRowsInSection(0), 3);
    const char* titles[] = {"密码修改", "绑定信息", "消息设置"};
    for (int row = 0; row < 3; ++row) {
        auto cell = table->cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel().text, titles[row]);
        EXPECT_EQ(cell->accessoryType == kit::CellAccessory::DisclosureIndicator, row < 2);
        EXPECT_EQ(cell->accessoryView != nullptr, row == 2);
    }
    const auto before = foundation::UserDefaults::standard().data(UserModel::userDataKey);
    auto toggle = std::dynamic_pointer_cast<kit::Switch>(table->cellForRowAtIndexPath({0, 2})->accessoryView);
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isOn());
    toggle->toggle();
    ASSERT_TRUE(driver.selectRow(0, 2));
    driver.runUntilIdle();
    EXPECT_TRUE(dynamic_cast<SettingViewController*>(driver.topViewController()));
    EXPECT_EQ(foundation::UserDefaults::standard().data(UserModel::userDataKey), before);
}

}  // namespace
