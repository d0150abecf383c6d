/*
 * Runs the exam plan calendar: viewDidLoad wires the table and installs its pull-to-refresh
 * header, and each appearance starts that header, whose action requsetData asks the server for the
 * plans. The reply reaches myloadData on the main thread, which keeps only the plans of the
 * current year and swaps them into _tpArray before reloading the table. Row 0 is a fixed spacer,
 * so plan row n always reads _tpArray[n - 1], and a plan row's height follows its isOpen flag.
 * Each path of a request ends in endRefreshing, so the header never stays spinning.
 */
#include "exam/TimesPlanViewController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "exam/AddTaskTableViewController.h"
#include "exam/TimesPlanCell.h"
#include "foundation/DateFormat.h"
#include "foundation/RunLoop.h"
#include "foundation/Values.h"
#include "kit/Hud.h"
#include "kit/RefreshControl.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"

// Switches the shared network indicator off when the screen is destroyed.
TimesPlanViewController::~TimesPlanViewController() {
    ui::setNetworkActivity(false);
}

void TimesPlanViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle("自考日程");
    setupTextLable();
    setupTableview();
    // Starts with no plans; the first rows come from the refresh that viewWillAppear begins.
    _tpArray.clear();
}

void TimesPlanViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // Also on the way back from the add-plan screen, so a plan just added shows.
    if (auto table = tableview.lock())
        if (auto* header = kit::RefreshHeader::of(*table)) header->beginRefreshing();
}

// Reads the values the PlanCalendarTarget setters stored; the setters only assign, so the line
// shows what was set by the time this runs and is not rebuilt when they change later.
void TimesPlanViewController::setupTextLable() {
    // The home menu may have had no init document yet; the line then leaves the values out.
    if (auto label = textLable.lock())
        label->text = "距离 " + currentM.value_or("") + " 月份考试   还有 " + remainingDays.value_or("") + " 天";
}

void TimesPlanViewController::setupTableview() {
    // An unbound outlet leaves the screen without a working table or refresh header.
    auto table = tableview.lock();
    if (!table) return;
    table->dataSource = this;
    table->delegate = this;
    table->sectionHeaderHeight = 100;
    table->backgroundColor = kit::Color::clearColor();
    table->separatorStyle = kit::SeparatorStyle::None;
    // The header keeps its action, so the action holds the controller weakly and does nothing once
    // the controller is gone.
    auto weak = weakSelf<TimesPlanViewController>();
    kit::RefreshHeader::install(*table, [weak] {
        if (auto self = weak.lock()) self->requsetData();
    });
}

void TimesPlanViewController::endRefreshing() {
    // Ends the header only while it spins, so calling this with no refresh running does nothing.
    if (auto table = tableview.lock())
        if (auto* header = kit::RefreshHeader::of(*table); header && header->isRefreshing()) header->endRefreshing();
}

void TimesPlanViewController::requsetData() {
    // Without a network no request goes out and the rows stay as they were; only the header is
    // stopped.
    if (!HttpHelper::isNetWorkReachable()) {
        endRefreshing();
        return;
    }
    ui::setNetworkActivity(true);
    const std::string url = Config::shared().appBase() + "api/" + "app2/plans?";
    auto weak = weakSelf<TimesPlanViewController>();
    // The query has no parameters of its own, only the fixed path.
    HttpHelper::get(url, foundation::Json::object(),
                    [weak](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        // The rows stay as they were on every failure; only the spinner stops.
                        if (error) {
                            foundation::MainQueue::async([weak] {
                                kit::Hud::shared().showErrorWithStatus("网络错误");
                                if (auto self = weak.lock()) self->endRefreshing();
                            });
                        } else if (body) {
                            // Runs synchronously because the task captures body by reference, and
                            // body lives only as long as this callback.
                            foundation::MainQueue::sync([&] {
                                if (auto self = weak.lock()) self->myloadData(*body);
                            });
                        } else {
                            foundation::MainQueue::async([weak] {
                                kit::Hud::shared().showErrorWithStatus("请检查网络");
                                if (auto self = weak.lock()) self->endRefreshing();
                            });
                        }
                        // Queued after every outcome, so the indicator switched on at 202 is
                        // always switched off.
                        foundation::MainQueue::async([] { ui::setNetworkActivity(false); });
                    });
}

void TimesPlanViewController::myloadData(const std::string& body) {
    // The year to keep: a plan whose "plan_time_y" differs is dropped while the reply is read.
    const long long year = foundation::DateFormat::components(foundation::DateFormat::now()).year;
    // Each plan of this year is built as its element is read.
    std::vector<std::shared_ptr<TimesPlanModel>> plans;
    // The builder refuses elements that are not objects and plans of other years; with year 2024,
    // an element with "plan_time_y" 2023 is skipped and never uses the budget.
    auto reply = ReplyEnvelope::parseObjectWithRows(
        body, plans,
        [year](foundation::Json&& element, RecordBudget& budget) -> std::optional<std::shared_ptr<TimesPlanModel>> {
            if (!element.is_object()) return std::nullopt;
            // "2016" and 2016 both name the year 2016; a missing or null year never matches.
            if (foundation::integerValue(foundation::find(element, "plan_time_y")) != year) return std::nullopt;
            return std::make_shared<TimesPlanModel>(element, budget);
        });
    // A reply that fails to parse or has no "data" keeps the previous rows and only stops the
    // header.
    const foundation::Json* data = reply ? ReplyEnvelope::data(*reply) : nullptr;
    if (!data) {
        endRefreshing();
        return;
    }
    // A "data" that is no list of plans leaves the calendar empty.
    _tpArray = std::move(plans);
    endRefreshing();
    refreshUI();
}

void TimesPlanViewController::refreshUI() {
    // Sets the "+" button again on every successful load; it first appears after the first reply.
    addRightBtn();
    if (auto table = tableview.lock()) table->reloadData();
}

void TimesPlanViewController::addRightBtn() {
    auto weak = weakSelf<TimesPlanViewController>();
    // The button's action holds the controller weakly, like the refresh action.
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::system(kit::BarButtonSystemItem::Add,
                                                                      [weak] {
                                                                          if (auto self = weak.lock()) self->addTask();
                                                                      }),
                                           true);
}

void TimesPlanViewController::addTask() {
    // Without a navigation controller the tap does nothing.
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<AddTaskTableViewController>(), true);
}

int TimesPlanViewController::numberOfRowsInSection(kit::TableView&, int) {
    // One extra row for the spacer at the top, so an empty list still has one row.
    return static_cast<int>(_tpArray.size()) + 1;
}

std::shared_ptr<kit::TableViewCell> TimesPlanViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                   kit::IndexPath indexPath) {
    if (indexPath.row == 0) {
        // The spacer above the first plan.
        auto spacer = std::make_shared<kit::TableViewCell>();
        spacer->selectionStyle = kit::CellSelectionStyle::None;
        spacer->backgroundColor = kit::Color::clearColor();
        return spacer;
    }
    auto cell = std::dynamic_pointer_cast<TimesPlanCell>(
        table.dequeueReusableCellWithIdentifier(TimesPlanCell::getTimesPlanCellID()));
    // Falls back to building a cell when none can be reused.
    if (!cell) cell = TimesPlanCell::createTimesPlanCell();
    // Row 1 shows _tpArray[0]; at() throws if the table asks for a row past the plans.
    cell->setModel(_tpArray.at(static_cast<std::size_t>(indexPath.row - 1)));
    // Hands the cell its table together with the plan.
    cell->setTableview(std::static_pointer_cast<kit::TableView>(table.shared()));
    cell->selectionStyle = kit::CellSelectionStyle::None;
    return cell;
}

std::optional<double> TimesPlanViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) {
    // The spacer row is 15 points high.
    if (indexPath.row == 0) return 15.0;
    const auto& plan = *_tpArray.at(static_cast<std::size_t>(indexPath.row - 1));
    // An open plan with 3 day entries is 83 + 3 × 32 = 179 points high; folded, any plan is 83.
    return plan.isOpen ? plan.getOpenHeight() : plan.getNormalHeight();
}

void TimesPlanViewController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    // The outlet names must match the storyboard's connection names.
    c.outlet("textLable", textLable);
    c.outlet("tableview", tableview);
}
