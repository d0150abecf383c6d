#include "ui/ScreenHelpers.h"

#include "kit/Alerts.h"
#include "net/ActivityIndicator.h"

namespace ui {

void showNotice(const std::optional<std::string>& message, const std::string& button) {
    kit::AlertView::make(std::nullopt, message, {}, button)->show();
}

void showTitledNotice(const std::string& title, const std::optional<std::string>& message, const std::string& button) {
    kit::AlertView::make(title, message, {}, button)->show();
}

void setNetworkActivity(bool visible) { net::ActivityIndicator::shared().setVisible(visible); }

std::string fieldText(const foundation::Json* object, std::string_view key) {
    return foundation::textForm(foundation::find(object, key)).value_or("");
}

std::string fieldText(const foundation::Json& object, std::string_view key) { return fieldText(&object, key); }

}  // namespace ui
