#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/ViewController.h"

namespace support {

// Where screen tests show their screens: a plain root screen titled "首页" in a navigation controller that
// is the key window's root, as the home menu has it. Screens under test are pushed on `navigation`.
struct ScreenStage {
    void showStage() {
        root = std::make_shared<kit::ViewController>();
        root->setTitle("首页");
        navigation = std::make_shared<kit::NavigationController>(root);
        window = std::make_shared<kit::Window>(kit::Application::shared().mainScreenBounds());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }

    void closeStage() {
        window.reset();
        navigation.reset();
        root.reset();
    }

    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

// An alert as the person saw it: its title, its message and, where a fixture records them, its buttons.
struct Shown {
    std::optional<std::string> title;
    std::optional<std::string> message;
    std::vector<std::string> buttons = {};
    bool operator==(const Shown&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) {
    os << "[" << s.title.value_or("(untitled)") << " / " << s.message.value_or("(no message)");
    if (!s.buttons.empty()) {
        os << " /";
        for (const auto& b : s.buttons)
            os << " " << b;
    }
    return os << "]";
}

// The front alert's message when an untitled alert with the one button "确定" shows; otherwise a
// description of what shows instead.
inline std::optional<std::string> untitledNotice() {
    auto front = kit::modals::front();
    if (!front) return std::nullopt;
    if (front->title || front->buttonTitles() != std::vector<std::string>{"确定"})
        return "unexpected alert " + front->title.value_or("(untitled)");
    return front->message.value_or("(no message)");
}

inline bool networkIndicatorOn() { return kit::Application::shared().isNetworkActivityIndicatorVisible(); }

}  // namespace support
