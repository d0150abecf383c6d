/*
 * Shows a single seat in eight labels. On load it reads the stored user and sends a GET with uk
 * and uid. A body reaches loadData4 on the main queue, and a failure shows a network notice.
 * loadData4 fills the labels from the reply's top level when the status is one and data is
 * present. For a numeric status of -1, -2 or -3 it shows the matching notice and pops the screen.
 */
#include "exam/MySeatListViewController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "ui/ScreenHelpers.h"
#include "foundation/RunLoop.h"
#include "foundation/Values.h"
#include "kit/Application.h"
#include "kit/Storyboard.h"

namespace {

// What the exam office's negative statuses mean; each one ends the visit.
struct StatusNotice {
    int status;
    const char* message;
};
// Matched by exact numeric value; any status not listed leaves the screen as it is.
constexpr StatusNotice kStatusNotices[] = {
    {-1, "该用户不存在"},
    {-2, "当前还没有座位号"},
    {-3, "非常请求或其他错误"},
};

} // namespace

void MySeatListViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // The user must be read first, because requsetData takes uk and uid from it.
    getUserInfo();
    requsetData();
}

void MySeatListViewController::getUserInfo() { user = UserModel::load(); }

void MySeatListViewController::requsetData() {
    ui::setNetworkActivity(true);
    foundation::Json params = foundation::Json::object();
    if (user && user->uk) params["uk"] = *user->uk;
    if (user && user->email) params["uid"] = *user->email;
    const std::string url = Config::shared().examBase() + "kvt/appAction_querySeat.action?";
    auto self = this->self<MySeatListViewController>();
    HttpHelper::get(url, params,
                    [self](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        if (body && !error) {
                            // sync keeps body valid for loadData4; the return skips the failure
                            // notice below.
                            foundation::MainQueue::sync([&] { self->loadData4(*body); });
                            return;
                        }
                        // A failed request would otherwise leave the labels empty without a word.
                        foundation::MainQueue::async([] {
                            ui::setNetworkActivity(false);
                            ui::showNotice("网络错误");
                        });
                    });
}

void MySeatListViewController::loadData4(const std::string& body) {
    auto reply = ReplyEnvelope::parseObject(body);
    // Switched off before any check, so every path through this method ends with the indicator
    // off.
    ui::setNetworkActivity(false);
    if (!reply) return;
    if (ReplyEnvelope::statusIntegerValueIsOne(*reply)) {
        // Even with status one, a missing data key leaves every label untouched.
        if (!ReplyEnvelope::data(*reply)) return;
        // The seat's fields stand beside "status" in this reply form, not inside "data".
        auto show = [&](const std::weak_ptr<kit::Label>& outlet, const char* key) {
            // Labels no longer in the view are skipped; fieldText reads each key from the reply's
            // top level.
            if (auto label = outlet.lock()) label->text = ui::fieldText(*reply, key);
        };
        show(uidLabel, "uid");
        show(kcdmLabel, "kcdm");
        show(kcmcLabel, "kcmc");
        show(kcdzLabel, "kcdz");
        show(zkzhLabel, "zkzh");
        show(zwhLabel, "zwh");
        show(unameLabel, "uname");
        show(kstimeLabel, "kstime");
        return;
    }
    // Only a number is compared; a status sent as text other than "1" means nothing here.
    const foundation::Json* status = foundation::find(*reply, "status");
    if (!foundation::isNumber(status)) return;
    for (const auto& notice : kStatusNotices) {
        // Compared as a double, so a status sent as -2 or -2.0 matches the same entry.
        if (foundation::doubleValue(status) != notice.status) continue;
        auto weak = weakSelf<MySeatListViewController>();
        const std::string message = notice.message;
        // Deferred to the main queue with a weak reference, so a screen already gone is not
        // popped.
        foundation::MainQueue::async([weak, message] {
            ui::showNotice(message);
            auto self = weak.lock();
            if (!self) return;
            // Without a navigation controller, the notice still shows but the screen stays.
            if (auto* navigation = self->navigationController()) navigation->popViewControllerAnimated(true);
        });
        return;
    }
}

void MySeatListViewController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    c.outlet("uidLabel", uidLabel);
    c.outlet("kcdmLabel", kcdmLabel);
    c.outlet("kcmcLabel", kcmcLabel);
    c.outlet("kcdzLabel", kcdzLabel);
    c.outlet("zwhLabel", zwhLabel);
    c.outlet("zkzhLabel", zkzhLabel);
    c.outlet("unameLabel", unameLabel);
    c.outlet("kstimeLabel", kstimeLabel);
}
