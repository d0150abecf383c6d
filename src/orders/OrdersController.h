#pragma once

#include "orders/OrdesDataModel.h"

#include "kit/Controls.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserModel;

// The candidate's registration orders (scene "Orders" of storyboard "OrdersBody"): one section per order of
// the exam office's "PaymentOrderList", a paid order in a SecondCell, any other in a FirstCell with pay and
// delete. While the init document says ordering is closed, a cover with its "tips" hides the list and
// nothing is asked.
class OrdersController : public kit::ViewController, public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    std::shared_ptr<kit::View> newView;  // the cover, made the first time it is needed
    std::shared_ptr<kit::Label> msg;
    std::shared_ptr<UserModel> user;
    std::vector<std::shared_ptr<OrdesDataModel>> _orderArray;
    std::shared_ptr<kit::TableView> tableView;
    std::optional<std::string> uk;
    std::optional<std::string> uid;

    ~OrdersController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void settableView();
    void getUser();
    void addWarningView();
    // Asks for the orders; only the reply to the newest request is applied.
    void requestData();
    // The reply body, on the main thread.
    void loadData(const std::string& body);
    void refreshUI();

    int numberOfSectionsInTableView(kit::TableView&) override;
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) override;

    // The row height of an order: folded or unfolded, paid or not.
    static double rowHeight(const OrdesDataModel& order);

    void connect(kit::Connections& c) override;

private:
    unsigned m_requestNumber = 0;
};
