/*
 * Declares the settings screen as the data source and delegate of its own table, with one section
 * whose row count and titles come from Array1.
 */
#pragma once

#include "kit/TableView.h"
#include "kit/ViewController.h"

#include <memory>
#include <string>
#include <vector>

// The settings menu of the signed-in user: password change, binding information and a message switch that
// changes nothing yet.
class SettingViewController : public kit::ViewController,
                              public kit::TableViewDataSource,
                              public kit::TableViewDelegate {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() const override { return false; }

    int numberOfSectionsInTableView(kit::TableView&) override { return 1; }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    void updateSwitchAtIndexPath(kit::Switch& sender);

    std::shared_ptr<kit::TableView> DataTable;
    // The order is the routing: index 0 opens password change, 1 the binding screen and 2 gets the
    // switch, so reordering changes what each row does.
    const std::vector<std::string> Array1{"密码修改", "绑定信息", "消息设置"};
};
