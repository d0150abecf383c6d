#pragma once

#include "community/ActivityModel.h"

#include "kit/TableView.h"

#include <memory>
#include <string>
#include <vector>

class MovableListController;

// One page of the activity list (the scene "ActCell" of storyboard "Activity"): the activities of one kind,
// system (t = 0) or personal (t = 1), requested when the page is first shown and again on every pull. A row
// opens the activity's detail page; its join button opens the join form for that activity. Both are pushed on
// the navigation controller of the list screen that holds the page.
class ActivityViewController : public kit::ViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate {
public:
    std::vector<std::shared_ptr<ActivityModel>> actArray;
    long currentPage = 1;
    std::shared_ptr<kit::TableView> tableView;
    // The list screen holding this page; its navigation controller receives the pushed screens.
    std::weak_ptr<MovableListController> parentController;
    int t = 0;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void setupRefresh();
    void loadNewData();
    void requestData();
    // The reply body, on the main thread.
    void ActLoadData(const std::string& body);
    void refleshUI();
    // The join button of a row: the touch's place in the table names the row.
    void JoinActBtnClicked(kit::View& sender, const kit::Touch& touch);

    int numberOfSectionsInTableView(kit::TableView&) override { return 1; }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath) override;
    void willDisplayCell(kit::TableView&, kit::TableViewCell&, kit::IndexPath) override;
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath) override;

    void connect(kit::Connections& c) override;

private:
    bool headerIsRefreshing() const;
    void endHeaderRefreshing();
    kit::NavigationController* pushingNavigation() const;
};
