#pragma once

#include "community/MessageCellModel.h"

#include "kit/Hud.h"
#include "kit/TableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserModel;

// The messages of one category (scene "MessageList" of storyboard "Activity"), each with its heading, text and
// time. The category screen sets the title and the category's type before pushing it; the messages are asked
// for once, when the screen loads, under a spinner of its own.
class MessageViewController : public kit::TableViewController {
public:
    MessageViewController();
    ~MessageViewController() override;

    std::shared_ptr<UserModel> user;
    std::shared_ptr<kit::Hud> hud;
    std::vector<std::shared_ptr<MessageCellModel>> _mArray;
    std::weak_ptr<kit::TableView> tableview;
    // The chosen category's type; absent leaves "type" out of the request.
    std::optional<std::string> type;

    void viewDidLoad() override;

    void getUserInfo();
    void setupTableview();
    void refreshUI();
    void requsetData();
    // The messages of a successful reply's "data", on the main thread.
    void appendMessages(const std::vector<std::shared_ptr<MessageCellModel>>& messages);

    int numberOfSectionsInTableView(kit::TableView&) override;
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    std::optional<double> heightForFooterInSection(kit::TableView&, int) override;
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;

    void connect(kit::Connections& c) override;

private:
    kit::TableView* table();
};
