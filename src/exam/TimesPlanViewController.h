#pragma once

#include "app/PlanCalendarTarget.h"
#include "exam/TimesPlanModel.h"

#include "kit/Controls.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The exam plan calendar (scene "TimesPlanViewController" of storyboard "Main"): this year's month plans of
// the application server's "plans", each row unfolding to its day entries, under a line with the next exam
// month and the days left until it. Every appearance asks again; its "+" opens the add-plan screen.
class TimesPlanViewController : public kit::ViewController,
                                public kit::TableViewDataSource,
                                public kit::TableViewDelegate,
                                public PlanCalendarTarget {
public:
    ~TimesPlanViewController() override;

    std::vector<std::shared_ptr<TimesPlanModel>> _tpArray;
    std::optional<std::string> currentM;
    std::optional<std::string> remainingDays;
    std::weak_ptr<kit::Label> textLable;
    std::weak_ptr<kit::TableView> tableview;

    void setCurrentM(const std::optional<std::string>& month) override { currentM = month; }
    void setRemainingDays(const std::string& days) override { remainingDays = days; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void setupTextLable();
    void setupTableview();
    // The pull's action: asks for the plans.
    void requsetData();
    // The reply body, on the main thread.
    void myloadData(const std::string& body);
    void refreshUI();
    void addRightBtn();
    void addTask();

    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;

    void connect(kit::Connections& c) override;

private:
    void endRefreshing();
};
