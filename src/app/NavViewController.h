#pragma once

#include "kit/ViewController.h"

// The outer navigation controller at the root of the window, in the application's blue.
class NavViewController : public kit::NavigationController {
public:
    NavViewController() = default;
    explicit NavViewController(std::shared_ptr<kit::ViewController> root);
    void viewDidLoad() override;
};
