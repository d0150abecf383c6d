#pragma once

#include "kit/ViewController.h"

// The tab bar at the root of the drawer's centre: tab 0 the home menu, tab 1 the order form. While it shows,
// the drawer opens by gesture and the outer navigation bar is hidden.
class TabBarViewController : public kit::TabBarController {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void configureTabbar();
    void leftDrawerButtonPress();
    void connect(kit::Connections& c) override;
};
