/*
 * Lists the signed-in candidate's exam seats. On load it reads the stored user, wires the table,
 * empties seatArray and sends one GET with the user's uid and uk. The reply body reaches loadData5
 * on the main queue. loadData5 keeps the seats only when the status is one and data is a list; it
 * then stamps each seat with the user's email and reloads the table. Other outcomes show a notice
 * instead. Each row is a SeatCell, taken from the reuse queue or loaded from the nib, 344 points
 * tall.
 */
#include "exam/MySeatListController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "exam/SeatCell.h"
#include "foundation/RunLoop.h"
#include "foundation/Values.h"
#include "kit/Application.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"

MySeatListController::MySeatListController() : kit::TableViewController(kit::TableStyle::Plain) {}

void MySeatListController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    setTitle("座位号");
    // The user must be loaded before requsetData, which reads its email and uk.
    getUserInfo();
    setupTableview();
    // Emptied before the request, because loadData5 appends seats rather than replacing the list.
    seatArray.clear();
    requsetData();
}

void MySeatListController::viewDidDisappear(bool animated) {
    kit::TableViewController::viewDidDisappear(animated);
    // Turns the indicator off when the screen is left before the reply arrives.
    ui::setNetworkActivity(false);
}

void MySeatListController::getUserInfo() { user = UserModel::load(); }

kit::TableView* MySeatListController::table() {
    // Prefers the storyboard outlet while it is alive, and otherwise the controller's own table
    // view.
    if (auto outlet = tableview.lock()) return outlet.get();
    return &tableView();
}

void MySeatListController::setupTableview() {
    kit::TableView* list = table();
    list->dataSource = this;
    list->delegate = this;
    list->separatorInset = kit::Insets{0, 0, 0, 15};
    list->separatorStyle = kit::SeparatorStyle::SingleLine;
}

void MySeatListController::requsetData() {
    ui::setNetworkActivity(true);
    // A missing user leaves both keys out; the exam office's answer then says what is wrong.
    foundation::Json params = foundation::Json::object();
    if (user && user->email) params["uid"] = *user->email;
    if (user && user->uk) params["uk"] = *user->uk;
    const std::string url = Config::shared().examBase() + "kvt/" + "appAction_querySeat.action?";
    // self is used in the reply without a lock check, unlike the weak references of the other
    // screens.
    auto self = this->self<MySeatListController>();
    HttpHelper::get(url, params,
                    [self](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        // A transport error only shows a notice; an error-free reply without a
                        // body does nothing.
                        if (error) {
                            foundation::MainQueue::async([] { ui::showNotice("请检查网络"); });
                        } else if (body) {
                            // sync keeps body, taken by reference, valid while loadData5 runs.
                            foundation::MainQueue::sync([&] { self->loadData5(*body); });
                        }
                    });
}

void MySeatListController::loadData5(const std::string& body) {
    // Each seat is built as its element is read; a reply that fails adds none of them.
    std::vector<std::shared_ptr<SeatModel>> seats;
    auto reply = ReplyEnvelope::parseObjectWithRows(
        body, seats, [](foundation::Json&& element) -> std::optional<std::shared_ptr<SeatModel>> {
            if (!element.is_object()) return std::nullopt;
            return std::make_shared<SeatModel>(element);
        });
    // An unreadable body adds no seats and only asks the user to retry.
    if (!reply) {
        ui::showNotice("请重试");
        return;
    }
    if (!ReplyEnvelope::statusIntegerValueIsOne(*reply)) {
        ui::showNotice(ReplyEnvelope::msg(*reply));
        ui::setNetworkActivity(false);
        return;
    }
    const foundation::Json* data = ReplyEnvelope::data(*reply);
    // A "data" that is no list of seats is read like a missing one: the office's message says why.
    if (!foundation::isArray(data)) {
        ui::showNotice(ReplyEnvelope::msg(*reply));
        return;
    }
    const std::optional<std::string> email = user ? user->email : std::nullopt;
    for (auto& seat : seats) {
        // Every seat gets the signed-in email as its uid, or none when no user is stored.
        seat->uid = email;
        seatArray.push_back(std::move(seat));
    }
    // The records hold their own texts; the reply goes before the cells take theirs.
    reply.reset();
    ui::setNetworkActivity(false);
    refreshUI();
}

void MySeatListController::refreshUI() { table()->reloadData(); }

int MySeatListController::numberOfSectionsInTableView(kit::TableView&) { return 1; }

int MySeatListController::numberOfRowsInSection(kit::TableView&, int) { return static_cast<int>(seatArray.size()); }

std::shared_ptr<kit::TableViewCell> MySeatListController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                kit::IndexPath indexPath) {
    // Reuses a queued cell by identifier; only when none is queued is the last object of the nib
    // loaded.
    auto cell = std::dynamic_pointer_cast<SeatCell>(table.dequeueReusableCellWithIdentifier("SeatCell"));
    if (!cell) cell = kit::nib::loadLast<SeatCell>("SeatCell", this);
    cell->setModel(seatArray.at(static_cast<std::size_t>(indexPath.row)));
    cell->selectionStyle = kit::CellSelectionStyle::None;
    return cell;
}

std::optional<double> MySeatListController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) { return 344.0; }

std::optional<double> MySeatListController::heightForFooterInSection(kit::TableView&, int) { return 0.5; }

void MySeatListController::connect(kit::Connections& c) {
    kit::TableViewController::connect(c);
    c.outlet("tableview", tableview);
}
