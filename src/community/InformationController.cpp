/*
 * Runs a feedback form with name, phone number and message fields inside a grouped table.
 * viewDidLoad puts a submit button in the navigation bar and makes this controller the delegate of
 * the three fields; the phone field's delegate call keeps its input to digits and at most 11
 * characters. Submitting checks the fields in turn, then infoSeverWithUid sends them as one GET
 * request and pops the form on an accepted reply. m_sending stays true from the send until the
 * reply has been handled on the main queue, which blocks a second submission.
 */
#include "community/InformationController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "foundation/RunLoop.h"
#include "foundation/Text.h"
#include "kit/Alerts.h"
#include "kit/Storyboard.h"
#include "ui/InputPatterns.h"
#include "ui/ScreenHelpers.h"

namespace {

// An alert with the given title and message and a single confirm button.
void titledNotice(const std::string& title, const std::string& message) {
    kit::AlertView::make(title, message, {}, "确定")->show();
}

} // namespace

InformationController::InformationController() : kit::TableViewController(kit::TableStyle::Grouped) {}

InformationController::~InformationController() = default;

void InformationController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    auto weak = weakSelf<InformationController>();
    // The button holds the form weakly, so a tap after the form is gone does nothing.
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::titled("提交", kit::BarButtonStyle::Done, [weak] {
        if (auto form = weak.lock()) form->clickRightButton();
    }));
    getUserInfo();
    TextFieldConfig();
}

void InformationController::viewWillAppear(bool animated) {
    kit::TableViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
}

void InformationController::getUserInfo() { user = UserModel::load(); }

void InformationController::TextFieldConfig() {
    if (auto field = rnField.lock()) {
        field->delegate = this;
        // clearsOnBeginEditing is off, so tapping back into a field keeps what was typed.
        field->clearsOnBeginEditing = false;
    }
    if (auto field = phoneField.lock()) {
        field->delegate = this;
        // A number pad keyboard; pasted text still goes through the digit check in
        // shouldChangeCharactersInRange.
        field->keyboardType = kit::KeyboardNumberPad;
        field->clearsOnBeginEditing = false;
    }
    if (auto text = contentField.lock()) text->delegate = this;
}

bool InformationController::isMobileNumber(const std::string& text) {
    return account::isMobileNumber(text);
}

bool InformationController::shouldChangeCharactersInRange(kit::TextField& field, kit::Range range,
                                                         const std::string& text) {
    auto phone = phoneField.lock();
    // Only the phone field is restricted; the name field accepts any change.
    if (!phone || &field != phone.get()) return true;
    // Digits are checked first: cutting a long paste to its first 11 characters must not carry letters or
    // blanks into the number.
    if (!foundation::consistsOf(text, "0123456789\n")) {
        titledNotice("提示", "请输入数字");
        return false;
    }
    // The field's text as it would be after the change, counted in UTF-16 units like the range.
    // Example: 10 digits held and 5 pasted gives 15, so the field is set to the first 11 and the
    // change is refused.
    const std::string after = foundation::utf16Replace(field.text(), range.location, range.length, text);
    if (foundation::utf16Length(after) >= 12) {
        field.setText(foundation::utf16Prefix(after, 11));
        titledNotice("超过最大字数", "请输入正确的手机号码");
        return false;
    }
    return true;
}

void InformationController::clickRightButton() {
    // A second tap while the first feedback is on its way would send it twice.
    if (m_sending) return;
    const auto rn = rnField.lock();
    const auto phone = phoneField.lock();
    const auto content = contentField.lock();
    const std::string name = rn ? rn->text() : "";
    const std::string number = phone ? phone->text() : "";
    const std::string text = content ? content->text() : "";
    // Nothing is trimmed: a name of one blank is a name.
    if (name.empty()) return ui::showNotice("请输入您的姓名");
    // The order of checks decides the notice: a number that fails isMobileNumber is reported
    // before an empty message is.
    if (!number.empty() && !isMobileNumber(number)) return ui::showNotice("请输入正确的手机号码");
    if (number.empty()) return ui::showNotice("请输入您的手机号码");
    if (text.empty()) return ui::showNotice("请输入您要提交的意见和建议");
    // The network is checked last, after every field has passed.
    if (!HttpHelper::NetWorkIsOK()) return ui::showNotice("请检查网络");
    infoSeverWithUid(user && user->email ? *user->email : "", name, number, text);
}

// The first argument is not read: uid is taken from user again and left out when the user has no
// email.
void InformationController::infoSeverWithUid(const std::string&, const std::string& rname, const std::string& phone,
                                             const std::string& content) {
    // Set before the request and cleared only in the final main-queue block of the reply handler.
    m_sending = true;
    ui::setNetworkActivity(true);
    // The helper escapes every value, so "&" or "=" in a name or text stays inside its own parameter.
    foundation::Json params = foundation::Json::object();
    if (user && user->email) params["uid"] = *user->email;
    params["rn"] = rname;
    params["phone"] = phone;
    params["content"] = content;
    const std::string url = Config::shared().appBase() + "api/" + "app2/addfb?";
    auto weak = weakSelf<InformationController>();
    HttpHelper::get(url, params,
                    [weak](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        if (error) {
                            foundation::Console::log("addfb: " + error->message);
                            // The form stays open with its input, so the candidate can send it again.
                            foundation::MainQueue::async([] { ui::showNotice("网络错误"); });
                        } else if (body) {
                            const auto reply = ReplyEnvelope::parseObject(*body);
                            // Logs the parsed reply when the body is a JSON object, otherwise the
                            // raw body.
                            foundation::Console::log(reply ? reply->dump() : *body);
                            // Success takes the status as either the text one or the number one.
                            if (reply && ReplyEnvelope::statusIsTextOneOrNumberOne(*reply)) {
                                foundation::MainQueue::async([weak] {
                                    ui::showNotice("提交成功");
                                    auto form = weak.lock();
                                    // The form pops only if it still exists and sits in a
                                    // navigation stack.
                                    if (auto* navigation = form ? form->navigationController() : nullptr)
                                        navigation->popViewControllerAnimated(true);
                                });
                            } else if (auto message = reply ? ReplyEnvelope::msg(*reply) : std::nullopt) {
                                // A refused reply shows the server's message; one without a
                                // message, or a body that is no object, shows nothing.
                                foundation::MainQueue::async([message] { ui::showNotice(message); });
                            }
                        }
                        // Runs after every outcome, an absent body included, so the indicator goes
                        // off and the form can be submitted again.
                        foundation::MainQueue::async([weak] {
                            ui::setNetworkActivity(false);
                            if (auto form = weak.lock()) form->m_sending = false;
                        });
                    });
}

void InformationController::connect(kit::Connections& c) {
    kit::TableViewController::connect(c);
    // Binds the three weak field outlets, which every use above locks and checks.
    c.outlet("rnField", rnField);
    c.outlet("phoneField", phoneField);
    c.outlet("contentField", contentField);
}
