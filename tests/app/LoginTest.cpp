/*
 * Drives the sign-in screen end to end through the launched application. Each test reaches the
 * login view through the order-list entry, fills the two text fields and taps the login button. It
 * then checks what the fake exam server received, what landed in user defaults, which alerts and
 * HUDs appeared, and whether the screen was left. Replies are scripted per path on the server
 * before signIn runs. A NotificationCenter observer registered in SetUp counts login notifications
 * in userActs.
 */
#include "support/AppFixtures.h"
#include "support/HostileReplies.h"

#include "app/AppDelegate.h"
#include "app/LoginViewController.h"
#include "core/UserModel.h"
#include "kit/Alerts.h"
#include "kit/Driver.h"
#include "kit/Graphics.h"
#include "kit/Renderer.h"

using nlohmann::json;
using support::Reply;

#include <filesystem>

namespace {

// Login endpoint path; every test scripts its reply here and counts the requests made to it.
const char* const kLoginPath = "/kvt/appAction_getLogin.action";
// The path the account element's picture field points at; only a picture served here can replace
// the stored one.
const char* const kPicturePath = "/kvt/upload/head/zhangwei.png";
// Alert text expected whenever a reply cannot be read as a usable account; most failing shapes in
// RepliesAndWhatTheyLeave end here.
const char* const kUnparsable = "连接服务器出错，请稍后重试";

// The sign-in screen as a person reaches it: launched application, no user, the order-list entry.
class LoginTest : public support::LaunchedAppTest {
protected:
    // Launches with one stored setting and opens the order list; with no user signed in, that tap
    // must land on the login view before any test body runs.
    void SetUp() override {
        LaunchedAppTest::SetUp();
        launch({{"kaoshi_time", "2016-10-22"}});
        ASSERT_TRUE(driver.tap("我的订单")) << kit::renderScreen();
        driver.runUntilIdle();
        ASSERT_TRUE(loginScreen()) << kit::renderScreen();
        // Zeroed only after navigation, so the counter covers just the logins made by the test
        // body.
        userActs = 0;
        foundation::NotificationCenter::defaultCenter().addObserver(
            observerOwner, "userAct", [this](const foundation::Notification& n) {
                // Only the login value counts, so the logout that RepliesAndWhatTheyLeave posts
                // leaves userActs unchanged.
                if (n.userInfo.value("info", "") == "login")
                    ++userActs;
            });
    }

    // Null whenever anything other than the login view is on top; tests read that as the login
    // having moved away.
    LoginViewController* loginScreen() const { return dynamic_cast<LoginViewController*>(driver.topViewController()); }

    // Builds the single element that an accepted reply carries in its data array. The picture
    // address is the fake server's host and port followed by kPicturePath.
    json accountElement(bool withPicture = true) const {
        json e = {{"email", "zhangwei@example.com"}, {"mobphone", "13800138000"}, {"uk", "UK1"},
                  {"uname", "张伟"}, {"zkzh", "010116100123"}};
        if (withPicture)
            e["picture"] = "127.0.0.1:" + std::to_string(exam.port()) + kPicturePath;
        return e;
    }

    // An empty argument leaves that field as it is, so callers clear both fields first when they
    // test missing input.
    void signIn(const std::string& uid, const std::string& password) {
        if (!uid.empty()) {
            ASSERT_TRUE(driver.paste("uidTextField", uid));
        }
        if (!password.empty()) {
            ASSERT_TRUE(driver.paste("passwordTextField", password));
        }
        ASSERT_TRUE(driver.tap("login:")) << kit::renderScreen();
        // Lets the tap's work run out before the caller checks anything.
        settle();
    }

    // Only its lifetime matters: it is the token the observer is registered under.
    std::shared_ptr<int> observerOwner = std::make_shared<int>(0);
    int userActs = 0;
};

TEST_F(LoginTest, InputChecksComeBeforeAnyRequest) {
    struct Case {
        const char* uid;
        const char* password;
        bool network;
        std::optional<std::string> alert;
        bool noNetworkHud;
    };
    // The first three cases have network and still send nothing, because an alert fires first. The
    // last case fills both fields but turns the network off, so the network check stops it and
    // shows the no-network HUD.
    const Case cases[] = {
        {"", "", true, "请输入邮箱", false},
        {"", "123456", true, "请输入邮箱", false},
        {"zhangwei@example.com", "", true, "请输入密码", false},
        {"zhangwei@example.com", "123456", false, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.uid) + " / " + c.password);
        // Modals and HUDs are shared across loop iterations, so each case starts with none.
        kit::modals::reset();
        kit::Hud::resetShared();
        net::Reachability::shared().setNetwork(c.network ? net::ReachabilityStatus::ViaWiFi
                                                         : net::ReachabilityStatus::NotReachable);
        ASSERT_TRUE(driver.clear("uidTextField"));
        ASSERT_TRUE(driver.clear("passwordTextField"));
        signIn(c.uid, c.password);
        EXPECT_EQ(frontAlertMessage(), c.alert);
        if (c.alert) {
            EXPECT_EQ(kit::modals::front()->buttonTitles(), std::vector<std::string>{"好的"});
        }
        // Either HUD kind is accepted, whichever style carries the no-network message.
        EXPECT_EQ(hudShowed(kit::Hud::Kind::Image, "没有网络") || hudShowed(kit::Hud::Kind::Text, "没有网络"),
                  c.noNetworkHud);
        EXPECT_FALSE(hudShowed(kit::Hud::Kind::Spinner, "登录中..."));
        // No case may reach the login path, whether validation or the network check stops it.
        EXPECT_EQ(exam.requestsTo(kLoginPath).size(), 0u);
        EXPECT_TRUE(loginScreen());
    }
}

// Typing a lone space is refused with an error HUD and typed spaces are dropped, so "a b" becomes
// "ab". A paste keeps its spaces and is appended: "ab" plus " c d" gives "ab c d".
TEST_F(LoginTest, ALoneSpaceIsRefusedButAPastedTextWithSpacesIsKept) {
    EXPECT_TRUE(driver.type("uidTextField", " "));
    EXPECT_EQ(driver.findAs<kit::TextField>("uidTextField")->text(), "");
    EXPECT_TRUE(hudShowed(kit::Hud::Kind::Error, "请输入非空字符"));
    EXPECT_TRUE(driver.type("passwordTextField", "a b"));
    EXPECT_EQ(driver.findAs<kit::TextField>("passwordTextField")->text(), "ab");
    EXPECT_TRUE(driver.paste("passwordTextField", " c d"));
    EXPECT_EQ(driver.findAs<kit::TextField>("passwordTextField")->text(), "ab c d");
}

TEST_F(LoginTest, RepliesAndWhatTheyLeave) {
    // A 4 x 4 avatar; a stored picture 4 wide proves the fetched one replaced the seeded value.
    kit::Image avatar = kit::Image::filled(4, 4, kit::Color::rgb(36, 166, 253));
    auto png = avatar.png();
    exam.reply(kPicturePath, Reply::text(std::string(png.begin(), png.end()), "image/png"));

    struct Case {
        const char* name;
        Reply reply;
        // Accepted means a stored UserModel, one login notification, the success HUD and the login
        // view gone.
        bool accepted;
        std::optional<std::string> alert;
        bool networkError;
        bool pictureReplaced;
        // One only when the element's picture points at kPicturePath; a missing picture or one at
        // another path never requests it.
        std::size_t pictureRequests;
        // What the stored record holds for the ticket and mobile numbers (nothing: absent).
        std::optional<std::string> zkzh = "010116100123";
        std::optional<std::string> mobphone = "13800138000";
    };
    const json goodElement = accountElement();
    json brokenPicture = accountElement();
    brokenPicture["picture"] = "127.0.0.1:" + std::to_string(exam.port()) + "/kvt/upload/head/missing.png";
    // No picture, and the ticket and mobile values become an array and an object. The case using
    // this element is still accepted, but stores both values as absent.
    json oddValues = accountElement(false);
    oddValues["zkzh"] = json::array({"010116100123"});
    oddValues["mobphone"] = {{"number", "13800138000"}};
    // Status given as the text "1" is refused and shows msg, so only a numeric status is accepted.
    // A dropped connection shows the network-error HUD and no alert.
    const Case cases[] = {
        {"accepted", Reply::json({{"status", 1}, {"msg", ""}, {"data", json::array({goodElement})}}), true,
         std::nullopt, false, true, 1},
        {"accepted without a picture", Reply::json({{"status", 1}, {"data", json::array({accountElement(false)})}}),
         true, std::nullopt, false, false, 0},
        {"accepted, picture does not load", Reply::json({{"status", 1}, {"data", json::array({brokenPicture})}}), true,
         std::nullopt, false, false, 0},
        {"status as text \"1\"",
         Reply::json({{"status", "1"}, {"msg", "账号或密码错误"}, {"data", json::array({goodElement})}}), false,
         "账号或密码错误", false, false, 0},
        {"refused", Reply::json({{"status", 0}, {"msg", "账号或密码错误"}}), false, "账号或密码错误", false, false, 0},
        {"HTML body", Reply::text("<html><body>500 Internal Error</body></html>"), false, kUnparsable, false, false, 0},
        {"data nesting 100,000 levels", support::deeplyNested("data"), false, kUnparsable, false, false, 0},
        {"empty data", Reply::json({{"status", 1}, {"data", json::array()}}), false, kUnparsable, false, false, 0},
        {"data missing", Reply::json({{"status", 1}}), false, kUnparsable, false, false, 0},
        {"data not an array", Reply::json({{"status", 1}, {"data", goodElement}}), false, kUnparsable, false, false, 0},
        {"first element not an object", Reply::json({{"status", 1}, {"data", json::array({"x"})}}), false, kUnparsable,
         false, false, 0},
        {"transport error", Reply::dropped(), false, std::nullopt, true, false, 0},
        {"body is an array", Reply::json(json::array({{{"status", 1}, {"data", json::array({goodElement})}}})), false,
         kUnparsable, false, false, 0},
        {"values that are neither text nor number",
         Reply::json({{"status", 1}, {"data", json::array({oddValues})}}), true, std::nullopt, false, false, 0,
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a user record and with a placeholder picture. If the stored
        // picture is still the placeholder afterwards, that case did not replace it.
        foundation::UserDefaults::standard().remove("userData");
        foundation::UserDefaults::standard().setData("userPicture", "previous");
        kit::modals::reset();
        kit::Hud::resetShared();
        exam.clearRequests();
        exam.reply(kLoginPath, c.reply);
        userActs = 0;
        // An accepted case leaves the login view, so the next case posts a logout, pops to the
        // root and taps the entry again.
        if (!loginScreen()) {
            // Signed out again, back at the home menu: the entry asks for the login once more.
            foundation::NotificationCenter::defaultCenter().post("userAct", nullptr, {{"info", "logout"}});
            AppDelegate::shared()->_nav->popToRootViewControllerAnimated(false);
            driver.runUntilIdle();
            ASSERT_TRUE(driver.tap("我的订单"));
            driver.runUntilIdle();
            ASSERT_TRUE(loginScreen()) << kit::renderScreen();
        }
        ASSERT_TRUE(driver.clear("uidTextField"));
        ASSERT_TRUE(driver.clear("passwordTextField"));
        signIn("zhangwei@example.com", "123456");
        driver.runUntilIdle();

        // Exactly one request per case: pt, the uid as typed, and the password as the fixed digest
        // that is also stored as pw_MD5.
        ASSERT_EQ(exam.requestsTo(kLoginPath).size(), 1u);
        auto sent = exam.requestsTo(kLoginPath)[0];
        EXPECT_EQ(sent.param("pt"), "2");
        EXPECT_EQ(sent.param("uid"), "zhangwei@example.com");
        EXPECT_EQ(sent.param("passwd"), "e14fcd72fc01736928c70c08a0328de5");
        EXPECT_EQ(exam.requestsTo(kPicturePath).size(), c.pictureRequests);

        auto user = UserModel::load();
        EXPECT_EQ(user != nullptr, c.accepted);
        EXPECT_EQ(userActs, c.accepted ? 1 : 0);
        EXPECT_EQ(hudShowed(kit::Hud::Kind::Success, "登录成功"), c.accepted);
        EXPECT_EQ(loginScreen() == nullptr, c.accepted) << kit::renderScreen();
        EXPECT_EQ(frontAlertMessage(), c.alert);
        EXPECT_EQ(hudShowed(kit::Hud::Kind::Error, "网络异常"), c.networkError);
        if (user) {
            EXPECT_EQ(user->email, "zhangwei@example.com");
            EXPECT_EQ(user->uk, "UK1");
            EXPECT_EQ(user->uname, "张伟");
            EXPECT_EQ(user->pw_MD5, "e14fcd72fc01736928c70c08a0328de5");
            EXPECT_EQ(user->zkzh, c.zkzh);
            EXPECT_EQ(user->mobphone, c.mobphone);
        }
        auto picture = foundation::UserDefaults::standard().data("userPicture");
        // The picture entry must still exist after every case, refused ones included.
        ASSERT_TRUE(picture.has_value());
        if (c.pictureReplaced) {
            auto decoded = kit::Image::decode(kit::Bytes(picture->begin(), picture->end()));
            ASSERT_TRUE(decoded.has_value()) << "the avatar is stored as a picture";
            EXPECT_EQ(decoded->width(), 4);
        } else {
            EXPECT_EQ(*picture, "previous");
        }
    }
}

// A large avatar on the server is stored as small as an uploaded one: a 400 x 300 picture becomes 134 x 100
// (aspect kept, covering the 100 x 100 an upload has), so neither the login nor the menu holds it whole.
TEST_F(LoginTest, ALargeAvatarIsStoredAtTheSizeOfAnUploadedOne) {
    const auto png = kit::Image::filled(400, 300, kit::Color::rgb(36, 166, 253)).png();
    exam.reply(kPicturePath, Reply::text(std::string(png.begin(), png.end()), "image/png"));
    exam.reply(kLoginPath, Reply::json({{"status", 1}, {"data", json::array({accountElement()})}}));
    signIn("zhangwei@example.com", "123456");
    driver.runUntilIdle();
    auto picture = foundation::UserDefaults::standard().data("userPicture");
    ASSERT_TRUE(picture.has_value());
    auto decoded = kit::Image::decode(kit::Bytes(picture->begin(), picture->end()));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width(), 134);
    EXPECT_EQ(decoded->height(), 100);
    // Pixel (60, 50) lies inside the scaled image; blue within 3 of 253 shows the colour survived
    // scaling and encoding.
    EXPECT_NEAR(decoded->pixel(60, 50).blue255(), 253, 3);
}

// An accepted login whose record cannot be written (here a folder stands where the defaults file goes):
// the visible login says so on its HUD and the screen takes taps again; the silent one shows nothing.
TEST_F(LoginTest, ARecordThatCannotBeStoredIsReportedAndTheScreenStaysUsable) {
    exam.reply(kLoginPath, Reply::json({{"status", 1}, {"data", json::array({accountElement(false)})}}));
    // The record the silent re-login would rebuild is there; only writing fails.
    UserModel stored;
    stored.email = "zhangwei@example.com";
    stored.pw_MD5 = "e14fcd72fc01736928c70c08a0328de5";
    ASSERT_TRUE(stored.save());
    // Deleting the defaults file and creating a directory at its path makes later writes to that
    // path fail.
    const auto file = foundation::UserDefaults::standard().file();
    std::filesystem::remove(file);
    ASSERT_TRUE(std::filesystem::create_directories(file));

    signIn("zhangwei@example.com", "123456");
    driver.runUntilIdle();
    EXPECT_TRUE(hudShowed(kit::Hud::Kind::Error, "保存登录信息失败"));
    EXPECT_FALSE(hudShowed(kit::Hud::Kind::Success, "登录成功"));
    EXPECT_EQ(userActs, 0);
    // The view stays, and its button must take taps again once the error has shown.
    ASSERT_TRUE(loginScreen()) << kit::renderScreen();
    auto* button = driver.find("login:");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(driver.checkTappable(*button)) << kit::renderScreen();

    // Counting the messages before the silent call lets the test prove that the silent path adds
    // none.
    const auto messages = kit::Hud::allMessages().size();
    auto silent = std::make_shared<LoginViewController>();
    // Called directly on a fresh controller with the digest and true; afterwards no HUD message,
    // no modal and no login notification may appear.
    silent->checkLoginWithUid("zhangwei@example.com", "e14fcd72fc01736928c70c08a0328de5", true);
    settle();
    driver.runUntilIdle();
    EXPECT_EQ(kit::Hud::allMessages().size(), messages);
    EXPECT_EQ(kit::modals::front(), nullptr);
    EXPECT_EQ(userActs, 0);
    // Removes the directory so later tests can write the defaults file again.
    std::filesystem::remove_all(file);
}

TEST_F(LoginTest, TheHudBlocksASecondTapWhileSigningIn) {
    // held() keeps the reply back until releaseAll, so the spinner is still up when the second tap
    // is tried.
    exam.reply(kLoginPath, Reply::json({{"status", 1}, {"data", json::array({accountElement(false)})}}).held());
    ASSERT_TRUE(driver.paste("uidTextField", "zhangwei@example.com"));
    ASSERT_TRUE(driver.paste("passwordTextField", "123456"));
    ASSERT_TRUE(driver.tap("login:"));
    ASSERT_TRUE(exam.waitForHeld(1));
    EXPECT_TRUE(hudShowed(kit::Hud::Kind::Spinner, "登录中..."));
    // tap returns false when something above the button takes the touch.
    EXPECT_FALSE(driver.tap("login:")) << "the clear mask catches the tap";
    exam.releaseAll();
    settle();
    // Only the first tap's request reached the server, and releasing it produced exactly one
    // login.
    EXPECT_EQ(exam.requestsTo(kLoginPath).size(), 1u);
    EXPECT_EQ(userActs, 1);
}

} // namespace
