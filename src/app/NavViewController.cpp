/*
 * Styles the outer navigation bar once loaded: black bar style, a bar tint of RGB 36, 166, 253 and
 * a white item tint.
 */
#include "app/NavViewController.h"

NavViewController::NavViewController(std::shared_ptr<kit::ViewController> root)
    : kit::NavigationController(std::move(root)) {}

void NavViewController::viewDidLoad() {
    kit::NavigationController::viewDidLoad();
    auto& bar = navigationBar();
    bar.barStyle = kit::BarStyle::Black;
    bar.barTintColor = kit::Color::rgb(36, 166, 253);
    bar.tintColor = kit::Color::whiteColor();
}
