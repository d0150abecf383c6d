/*
 * Runs the sign-up form whose fields and buttons come from storyboard outlets. The checkbox flips
 * the register button's enabled state. regist checks the fields in order and then calls
 * requestSeverWithUid. The request sends the e-mail, the MD5 of the password and the optional
 * mobile number; the answer is handled on the main queue. The mobile field accepts only digits,
 * and no field accepts space input.
 */
#include "account/RegisterViewController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/MyMD5.h"
#include "core/ReplyEnvelope.h"
#include "foundation/RunLoop.h"
#include "foundation/Text.h"
#include "kit/Alerts.h"
#include "kit/Storyboard.h"
#include "ui/InputPatterns.h"
#include "ui/ScreenHelpers.h"

namespace {

// A field whose outlet is gone reads as empty, which the first check reports.
std::string textOf(const std::weak_ptr<kit::TextField>& field) {
    auto f = field.lock();
    return f ? f->text() : std::string();
}

}  // namespace

void RegisterViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle("注册");
    TextFieldConfig();
    // The register button is wired in code rather than through connect, so it needs its outlet
    // loaded by viewDidLoad.
    if (auto button = registerBtn.lock())
        button->addTarget(kit::ControlEvent::TouchUpInside, [this] { regist(); });
}

void RegisterViewController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    c.outlet("uidTextField", uidTextField);
    c.outlet("passwordTextField", passwordTextField);
    c.outlet("password2TextField", password2TextField);
    c.outlet("mobphoneTextField", mobphoneTextField);
    c.outlet("checkbox_btn", checkbox_btn);
    c.outlet("registerBtn", registerBtn);
    c.action("clickCheckbox", [this] { clickCheckbox(); });
}

void RegisterViewController::TextFieldConfig() {
    // Every field gets this screen as its delegate, so the character filter and return handling
    // apply to all four.
    for (const auto* weak : {&uidTextField, &passwordTextField, &password2TextField, &mobphoneTextField}) {
        if (auto field = weak->lock()) {
            field->delegate = this;
            field->clearsOnBeginEditing = false;
        }
    }
    if (auto uid = uidTextField.lock())
        uid->keyboardType = kit::KeyboardEmail;
    if (auto mobile = mobphoneTextField.lock())
        mobile->keyboardType = kit::KeyboardNumberPad;
}

void RegisterViewController::touchesBegan() {
    for (const auto* weak : {&uidTextField, &passwordTextField, &password2TextField, &mobphoneTextField})
        if (auto field = weak->lock())
            field->resignFirstResponder();
}

void RegisterViewController::clickCheckbox() {
    if (auto box = checkbox_btn.lock())
        box->setSelected(!box->selected);
    setRetBtnWithEnable();
}

// This flips the button's current state rather than reading the checkbox. It turns blue (36, 166,
// 253) when enabled and gray when disabled, animated over 0.5 seconds.
void RegisterViewController::setRetBtnWithEnable() {
    auto button = registerBtn.lock();
    if (!button)
        return;
    kit::animate(0.5, [button] {
        const bool enabled = !button->enabled;
        button->setEnabled(enabled);
        button->backgroundColor = enabled ? kit::Color::rgb(36, 166, 253) : kit::Color::grayColor();
    });
}

void RegisterViewController::alertMsg(const std::optional<std::string>& message) {
    ui::showNotice(message, "好的");
}

void RegisterViewController::regist() {
    const std::string uid = textOf(uidTextField);
    const std::string password = textOf(passwordTextField);
    const std::string password2 = textOf(password2TextField);
    const std::string mobphone = textOf(mobphoneTextField);
    // The first failing check wins. The mobile number is optional: an empty one passes, and only a
    // non-empty one must be a valid number.
    const char* problem = nullptr;
    if (uid.empty())
        problem = "请输入的邮箱";
    else if (!account::isEmail(uid))
        problem = "您输入的邮箱有误";
    else if (password.empty())
        problem = "请输入密码";
    else if (password2.empty())
        problem = "请确认密码";
    else if (password != password2)
        problem = "密码不一致";
    else if (!mobphone.empty() && !account::isMobileNumber(mobphone))
        problem = "您输入的手机不合法";
    else if (!HttpHelper::NetWorkIsOK())
        problem = "请检查网络";
    if (problem) {
        alertMsg(problem);
        return;
    }
    requestSeverWithUid(uid, password, mobphone);
}

void RegisterViewController::requestSeverWithUid(const std::string& uid, const std::string& password,
                                                  const std::string& mobphone) {
    ui::setNetworkActivity(true);
    nlohmann::json params = {{"uid", uid}, {"passwd", MyMD5::stringFromMD5(password)}, {"mobphone", mobphone}};
    // "pt=2&" is part of the fixed URL, ahead of the parameters the request appends.
    const std::string url = Config::shared().examBase() + "kvt/" + "appAction_register.action?" + "pt=2&";
    // The strong reference keeps the form alive until its answer has been shown.
    auto self = this->self<RegisterViewController>();
    HttpHelper::get(url, params,
                    [self](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        // An error drops the body, so a transport failure always reads as "网络异常".
                        std::optional<std::string> received = error ? std::nullopt : body;
                        foundation::MainQueue::async([self, received] {
                            if (received)
                                self->handleReply(*received);
                            else
                                self->alertMsg("网络异常");
                            ui::setNetworkActivity(false);
                        });
                    });
}

void RegisterViewController::handleReply(const std::string& body) {
    auto reply = ReplyEnvelope::parseObject(body);
    if (!reply) {
        // Not an answer of the exam office at all.
        alertMsg("网络异常");
        return;
    }
    // An accepted status shows "注册成功" and returns to the previous screen. Any other status shows
    // the office's msg, which may be absent.
    if (ReplyEnvelope::statusIsTextZeroOrNumberOne(*reply)) {
        alertMsg("注册成功");
        if (auto* nav = navigationController())
            nav->popViewControllerAnimated(true);
        return;
    }
    alertMsg(ReplyEnvelope::msg(*reply));
}

bool RegisterViewController::shouldChangeCharactersInRange(kit::TextField& field, kit::Range range,
                                                           const std::string& text) {
    // Input that isSpace matches is refused in every field.
    if (account::isSpace(text))
        return false;
    // The mobile field takes only digit input.
    if (&field == mobphoneTextField.lock().get()) {
        if (!foundation::consistsOf(text, "0123456789"))
            return false;
        // Eleven digits fill the field; nothing goes in at the twelfth place.
        if (range.location == 11)
            return false;
    }
    return true;
}

// Return only ends editing; it does not move to the next field or submit.
bool RegisterViewController::textFieldShouldReturn(kit::TextField& field) {
    field.resignFirstResponder();
    return true;
}
