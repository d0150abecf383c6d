/*
 * Edits the account's mobile and admission-ticket numbers. At load the outlets get their delegate,
 * the stored record is read into user, and its values become placeholders. Typing is held to
 * digits and to 11 or 12 UTF-16 units. Submitting checks the filled fields and the network, then
 * sends uk, uid, zkzh and mobphone by GET. The answer is handled on the main queue, where a status
 * of 1 updates the stored record, refreshes the placeholders and leaves the screen.
 */
#include "account/ZkzSettingViewController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "foundation/RunLoop.h"
#include "foundation/Text.h"
#include "foundation/Values.h"
#include "kit/Alerts.h"
#include "kit/Storyboard.h"
#include "ui/InputPatterns.h"
#include "ui/ScreenHelpers.h"

namespace {

std::string textOf(const std::weak_ptr<kit::TextField>& field) {
    auto f = field.lock();
    return f ? f->text() : std::string();
}

}  // namespace

void ZkzSettingViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    edgesForExtendedLayout = kit::RectEdgeNone;
    setTitle("绑定信息");
    TextFieldConfig();
    // The record must be loaded before showData, which reads it; with nobody stored, the
    // placeholders fall back to their prompts and the account placeholder stays blank.
    getUserInfo();
    showData();
    navigationItem().setRightBarButtonItem(
        kit::BarButtonItem::titled("提交", kit::BarButtonStyle::Done, [this] { updateDocument(); }));
}

void ZkzSettingViewController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    c.outlet("accountTextField", accountTextField);
    c.outlet("mobphoneTextField", mobphoneTextField);
    c.outlet("zkzhTextField", zkzhTextField);
    c.outlet("submitBtn", submitBtn);
}

void ZkzSettingViewController::TextFieldConfig() {
    // Only these two fields get the delegate, so the account field is never limited; an outlet not
    // yet connected is skipped without notice.
    for (const auto* weak : {&mobphoneTextField, &zkzhTextField}) {
        if (auto field = weak->lock()) {
            field->delegate = this;
            field->clearsOnBeginEditing = false;
        }
    }
}

void ZkzSettingViewController::getUserInfo() { user = UserModel::load(); }

void ZkzSettingViewController::showData() {
    // Reads one optional field of the record through a member pointer; a missing record and an
    // unset field both give an empty text.
    auto stored = [this](const std::optional<std::string> UserModel::*field) -> std::string {
        return user ? (*user.*field).value_or("") : std::string();
    };
    if (auto field = accountTextField.lock())
        field->placeholder = stored(&UserModel::email);
    if (auto field = mobphoneTextField.lock()) {
        const std::string mobphone = stored(&UserModel::mobphone);
        field->placeholder = mobphone.empty() ? "请输入您的手机号码" : mobphone;
    }
    if (auto field = zkzhTextField.lock()) {
        const std::string zkzh = stored(&UserModel::zkzh);
        field->placeholder = zkzh.empty() ? "请输入您的准考证号" : zkzh;
    }
}

bool ZkzSettingViewController::isMobileNumber(const std::string& text) { return account::isMobileNumber(text); }

// The limit depends on the field, and any other field accepts all input. Example: the mobile field
// holds 10 units and "123" is pasted. The proposed text has 13 > 11 units, so the field is set to
// its first 11 and the change itself is refused.
bool ZkzSettingViewController::shouldChangeCharactersInRange(kit::TextField& field, kit::Range range,
                                                             const std::string& text) {
    std::size_t limit = 0;
    if (&field == mobphoneTextField.lock().get())
        limit = kMobileLength;
    else if (&field == zkzhTextField.lock().get())
        limit = kTicketLength;
    else
        return true;
    const std::string proposed = foundation::utf16Replace(field.text(), range.location, range.length, text);
    // Too long comes first: a paste that overfills the field is cut to the limit, whatever it holds.
    if (foundation::utf16Length(proposed) > limit) {
        field.setText(foundation::utf16Prefix(proposed, limit));
        ui::showNotice("超过最大字数不能输入了");
        return false;
    }
    // Only the inserted text is checked, not the whole field, and a newline counts as allowed.
    if (!foundation::consistsOf(text, "0123456789\n")) {
        kit::AlertView::make("提示", "请输入数字", {}, "确定")->show();
        return false;
    }
    return true;
}

bool ZkzSettingViewController::textFieldShouldReturn(kit::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ZkzSettingViewController::updateDocument() {
    const std::string mobphone = textOf(mobphoneTextField);
    const std::string zkzh = textOf(zkzhTextField);
    const char* problem = nullptr;
    // An empty field is not checked and is sent empty, so either number may be left out; the
    // network is tested only after both numbers pass.
    if (!mobphone.empty() && !isMobileNumber(mobphone))
        problem = "您输入的手机不合法";
    else if (!zkzh.empty() && !account::isTicketNumber(zkzh))
        problem = "请输入12位数字的准考证号";
    else if (!HttpHelper::NetWorkIsOK())
        problem = "请检查网络";
    if (problem) {
        ui::showNotice(problem);
        return;
    }
    requestSeverWithUk(user ? user->uk.value_or("") : "", user ? user->email.value_or("") : "", mobphone, zkzh);
}

void ZkzSettingViewController::requestSeverWithUk(const std::string& uk, const std::string& uid,
                                                  const std::string& mobphone, const std::string& zkzh) {
    // Turned on here and turned off in the main-queue block on both outcomes.
    ui::setNetworkActivity(true);
    nlohmann::json params = {{"uk", uk}, {"uid", uid}, {"zkzh", zkzh}, {"mobphone", mobphone}};
    const std::string url = Config::shared().examBase() + "kvt/" + "appAction_updateData.action?";
    // Kept alive until the answer is handled: the record must follow the binding even if the form was left.
    auto self = this->self<ZkzSettingViewController>();
    HttpHelper::get(url, params,
                    [self, uid, mobphone, zkzh](const HttpHelper::Response&, const std::optional<std::string>& body,
                                                const std::optional<net::Error>& error) {
                        // Any transport error discards the body, so it ends in the same "网络异常"
                        // notice as no body at all.
                        std::optional<std::string> received = error ? std::nullopt : body;
                        // Screens and the stored record are touched only on the main queue; the
                        // captured copies keep the submitted values as they were when sent.
                        foundation::MainQueue::async([self, received, uid, mobphone, zkzh] {
                            if (received)
                                self->handleReply(*received, uid, mobphone, zkzh);
                            else
                                ui::showNotice("网络异常");
                            ui::setNetworkActivity(false);
                        });
                    });
}

void ZkzSettingViewController::handleReply(const std::string& body, const std::string& uid,
                                           const std::string& mobphone, const std::string& zkzh) {
    auto reply = ReplyEnvelope::parseObject(body);
    // A body that does not parse as an object is treated like a failed request.
    if (!reply) {
        ui::showNotice("网络异常");
        return;
    }
    // A status other than 1 shows the office's message and leaves the record and the screen as
    // they are, so the user can correct the input and resubmit.
    if (!ReplyEnvelope::statusEqualsNumberOne(*reply)) {
        ui::showNotice(ReplyEnvelope::msg(*reply));
        return;
    }
    // The record as stored now (a silent re-login may have rebuilt it meanwhile), and only while it is still
    // the account that was bound; only the bound fields change.
    if (auto stored = UserModel::load(); stored && stored->email.value_or("") == uid) {
        // An empty field leaves the stored number as it was.
        if (!mobphone.empty())
            stored->mobphone = mobphone;
        if (!zkzh.empty())
            stored->zkzh = zkzh;
        // Without a new key in the answer the old one stays: every later request needs one.
        const nlohmann::json* uk = foundation::find(*reply, "uk");
        if (uk && uk->is_string() && !uk->get<std::string>().empty())
            stored->uk = uk->get<std::string>();
        // The record is saved before user is replaced, so showData below shows the new numbers as
        // placeholders.
        stored->save();
        user = stored;
    }
    // The notice and the pop follow any status-1 answer, even when no matching record was stored
    // to update.
    ui::showNotice("修改成功");
    showData();
    if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
}
