#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/HttpHelper.h"
#include "foundation/Values.h"

namespace kit {
class AlertViewDelegate;
}
namespace net {
class Cancellation;
}

// Small pieces every screen uses the same way. Screens call these instead of keeping private copies.
namespace ui {

// An untitled alert with one button ("确定" unless the screen says otherwise) and no delegate.
// Main thread only.
void showNotice(std::optional<std::string> message, const std::string& button = "确定");
// The same alert with a title ("提示", "警告").
void showTitledNotice(const std::string& title, std::optional<std::string> message, const std::string& button = "确定");

// Request-helper callers switch the network activity indicator on before sending and off once the reply has
// been handled. Safe from any thread.
void setNetworkActivity(bool visible);

// The text of a reply field for a label: the field's text form, or the empty text when it is absent, null or
// not a text or number.
std::string fieldText(const foundation::Json* object, std::string_view key);
std::string fieldText(const foundation::Json& object, std::string_view key);

// The version check shared by the account menu and the order form: the init document's newest version ("vc")
// is written to the console and, when it is newer than this build, the alert "发现新版本" offers "更新" to the
// given delegate. True when the alert shows.
bool offerNewerVersion(const foundation::Json* init, std::weak_ptr<kit::AlertViewDelegate> delegate);

// "更新" on that alert: the store page, written to the console as every address handed to another application.
void openStorePage();

// A screen that numbers its requests (in `counter`) applies only the reply of its newest one: the returned
// function gives the screen while it still exists and no newer request has been numbered, else nothing.
template <class Screen>
auto whileNewest(std::weak_ptr<Screen> weak, unsigned Screen::*counter, unsigned number) {
    return [weak = std::move(weak), counter, number]() -> std::shared_ptr<Screen> {
        auto screen = weak.lock();
        return screen && (*screen).*counter == number ? screen : nullptr;
    };
}

// The finish of a request whose reply a screen applies only while isNewest holds (see whileNewest): a body goes
// to load on the main thread, which the helper's worker waits for; a transport error shows the notice "提示"
// "网络错误" and a reply without a body "请检查网络", each with the HUD dismissed; the network activity
// indicator goes off afterwards.
HttpHelper::FinishBlock finishOfNewest(std::function<bool()> isNewest, std::function<void(const std::string&)> load);

// A search that a newer text supersedes is called off: its transfer ends and its completion runs nothing, so
// a search bar has at most one request out. Calls off the request held in `current` (if any) and puts there,
// and gives, the handle for the next one.
std::shared_ptr<net::Cancellation> supersedeSearch(std::shared_ptr<net::Cancellation>& current);

}  // namespace ui
