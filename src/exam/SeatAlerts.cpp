/*
 * Shows a seat notice with the given message, untitled, with one "确定" button.
 */
#include "exam/SeatAlerts.h"

#include "kit/Alerts.h"

void showSeatNotice(const std::optional<std::string>& message) {
    kit::AlertView::make(std::nullopt, message, {}, "确定")->show();
}
