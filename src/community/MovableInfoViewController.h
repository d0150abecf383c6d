#pragma once

#include "community/ActivityModel.h"

#include "kit/ViewController.h"

#include <memory>

// The detail page of one activity (the scene "ActDetailes" of storyboard "Activity"), pushed by the activity
// page with the row's record. It sends no request of its own except for the activity's picture.
class MovableInfoViewController : public kit::ViewController {
public:
    std::shared_ptr<ActivityModel> actModel;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
};
