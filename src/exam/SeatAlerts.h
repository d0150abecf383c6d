#pragma once

#include <optional>
#include <string>

// The seat screens' one kind of message: an untitled alert with the single button "确定" and no delegate.
// Main thread only.
void showSeatNotice(const std::optional<std::string>& message);
