#pragma once

#include "exam/SeatModel.h"

#include "kit/TableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserModel;

// The candidate's exam seats: the scene "SeatList" of storyboard "Activity". Each visit asks the exam office
// once for the signed-in candidate's seats and shows one SeatCell per seat, in the order of the reply.
class MySeatListController : public kit::TableViewController {
public:
    MySeatListController();

    std::shared_ptr<UserModel> user;
    std::vector<std::shared_ptr<SeatModel>> seatArray;
    std::weak_ptr<kit::TableView> tableview;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    void getUserInfo();
    void setupTableview();
    void requsetData();
    // The reply body, on the main thread.
    void loadData5(const std::string& body);
    void refreshUI();

    int numberOfSectionsInTableView(kit::TableView&) override;
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override;
    std::optional<double> heightForFooterInSection(kit::TableView&, int) override;
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath) override {}

    void connect(kit::Connections& c) override;

private:
    kit::TableView* table();
};
