/*
 * Shows the course list of one major. When the view loads, it wires the table to itself and sends
 * a single GET with the major code. The reply body reaches loadData on the main queue. loadData
 * parses the envelope and fills classarray and the footer note bz only when the status is the
 * number one, then reloads the table. The row count and the cells both read classarray. The
 * network indicator goes on before the request and off after any reply or when the screen is
 * destroyed.
 */
#include "exam/ClassMoreController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "exam/ClasscCell.h"
#include "foundation/RunLoop.h"
#include "kit/Alerts.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"

#include <cstdio>

namespace {

// A warning alert with a single confirm button, used for both network and server failures.
void alert(const std::optional<std::string>& message) {
    kit::AlertView::make("警告", message, {}, "确定")->show();
}

} // namespace

ClassMoreController::~ClassMoreController() {
    ui::setNetworkActivity(false);
}

void ClassMoreController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle("课程详情");
    setuptableView();
    requestData();
}

void ClassMoreController::setuptableView() {
    if (!tableview) return;
    tableview->dataSource = this;
    tableview->delegate = this;
}

void ClassMoreController::requestData() {
    const foundation::Json params = {{"zydm", zydm}};
    // With no network nothing is sent, and the activity indicator is never turned on.
    if (!HttpHelper::NetWorkIsOK()) {
        alert("请检查网络");
        return;
    }
    ui::setNetworkActivity(true);
    const std::string url = Config::shared().examBase() + "kvt/" + "appAction_queryZYKCAPByKMDM.action?";
    // A weak reference lets the screen be popped while the request runs; its reply is then
    // dropped.
    auto weak = weakSelf<ClassMoreController>();
    HttpHelper::get(url, params,
                    [weak](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        if (!error && body) {
                            // sync blocks until loadData has finished, so body, captured by
                            // reference, stays valid for the whole call.
                            foundation::MainQueue::sync([&] {
                                if (auto screen = weak.lock()) screen->loadData(*body);
                            });
                        } else {
                            foundation::MainQueue::async([] { alert("网络错误"); });
                        }
                        foundation::MainQueue::async([] { ui::setNetworkActivity(false); });
                    });
}

void ClassMoreController::loadData(const std::string& body) {
    // Cleared before parsing, so a reply that fails leaves no courses behind.
    classarray.clear();
    // Each course is built as its element is read; a reply that fails keeps none of them.
    std::vector<std::shared_ptr<ClassDataModel>> courses;
    auto reply = ReplyEnvelope::parseWithRows(
        body, courses, [](foundation::Json&& element) -> std::optional<std::shared_ptr<ClassDataModel>> {
            if (!element.is_object()) return std::nullopt;
            return std::make_shared<ClassDataModel>(element);
        });
    if (!reply || !ReplyEnvelope::statusEqualsNumberOne(*reply)) {
        alert(reply ? ReplyEnvelope::msg(*reply) : std::nullopt);
        return;
    }
    const foundation::Json* data = ReplyEnvelope::data(*reply);
    // With no data key, bz is not read and the table is not reloaded.
    if (!data) return;
    // A "data" that is no list of courses shows none.
    classarray = std::move(courses);
    bz = foundation::textForm(foundation::find(*reply, "bz"));
    refreshUI();
}

void ClassMoreController::refreshUI() {
    if (tableview) tableview->reloadData();
}

int ClassMoreController::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(classarray.size());
}

std::string ClassMoreController::rowNumber(long number) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%03ld", number);
    return buffer;
}

std::shared_ptr<kit::TableViewCell> ClassMoreController::cellForRowAtIndexPath(kit::TableView&,
                                                                               kit::IndexPath indexPath) {
    auto cell = kit::nib::loadFirst<ClasscCell>("ClassCell", this);
    // at() throws for a row beyond classarray, so the row count must come from the same vector.
    cell->setModel(classarray.at(static_cast<std::size_t>(indexPath.row)));
    // Rows are numbered from one: indexPath.row 0 shows "001", row 11 shows "012".
    if (cell->count) cell->count->text = rowNumber(indexPath.row + 1);
    cell->selectionStyle = kit::CellSelectionStyle::None;
    return cell;
}

void ClassMoreController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    // Binds the storyboard outlet; setuptableView does nothing while it is still null.
    c.outlet("tableview", tableview);
}
