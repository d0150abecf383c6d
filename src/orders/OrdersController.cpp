/*
 * Shows the candidate's registration orders, one table section with one row each, after checking
 * the stored init document on every appearance. A status equal to the number 1 hides the cover and
 * requests the list, and anything else shows the cover with the document's "tips". The request
 * carries uk and uid from the stored user, and only the newest request's reply reaches loadData(),
 * which replaces the orders and reloads. Each row is a new SecondCell for a paid order or a
 * FirstCell otherwise, with a height that comes from the paid state and isopen. A payment report's
 * notification requests the list again.
 */
#include "orders/OrdersController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/StoredDocuments.h"
#include "core/UserModel.h"
#include "foundation/Files.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Values.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Hud.h"
#include "kit/Storyboard.h"
#include "orders/AlipayRequestConfig.h"
#include "orders/OrderCells.h"
#include "ui/ScreenHelpers.h"

namespace {

using foundation::Json;

} // namespace

// Turns the network activity indicator off when the controller goes, whether or not a request is
// still under way.
OrdersController::~OrdersController() { ui::setNetworkActivity(false); }

void OrdersController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    settableView();
    _orderArray.clear();
    setTitle("报考信息");
    // After a payment has been reported the orders are read again, so the paid one is not offered twice.
    std::weak_ptr<OrdersController> weak = weakSelf<OrdersController>();
    foundation::NotificationCenter::defaultCenter().addObserver(
        weak, AlipayRequestConfig::kReportSentNotification, [weak](const foundation::Notification&) {
            auto self = weak.lock();
            // There is no reload while the cover is shown, since the list is not offered then. The
            // user is read again first so the request carries the current uk and uid.
            if (!self || (self->newView && !self->newView->hidden)) return;
            self->getUser();
            self->refreshUI();
        });
}

void OrdersController::settableView() {
    if (!tableView) return;
    tableView->dataSource = this;
    tableView->delegate = this;
}

void OrdersController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    getUser();
    const auto init = StoredDocuments::readInit();
    const Json* document = init ? &*init : nullptr;
    // Only a status equal to the number 1 leads to the list. document is null when nothing is
    // stored.
    if (foundation::isEqualToNumberOne(foundation::find(document, "status"))) {
        getUser();
        requestData();
        if (newView) newView->hidden = true;
        return;
    }
    // The cover is built once and kept, so later appearances only change its text and show it.
    if (!newView) addWarningView();
    msg->text = ui::fieldText(document, "tips");
    newView->hidden = false;
}

void OrdersController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    // The HUD of a request still under way is dismissed when the list leaves the screen.
    kit::Hud::shared().dismiss();
}

void OrdersController::getUser() {
    // An absent user leaves uk and uid empty, and requests then carry neither key.
    user = UserModel::load();
    uk = user ? user->uk : std::nullopt;
    uid = user ? user->email : std::nullopt;
}

void OrdersController::addWarningView() {
    const kit::Rect screen = kit::Application::shared().mainScreenBounds();
    newView = std::make_shared<kit::View>(kit::Rect{0, 0, screen.size.width, screen.size.height - 64});
    newView->backgroundColor = kit::Color::whiteColor();
    newView->outletName = "cover";
    const kit::Rect cover = newView->frame();
    // The label is 40 narrower than the screen, centred on the cover, and wraps over any number of
    // lines.
    msg = std::make_shared<kit::Label>(kit::Rect{0, 0, screen.size.width - 40, cover.size.height});
    msg->setCenter({cover.size.width / 2, cover.size.height / 2});
    msg->textColor = kit::Color::rgb(0, 0, 255);
    msg->font = kit::Font::system(14);
    msg->textAlignment = kit::TextAlignment::Center;
    msg->numberOfLines = 0;
    msg->outletName = "msg";
    newView->addSubview(msg);
    view().addSubview(newView);
}

void OrdersController::requestData() {
    // The HUD goes up before the network check, so that branch dismisses it itself.
    kit::Hud::shared().showWithStatus("数据加载中，请稍等");
    Json params = Json::object();
    if (uk) params["uk"] = *uk;
    if (uid) params["uid"] = *uid;
    if (!HttpHelper::NetWorkIsOK()) {
        kit::Hud::shared().dismiss();
        ui::showTitledNotice("提示", "请检查网络");
        return;
    }
    ui::setNetworkActivity(true);
    // An appearance and a deletion's reload may overlap; an older reply must not replace a newer list.
    const unsigned number = ++m_requestNumber;
    const std::string url =
        Config::shared().examBase() + "kvt/" + "appAction_PaymentOrderList.action?" + "pt=2&";
    // current() gives the controller or null, and finishOfNewest passes the body to loadData()
    // only when it is not null. Its check is tied to this request's number through
    // m_requestNumber.
    auto current = ui::whileNewest(weakSelf<OrdersController>(), &OrdersController::m_requestNumber, number);
    HttpHelper::get(url, params,
                    ui::finishOfNewest([current] { return current() != nullptr; },
                                       [current](const std::string& body) { current()->loadData(body); }));
}

void OrdersController::loadData(const std::string& body) {
    // Each order is built as its element is read. Elements that are not orders are left out rather than
    // shown as empty rows.
    std::vector<std::shared_ptr<OrdesDataModel>> orders;
    auto reply = ReplyEnvelope::parseObjectWithRows(
        body, orders, [](Json&& element, RecordBudget& budget) -> std::optional<std::shared_ptr<OrdesDataModel>> {
            if (!element.is_object()) return std::nullopt;
            return std::make_shared<OrdesDataModel>(element, budget);
        });
    // On failure the orders already shown stay, and the rows read from this reply are dropped.
    if (!reply || !ReplyEnvelope::statusEqualsNumberOne(*reply)) {
        kit::Hud::shared().dismiss();
        ui::showTitledNotice("警告", reply ? ReplyEnvelope::msg(*reply) : std::nullopt);
        return;
    }
    kit::Hud::shared().dismiss();
    // An empty list still replaces the old one, so rows that were deleted or paid vanish.
    if (orders.empty()) ui::showTitledNotice("提示", "暂无报考信息");
    _orderArray = std::move(orders);
    if (tableView) tableView->reloadData();
}

// The whole list is requested again; FirstCell calls this after a deletion.
void OrdersController::refreshUI() { requestData(); }

// There is one section per order and one row in each, so indexPath.section alone picks the order.
// at() throws for a section past the end.
int OrdersController::numberOfSectionsInTableView(kit::TableView&) { return static_cast<int>(_orderArray.size()); }

int OrdersController::numberOfRowsInSection(kit::TableView&, int) { return 1; }

std::shared_ptr<kit::TableViewCell> OrdersController::cellForRowAtIndexPath(kit::TableView& table,
                                                                           kit::IndexPath indexPath) {
    auto order = _orderArray.at(static_cast<std::size_t>(indexPath.section));
    std::weak_ptr<kit::TableView> tableRef =
        tableView && tableView.get() == &table ? std::weak_ptr<kit::TableView>(tableView)
                                               : std::weak_ptr<kit::TableView>();
    if (order->isPaid()) {
        // A new cell is loaded from the nib on every call, and cells are not reused.
        auto cell = kit::nib::loadFirst<SecondCell>("OrdersTwo", this);
        cell->setModel(order);
        // The table is set after setModel(), so the remeasure inside setModel() finds no table and
        // does nothing.
        cell->setTableview(tableRef);
        cell->selectionStyle = kit::CellSelectionStyle::None;
        return cell;
    }
    auto cell = kit::nib::loadFirst<FirstCell>("Order", this);
    // The controller is set before the model, so a delete reply can reach refreshUI().
    cell->setVc(weakSelf<OrdersController>());
    cell->setModel(order);
    cell->setTableview(tableRef);
    cell->selectionStyle = kit::CellSelectionStyle::None;
    return cell;
}

double OrdersController::rowHeight(const OrdesDataModel& order) {
    // The gap between open and folded heights is the cell's panel: 213 − 121 = 92
    // (SecondCell::kPanelHeight) and 304 − 215.5 = 88.5 (FirstCell::kPanelHeight).
    if (order.isPaid()) return order.isopen ? 213.0 : 121.0;
    return order.isopen ? 304.0 : 215.5;
}

std::optional<double> OrdersController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) {
    // The height is read on every call, so after toggleDetails() and its empty update pair the row
    // takes its new height.
    return rowHeight(*_orderArray.at(static_cast<std::size_t>(indexPath.section)));
}

void OrdersController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    c.outlet("tableView", tableView);
}
