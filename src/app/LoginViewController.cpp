#include "app/LoginViewController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/MyMD5.h"
#include "core/ReplyEnvelope.h"
#include "core/UserAct.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "foundation/Regex.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "foundation/Values.h"
#include "kit/Alerts.h"
#include "kit/Graphics.h"
#include "kit/Storyboard.h"
#include "net/HttpClient.h"
#include "ui/PhotoPayload.h"
#include "ui/ScreenHelpers.h"

using nlohmann::json;

namespace {

const char* const kUnparsable = "连接服务器出错，请稍后重试";
const char* const kNotStored = "保存登录信息失败";

// The stored record still belongs to the account and password a silent re-login sent: only then may its
// reply replace anything (a logout, another account's login or a password change meanwhile wins).
bool storedRecordMatches(const std::string& uid, const std::string& passwordSent) {
    auto stored = UserModel::load();
    return stored && stored->email == uid && stored->pw_MD5 == passwordSent;
}

// The completion runs on the request's own thread; the indicator goes off on the main thread.
void indicator(bool on) {
    foundation::MainQueue::async([on] { ui::setNetworkActivity(on); });
}

} // namespace

void LoginViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    if (auto uid = uidTextField.lock()) {
        uid->delegate = this;
        uid->keyboardType = kit::KeyboardEmail;
    }
    if (auto password = passwordTextField.lock())
        password->delegate = this;
    hud = kit::Hud::over(view());
}

void LoginViewController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    c.outlet("uidTextField", uidTextField);
    c.outlet("passwordTextField", passwordTextField);
    c.action("login:", [this] { login(); });
    c.action("goback:", [this] { goback(); });
    c.action("forgotPW:", [this] { forgotPW(); });
}

void LoginViewController::touchesBegan() {
    if (auto uid = uidTextField.lock())
        uid->resignFirstResponder();
    if (auto password = passwordTextField.lock())
        password->resignFirstResponder();
}

void LoginViewController::goback() { dismissViewControllerAnimated(true); }

void LoginViewController::forgotPW() {
    // Password recovery is a screen of its own; until it is registered, a titled placeholder stands in.
    std::shared_ptr<kit::ViewController> screen;
    if (kit::isRegistered("ForgotPWTableViewController"))
        screen = std::dynamic_pointer_cast<kit::ViewController>(kit::create("ForgotPWTableViewController"));
    if (!screen) {
        screen = std::make_shared<kit::ViewController>();
        screen->setTitle("找回密码");
    }
    if (auto* nav = navigationController())
        nav->pushViewController(screen, true);
}

void LoginViewController::alertMsg(const std::optional<std::string>& message) {
    ui::showNotice(message, "好的");
}

bool LoginViewController::isSpace(const std::string& text) { return foundation::RegexMatcher::matches("^\\s", text); }

bool LoginViewController::shouldChangeCharactersInRange(kit::TextField&, kit::Range, const std::string& text) {
    if (isSpace(text)) {
        if (hud)
            hud->showErrorWithStatus("请输入非空字符");
        return false;
    }
    return true;
}

bool LoginViewController::textFieldShouldReturn(kit::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void LoginViewController::login() {
    auto uidField = uidTextField.lock();
    auto passwordField = passwordTextField.lock();
    std::string uid = uidField ? uidField->text() : std::string();
    std::string password = passwordField ? passwordField->text() : std::string();
    if (uid.empty()) {
        alertMsg("请输入邮箱");
        return;
    }
    if (password.empty()) {
        alertMsg("请输入密码");
        return;
    }
    if (!HttpHelper::isNetWorkReachable())
        return;
    if (hud)
        hud->showWithStatus("登录中...", kit::Hud::Mask::Clear);
    checkLoginWithUid(uid, password, false);
}

void LoginViewController::checkLoginWithUid(const std::string& uid, const std::string& password, bool hidden) {
    ui::setNetworkActivity(true);
    std::string passwordSent = hidden ? password : MyMD5::stringFromMD5(password);
    json params = {{"uid", uid}, {"passwd", passwordSent}};
    std::string url = Config::shared().examBase() + "kvt/" + "appAction_getLogin.action?" + "pt=2&";
    // The completion holds the screen: the silent re-login's screen lives exactly as long as its request.
    auto self = this->self<LoginViewController>();
    HttpHelper::get(url, params,
                    [self, uid, passwordSent, hidden](const HttpHelper::Response&, const std::optional<std::string>& body,
                                                      const std::optional<net::Error>& error) {
                        self->handleReply(body, error.has_value(), uid, passwordSent, hidden);
                        indicator(false);
                    });
}

void LoginViewController::showNetworkError(bool hidden) {
    if (hidden)
        return;
    auto self = this->self<LoginViewController>();
    foundation::MainQueue::sync([self] {
        if (self->hud)
            self->hud->showErrorWithStatus("网络异常");
    });
}

void LoginViewController::handleReply(const std::optional<std::string>& body, bool failed, const std::string& uid,
                                      const std::string& passwordSent, bool hidden) {
    if (failed) {
        showNetworkError(hidden);
        return;
    }
    if (!body) {
        foundation::Console::log("无效的数据\n");
        return;
    }
    // Only an object is a reply; an array or a bare value is as unreadable as a broken body.
    auto reply = ReplyEnvelope::parseObject(*body);
    bool accepted = reply && ReplyEnvelope::statusEqualsNumberOne(*reply);
    // An accepted reply must carry the record; one without it is as unreadable as a broken body.
    const json* data = reply ? foundation::find(*reply, "data") : nullptr;
    const json* element = foundation::isArray(data) && !data->empty() ? &data->front() : nullptr;
    bool readable = reply && (!accepted || foundation::isObject(element));

    if (!accepted || !readable) {
        if (hidden)
            return;
        std::optional<std::string> message;
        if (!readable || !reply)
            message = kUnparsable;
        else
            message = ReplyEnvelope::msg(*reply);
        auto self = this->self<LoginViewController>();
        foundation::MainQueue::sync([self, message] {
            self->alertMsg(message);
            if (self->hud)
                self->hud->dismiss();
        });
        return;
    }

    auto user = std::make_shared<UserModel>();
    user->email = foundation::textForm(foundation::find(*element, "email"));
    user->mobphone = foundation::textForm(foundation::find(*element, "mobphone"));
    user->picture = foundation::textForm(foundation::find(*element, "picture"));
    user->uk = foundation::textForm(foundation::find(*element, "uk"));
    user->uname = foundation::textForm(foundation::find(*element, "uname"));
    user->zkzh = foundation::textForm(foundation::find(*element, "zkzh"));
    user->pw_MD5 = passwordSent;

    // The check and the write run together on the main thread, where logouts and other logins happen.
    bool stored = false;
    foundation::MainQueue::sync([&] {
        if (hidden && !storedRecordMatches(uid, passwordSent))
            return;
        stored = user->save();
    });
    if (!stored) {
        // The visible login says so and lets the candidate go on; the silent one stays silent.
        if (hidden)
            return;
        auto self = this->self<LoginViewController>();
        foundation::MainQueue::sync([self] {
            if (self->hud)
                self->hud->showErrorWithStatus(kNotStored);
        });
        return;
    }

    if (user->picture && !user->picture->empty()) {
        // The avatar waits on the network thread; the login goes on when it is in (or failed).
        auto self = this->self<LoginViewController>();
        net::fetchContents("http://" + *user->picture, 15.0,
                           [self, uid, passwordSent, hidden](std::optional<std::string> bytes) {
                               self->storeAvatar(bytes, uid, passwordSent, hidden);
                               self->announceLogin(uid, passwordSent, hidden);
                           });
        return;
    }
    announceLogin(uid, passwordSent, hidden);
}

void LoginViewController::storeAvatar(const std::optional<std::string>& bytes, const std::string& uid,
                                      const std::string& passwordSent, bool hidden) {
    std::optional<kit::Image> picture;
    // The avatar is kept as small as an uploaded one (its side, aspect kept), however large the
    // server's picture: it only ever shows in the account menu's small round button.
    if (bytes)
        picture = kit::Image::decode(kit::Bytes(bytes->begin(), bytes->end()),
                                     kit::Size{double(ui::kPhotoSide), double(ui::kPhotoSide)});
    if (!picture)
        return;
    auto jpeg = picture->jpeg(1.0);
    std::string data(jpeg.begin(), jpeg.end());
    foundation::MainQueue::sync([&] {
        if (!hidden || storedRecordMatches(uid, passwordSent)) {
            // Written at once, as the record is: both belong to the login the person is told of.
            auto& defaults = foundation::UserDefaults::standard();
            defaults.setData(UserModel::userPictureKey, data);
            defaults.synchronize();
        }
    });
}

void LoginViewController::announceLogin(const std::string& uid, const std::string& passwordSent, bool hidden) {
    auto self = this->self<LoginViewController>();
    foundation::MainQueue::sync([self, hidden, uid, passwordSent] {
        if (hidden && !storedRecordMatches(uid, passwordSent))
            return;
        UserAct::post(self.get(), UserAct::login);
        if (!hidden) {
            kit::Hud::shared().showSuccessWithStatus("登录成功");
            self->dismissViewControllerAnimated(true);
        }
    });
}
