/*
 * Collects a name, a mobile number and a remark from the table's text fields and sends them as a
 * GET to the server's join endpoint, with the stored user's account and the activity id when
 * present. viewDidLoad loads the stored user and installs the "提交" button, whose tap runs
 * RightButton. RightButton checks the fields and the network, then hands over to requestWithRname,
 * which sets m_sending until answered runs on the main queue. answered clears the flag, shows the
 * outcome and closes the form when the server accepted it or refused it with a message.
 */
#include "community/JoinActViewController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "foundation/RunLoop.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"

JoinActViewController::JoinActViewController() : kit::TableViewController(kit::TableStyle::Grouped) {}

void JoinActViewController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    setTitle("参与活动");
    getUserInfo();
    // The button's closure holds the form weakly, so the bar item does not keep the form alive,
    // and a tap after the form is gone does nothing.
    std::weak_ptr<JoinActViewController> weak = weakSelf<JoinActViewController>();
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::titled("提交", kit::BarButtonStyle::Done, [weak] {
        if (auto form = weak.lock()) form->RightButton();
    }));
}

void JoinActViewController::getUserInfo() {
    user = UserModel::load();
}

void JoinActViewController::RightButton() {
    // One sign-up at a time: a second tap while the first is on its way would sign up twice.
    if (m_sending) return;
    // An unconnected field reads as empty text: for the name and the number that stops the send at
    // the checks below, while an empty remark is sent as it is.
    const std::string rname = rnField ? rnField->text() : "";
    const std::string phone = phoneField ? phoneField->text() : "";
    const std::string remark = remarkField ? remarkField->text() : "";
    // The checks run in the order name, number, network, and only the first one that fails shows
    // its notice.
    if (rname.empty()) {
        ui::showNotice("请输入您的姓名");
        return;
    }
    if (phone.empty()) {
        ui::showNotice("请输入您的手机号码");
        return;
    }
    if (!HttpHelper::NetWorkIsOK()) {
        ui::showNotice("请检查网络");
        return;
    }
    requestWithRname(rname, phone, remark);
}

void JoinActViewController::requestWithRname(const std::string& rname, const std::string& phone,
                                             const std::string& remark) {
    ui::setNetworkActivity(true);
    m_sending = true;
    // The request helper escapes every key and value, so the texts go in as typed.
    foundation::Json params = foundation::Json::object();
    // With no stored email or no activity id, "uid" or "id" is left out of the request rather than
    // sent empty.
    if (user && user->email) params["uid"] = *user->email;
    if (actId) params["id"] = *actId;
    params["rn"] = rname;
    params["phone"] = phone;
    params["remark"] = remark;
    const std::string url = Config::shared().appBase() + "api/" + "app2/joinact?";
    // The callback holds the form strongly, so the form lives until its answer is handled.
    auto self = this->self<JoinActViewController>();
    HttpHelper::get(url, params,
                    [self](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        // A missing body counts as a failure just like a transport error, so
                        // answered only reads a body that is present.
                        const bool failed = error.has_value() || !body;
                        // The answer is handed to the main queue because answered changes
                        // m_sending and the screen.
                        foundation::MainQueue::async([self, body, failed] { self->answered(body, failed); });
                        ui::setNetworkActivity(false);
                    });
}

void JoinActViewController::answered(const std::optional<std::string>& body, bool transportFailed) {
    m_sending = false;
    if (transportFailed) {
        // The form stays open with what was typed, ready to be sent again.
        ui::showNotice("网络错误");
        return;
    }
    // Status 1 shows success and closes the form. A refusal with "msg" shows the message and also
    // closes it. A body that does not parse, or a refusal without "msg", leaves the form open and
    // silent.
    const auto reply = ReplyEnvelope::parseObject(*body);
    if (reply && ReplyEnvelope::statusEqualsNumberOne(*reply)) {
        ui::showNotice("提交成功");
    } else if (auto message = reply ? ReplyEnvelope::msg(*reply) : std::nullopt) {
        ui::showNotice(message);
    } else {
        return;
    }
    // The form is popped only when it is on top, so a screen pushed over it meanwhile is not
    // popped instead.
    if (auto* navigation = navigationController()) {
        if (navigation->topViewController() == this) navigation->popViewControllerAnimated(true);
    }
}

void JoinActViewController::connect(kit::Connections& c) {
    kit::TableViewController::connect(c);
    c.outlet("rnField", rnField);
    c.outlet("phoneField", phoneField);
    c.outlet("remarkField", remarkField);
}
