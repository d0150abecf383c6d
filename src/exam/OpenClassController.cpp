/*
 * Searches open courses by keyword and an optional exam month. Each edit of the search bar resets
 * the click flag. post refuses a second tap while a search runs, rejects empty text, then calls
 * requestData, which sends a GET tagged with a rising request number. Only the newest request's
 * reply reaches loadData or the failure path. Both of those dismiss the HUD and clear the flag.
 * loadData replaces openclassArray on success and otherwise alerts, then reloads the table.
 */
#include "exam/OpenClassController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "exam/OpenClassCell.h"
#include "exam/SearchInputFilter.h"
#include "foundation/RunLoop.h"
#include "kit/Alerts.h"
#include "kit/Hud.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"

namespace {

void alert(const std::string& title, const std::optional<std::string>& message) {
    kit::AlertView::make(title, message, {}, "确定")->show();
}

} // namespace

OpenClassController::~OpenClassController() {
    ui::setNetworkActivity(false);
}

void OpenClassController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle("课程查询");
    setupView();
    // Without this delegate, shouldChangeTextInRange never runs and an edit cannot unlock the
    // button.
    if (SearchBar) SearchBar->delegate = this;
}

void OpenClassController::viewDidLayoutSubviews() {
    kit::ViewController::viewDidLayoutSubviews();
    if (!SearchBtn) return;
    SearchBtn->layer.cornerRadius = 5;
    SearchBtn->layer.borderWidth = 1;
    SearchBtn->layer.borderColor = kit::Color::grayColor();
}

void OpenClassController::setupView() {
    if (!tableview) return;
    tableview->dataSource = this;
    tableview->delegate = this;
}

bool OpenClassController::shouldChangeTextInRange(kit::SearchBar& bar, kit::Range, const std::string& replacement) {
    // Any edit lets the button search again.
    click = false;
    bar.becomeFirstResponder();
    // The flag is cleared even when the filter refuses the replacement.
    return !shouldRefuseSearchReplacement(replacement);
}

void OpenClassController::post(kit::View&) {
    // click stays true from the start of a search until its reply, its failure or the next edit.
    if (click) {
        alert("警告", "请不要重复点击");
        return;
    }
    click = true;
    if (SearchBar && SearchBar->isFirstResponder()) SearchBar->resignFirstResponder();
    const std::string text = SearchBar ? SearchBar->text() : std::string();
    if (text.empty()) {
        alert("提示", "请输入搜索内容");
        // Empty text releases the flag at once, since no reply will arrive to do it.
        click = false;
        return;
    }
    requestData(text);
}

std::optional<std::string> OpenClassController::examMonthOfSegment(int segment) {
    // Segments 0 to 3 give months "1", "4", "7" and "10". Any other index, including the -1 used
    // when the control is missing, adds no month.
    switch (segment) {
    case 0:
        return "1";
    case 1:
        return "4";
    case 2:
        return "7";
    case 3:
        return "10";
    default:
        return std::nullopt;
    }
}

void OpenClassController::requestData(const std::string& text) {
    // The helper escapes the text for the query.
    foundation::Json params = {{"k", text}};
    if (auto month = examMonthOfSegment(segement ? segement->selectedSegmentIndex : -1)) params["mk"] = *month;
    // With no network, the flag is released and nothing is sent.
    if (!HttpHelper::NetWorkIsOK()) {
        kit::Hud::shared().dismiss();
        click = false;
        alert("提示", "请检查网络");
        return;
    }
    ui::setNetworkActivity(true);
    kit::Hud::shared().showWithStatus("数据加载中...");
    // Each search takes the next number. current() yields the screen only while m_requestNumber
    // still equals that number, so search 3 answered after search 4 began yields none.
    const unsigned number = ++m_requestNumber;
    auto current = ui::whileNewest(weakSelf<OpenClassController>(), &OpenClassController::m_requestNumber, number);
    const std::string url = Config::shared().appBase() + "api/" + "app2/kkkc?";
    HttpHelper::get(
        url, params,
        [current](const HttpHelper::Response&, const std::optional<std::string>& body,
                  const std::optional<net::Error>& error) {
            // An older search's reply is dropped: the results and the button follow the newest one.
            if (!error && body) {
                foundation::MainQueue::sync([&] {
                    if (auto screen = current()) screen->loadData(*body);
                });
            } else {
                foundation::MainQueue::async([current] {
                    auto screen = current();
                    if (!screen) return;
                    kit::Hud::shared().dismiss();
                    screen->click = false;
                    alert("提示", "请检查网络");
                });
            }
            foundation::MainQueue::async([] { ui::setNetworkActivity(false); });
        },
        ui::supersedeSearch(m_search));
}

void OpenClassController::loadData(const std::string& body) {
    // emplace resets to an empty list, so the row count drops to zero even when the reply fails.
    openclassArray.emplace();
    // Each subject is built as its element is read; a reply that fails keeps none of them.
    std::vector<std::shared_ptr<OpenClassDataModel>> subjects;
    auto reply = ReplyEnvelope::parseWithRows(
        body, subjects, [](foundation::Json&& element) -> std::optional<std::shared_ptr<OpenClassDataModel>> {
            if (!element.is_object()) return std::nullopt;
            return std::make_shared<OpenClassDataModel>(element);
        });
    if (!reply || !ReplyEnvelope::statusEqualsNumberOne(*reply)) {
        kit::Hud::shared().dismiss();
        // An unreadable body is reported as having no data.
        alert("提示", reply ? ReplyEnvelope::msg(*reply) : std::optional<std::string>("没有数据"));
        click = false;
        // Reloads so that the emptied list shows as no rows.
        refreshUI();
        return;
    }
    kit::Hud::shared().dismiss();
    // A "data" that is no list of subjects shows none.
    *openclassArray = std::move(subjects);
    click = false;
    refreshUI();
}

void OpenClassController::refreshUI() {
    if (tableview) tableview->reloadData();
}

int OpenClassController::numberOfRowsInSection(kit::TableView&, int) {
    // Zero before the first reply, while the optional is still empty.
    return openclassArray ? static_cast<int>(openclassArray->size()) : 0;
}

std::shared_ptr<kit::TableViewCell> OpenClassController::cellForRowAtIndexPath(kit::TableView&,
                                                                               kit::IndexPath indexPath) {
    auto cell = kit::nib::loadFirst<OpenClassCell>("OpenClassCell", this);
    // Rows exist only once openclassArray holds a list, so the dereference follows a reply.
    cell->setModel(openclassArray->at(static_cast<std::size_t>(indexPath.row)));
    return cell;
}

void OpenClassController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    c.outlet("SearchBtn", SearchBtn);
    c.outlet("tableview", tableview);
    c.outlet("segement", segement);
    c.outlet("SearchBar", SearchBar);
    // Routes the storyboard's "post:" action to post.
    c.action("post:", [this](kit::View& sender) { post(sender); });
}
