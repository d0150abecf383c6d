#pragma once

#include "exam/ScoreDataModel.h"

#include "kit/TableView.h"
#include "kit/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserModel;

// The score history (scene "HistoryScore" of storyboard "Main"): the admission-ticket number bound to the
// account, then one row per score of the exam office's "queryScore". Asks on every appearance and pull.
class ScoreViewController : public kit::ViewController, public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    ~ScoreViewController() override;

    std::vector<std::shared_ptr<ScoreDataModel>> scoreArray;
    std::shared_ptr<UserModel> user;
    std::optional<std::string> uk;
    std::optional<std::string> uid;
    std::optional<std::string> zkzh;
    std::shared_ptr<kit::TableView> tableView;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Reads the stored user again, with its key, account and ticket number.
    void getUserInfo();
    void setupTableView();
    void requstData();
    // The reply body, on the main thread.
    void loadData(const std::string& body);
    void refreshUI();

    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    std::optional<double> heightForFooterInSection(kit::TableView&, int) override;

    void connect(kit::Connections& c) override;

private:
    void endRefreshing();
};
