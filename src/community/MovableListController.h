#pragma once

#include "ui/FJSlidingController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The activity list "精彩活动" (the scene "ActivityList" of storyboard "Activity"): two pages of the paged
// container, system activities ("系统") and personal ones ("个人"), and a "+" button that opens the form for
// publishing an activity.
class MovableListController : public FJSlidingController,
                              public FJSlidingControllerDataSource,
                              public FJSlidingControllerDelegate {
public:
    std::vector<std::string> titles;
    std::vector<std::shared_ptr<kit::ViewController>> controllers;

    void viewDidLoad() override;
    // The "+" button.
    void myAction();

    int numberOfPageInFJSlidingController(FJSlidingController&) override;
    std::shared_ptr<kit::ViewController> controllerAtIndex(FJSlidingController&, int index) override;
    std::optional<std::string> titleAtIndex(FJSlidingController&, int index) override;
    std::optional<kit::Color> titleNomalColorInFJSlidingController(FJSlidingController&) override;
    std::optional<kit::Color> titleSelectedColorInFJSlidingController(FJSlidingController&) override;
    std::optional<kit::Color> lineColorInFJSlidingController(FJSlidingController&) override;
    std::optional<double> titleFontInFJSlidingController(FJSlidingController&) override;

    // The strip's tap is the container's own; the delegate's answers to a selection do nothing here.
    using FJSlidingController::selectedIndex;
};
