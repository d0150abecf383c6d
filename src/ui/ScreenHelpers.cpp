/*
 * Shared helpers for alerts, the network activity indicator, reply-field text, the version offer
 * and request plumbing. finishOfNewest moves reply handling onto the main queue and checks it
 * against a screen's freshness test built with whileNewest. supersedeSearch keeps one cancellable
 * handle per search bar. Alerts are made through kit::AlertView. Only the version offer passes a
 * delegate, the one its caller gives.
 */
#include "ui/ScreenHelpers.h"

#include <cstdio>

#include "core/Config.h"
#include "foundation/Console.h"
#include "foundation/RunLoop.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Hud.h"
#include "net/ActivityIndicator.h"
#include "net/Transport.h"

namespace ui {

// The message is taken, not copied: a server's message may be long.
void showNotice(std::optional<std::string> message, const std::string& button) {
    kit::AlertView::make(std::nullopt, std::move(message), {}, button)->show();
}

void showTitledNotice(const std::string& title, std::optional<std::string> message, const std::string& button) {
    kit::AlertView::make(title, std::move(message), {}, button)->show();
}

HttpHelper::FinishBlock finishOfNewest(std::function<bool()> isNewest, std::function<void(const std::string&)> load) {
    // Both functions are moved into the returned finish, so each finish owns its own copies.
    return [isNewest = std::move(isNewest), load = std::move(load)](const HttpHelper::Response&,
                                                                    const std::optional<std::string>& body,
                                                                    const std::optional<net::Error>& error) {
        // An error takes precedence over a body: a reply with both counts as a failure and shows
        // "网络错误".
        if (body && !error) {
            // sync blocks the helper's worker until load returns, which is why the body may be
            // captured by reference here.
            foundation::MainQueue::sync([&] {
                if (isNewest()) load(*body);
            });
        } else {
            // async lets the worker go on, so isNewest is copied and the message is a fixed text
            // chosen now rather than read later.
            foundation::MainQueue::async([isNewest, message = error ? "网络错误" : "请检查网络"] {
                if (!isNewest()) return;
                kit::Hud::shared().dismiss();
                showTitledNotice("提示", message);
            });
        }
        // Runs on every reply, newest or not, so the indicator goes off even when a superseded
        // reply is dropped.
        foundation::MainQueue::async([] { setNetworkActivity(false); });
    };
}

std::shared_ptr<net::Cancellation> supersedeSearch(std::shared_ptr<net::Cancellation>& current) {
    // The old handle is called off before it is replaced; the caller's variable and the returned
    // pointer then share the new handle.
    if (current) current->cancel();
    current = std::make_shared<net::Cancellation>();
    return current;
}

void setNetworkActivity(bool visible) { net::ActivityIndicator::shared().setVisible(visible); }

std::string fieldText(const foundation::Json* object, std::string_view key) {
    return foundation::textForm(foundation::find(object, key)).value_or("");
}

std::string fieldText(const foundation::Json& object, std::string_view key) { return fieldText(&object, key); }

bool offerNewerVersion(const foundation::Json* init, std::weak_ptr<kit::AlertViewDelegate> delegate) {
    const float version = foundation::floatValue(foundation::find(init, "vc"));
    char line[64];
    // "%f" prints six decimals, so a "vc" of 13 is logged as 13.000000.
    std::snprintf(line, sizeof line, "%f", static_cast<double>(version));
    foundation::Console::log(line);
    // A version equal to the built-in one shows no alert and returns false.
    if (version <= Config::shared().builtInVersion()) return false;
    kit::AlertView::make("发现新版本", "有新的版本更新，是否前往更新？", std::move(delegate), "关闭",
                         {std::optional<std::string>("更新")})
        ->show();
    return true;
}

void openStorePage() {
    const std::string store = Config::shared().storeUrl();
    foundation::Console::log("openURL " + store);
    kit::Application::shared().openURL(store);
}

}  // namespace ui
