#pragma once

#include "ui/FJSlidingController.h"

#include <memory>
#include <string>
#include <vector>

class SubNewsInfoViewController;

// The news tabs: a paged container of four categories, each page a SubNewsInfoViewController from storyboard
// "Body". It is the third tab of the tab bar.
class NewsInfoViewController : public FJSlidingController,
                               public FJSlidingControllerDataSource,
                               public FJSlidingControllerDelegate {
public:
    std::vector<std::string> titles;
    std::vector<std::shared_ptr<SubNewsInfoViewController>> controllers;

    void viewDidLoad() override;

    int numberOfPageInFJSlidingController(FJSlidingController&) override;
    std::shared_ptr<kit::ViewController> controllerAtIndex(FJSlidingController&, int index) override;
    std::optional<std::string> titleAtIndex(FJSlidingController&, int index) override;
    std::optional<kit::Color> titleNomalColorInFJSlidingController(FJSlidingController&) override;
    std::optional<kit::Color> titleSelectedColorInFJSlidingController(FJSlidingController&) override;
    std::optional<kit::Color> lineColorInFJSlidingController(FJSlidingController&) override;
    std::optional<double> titleFontInFJSlidingController(FJSlidingController&) override;
    void selectedIndex(FJSlidingController&, int index) override;
    using FJSlidingController::selectedIndex;
};
