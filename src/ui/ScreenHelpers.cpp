#include "ui/ScreenHelpers.h"

#include <cstdio>

#include "core/Config.h"
#include "foundation/Console.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "net/ActivityIndicator.h"

namespace ui {

// The message is taken, not copied: a server's message may be long.
void showNotice(std::optional<std::string> message, const std::string& button) {
    kit::AlertView::make(std::nullopt, std::move(message), {}, button)->show();
}

void showTitledNotice(const std::string& title, std::optional<std::string> message, const std::string& button) {
    kit::AlertView::make(title, std::move(message), {}, button)->show();
}

void setNetworkActivity(bool visible) { net::ActivityIndicator::shared().setVisible(visible); }

std::string fieldText(const foundation::Json* object, std::string_view key) {
    return foundation::textForm(foundation::find(object, key)).value_or("");
}

std::string fieldText(const foundation::Json& object, std::string_view key) { return fieldText(&object, key); }

bool offerNewerVersion(const foundation::Json* init, std::weak_ptr<kit::AlertViewDelegate> delegate) {
    const float version = foundation::floatValue(foundation::find(init, "vc"));
    char line[64];
    std::snprintf(line, sizeof line, "%f", static_cast<double>(version));
    foundation::Console::log(line);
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
