#pragma once

#include "community/MessageCellModel.h"

#include "kit/TableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserModel;

// The signed-in user's message categories (scene "MyMessage" of storyboard "Activity", opened from the account
// menu): each category's name and preview text, with an icon chosen by the row's position. A category opens
// its messages (scene "MessageList"). The categories are asked for once, when the screen loads.
class MyMessageController : public kit::TableViewController {
public:
    MyMessageController();
    ~MyMessageController() override;

    std::shared_ptr<UserModel> _user;
    std::vector<std::shared_ptr<MessageCellModel>> _mArray;
    std::weak_ptr<kit::TableView> tableview;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void getUserInfo();
    void setupTableview();
    void refreshUI();
    void requsetData();
    // The reply body, on the main thread.
    void loadData2(const std::string& body);

    // The icon of a row: four icons for the first four rows, none after them; the category's type plays no part.
    static std::optional<std::string> iconNameForRow(int row);

    int numberOfSectionsInTableView(kit::TableView&) override;
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override;
    std::optional<double> heightForFooterInSection(kit::TableView&, int) override;
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;

    void connect(kit::Connections& c) override;

private:
    kit::TableView* table();
};
