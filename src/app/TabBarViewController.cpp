/*
 * Sets the tab bar's blue tint on load and manages the drawer around the tab bar's display. Each
 * time the tab bar appears, it hides the outer navigation bar, resets the left drawer to 70
 * percent of the screen width (a 375-point screen gives 262.5) and lets any gesture open the
 * drawer. When it disappears, the opening gestures are switched off. The left button toggles the
 * left drawer.
 */
#include "app/TabBarViewController.h"

#include "kit/Application.h"
#include "kit/Storyboard.h"

void TabBarViewController::viewDidLoad() {
    kit::TabBarController::viewDidLoad();
    configureTabbar();
}

void TabBarViewController::configureTabbar() { kit::TabBarController::setAppearanceTintColor(kit::Color::rgb(36, 166, 253)); }

void TabBarViewController::viewWillAppear(bool animated) {
    kit::TabBarController::viewWillAppear(animated);
    auto* drawer = drawerController();
    // Without a drawer controller, nothing is changed.
    if (!drawer)
        return;
    if (auto* outer = drawer->navigationController())
        outer->setNavigationBarHidden(true, true);
    // Screens pushed from the account menu widen the drawer; the tab bar puts it back.
    drawer->maximumLeftDrawerWidth = kit::Application::shared().mainScreenBounds().size.width * 0.7;
    drawer->openDrawerGestureModeMask = kit::OpenGestureAll;
}

void TabBarViewController::viewWillDisappear(bool animated) {
    kit::TabBarController::viewWillDisappear(animated);
    if (auto* drawer = drawerController())
        drawer->openDrawerGestureModeMask = kit::OpenGestureNone;
}

void TabBarViewController::leftDrawerButtonPress() {
    if (auto* drawer = drawerController())
        drawer->toggleDrawerSide(kit::DrawerSide::Left, true);
}

void TabBarViewController::connect(kit::Connections& c) {
    kit::TabBarController::connect(c);
    c.action("leftDrawerButtonPress:", [this] { leftDrawerButtonPress(); });
}
