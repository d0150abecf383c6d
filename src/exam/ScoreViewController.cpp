/*
 * Reloads the stored user on each appearance and asks "queryScore" with its key and account. The
 * reply is parsed on the main thread into scores, and the table is reloaded. Row 0 shows the bound
 * ticket number, and each later row shows one score. The pull-to-refresh header repeats the same
 * request. The shared HUD shown when a request starts is dismissed on each path that reaches this
 * controller, and the refresh header is ended on each of them too.
 */
#include "exam/ScoreViewController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "exam/ScoreCell.h"
#include "foundation/RunLoop.h"
#include "kit/Alerts.h"
#include "kit/Hud.h"
#include "kit/RefreshControl.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"

namespace {

// An alert with no delegate and the single button "确定"; a missing message leaves the alert with
// only its title.
void alert(const std::string& title, const std::optional<std::string>& message) {
    kit::AlertView::make(title, message, {}, "确定")->show();
}

} // namespace

ScoreViewController::~ScoreViewController() {
    tableView.reset();
    // The request callback also turns the indicator off, but only later on the main queue, so it
    // is switched off here as well when the controller goes first.
    ui::setNetworkActivity(false);
}

void ScoreViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setTitle("历史成绩");
    setupTableView();
    // Until a reply arrives, the table shows only the ticket-number row.
    scoreArray.clear();
}

void ScoreViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // A ticket number bound since the last visit shows in the first row.
    getUserInfo();
    requstData();
}

void ScoreViewController::getUserInfo() {
    // With no stored user, all three values are cleared, so the request carries neither "uk" nor
    // "uid".
    user = UserModel::load();
    uk = user ? user->uk : std::nullopt;
    uid = user ? user->email : std::nullopt;
    zkzh = user ? user->zkzh : std::nullopt;
}

void ScoreViewController::setupTableView() {
    // Without the outlet, the table gets no data source and no pull-to-refresh.
    if (!tableView) return;
    tableView->dataSource = this;
    tableView->delegate = this;
    // A weak reference, so the header's closure does not keep the controller alive.
    auto weak = weakSelf<ScoreViewController>();
    kit::RefreshHeader::install(*tableView, [weak] {
        if (auto self = weak.lock()) self->requstData();
    });
}

void ScoreViewController::endRefreshing() {
    if (!tableView) return;
    // Only a header that is refreshing is ended; a request started by an appearance has none
    // running.
    if (auto* header = kit::RefreshHeader::of(*tableView); header && header->isRefreshing()) header->endRefreshing();
}

void ScoreViewController::requstData() {
    kit::Hud::shared().showWithStatus("成绩加载中，请稍候..");
    foundation::Json params = foundation::Json::object();
    if (uk) params["uk"] = *uk;
    if (uid) params["uid"] = *uid;
    // An unreachable network dismisses the HUD silently: no alert is shown, and the scores on view
    // stay.
    if (!HttpHelper::isNetWorkReachable()) {
        kit::Hud::shared().dismiss();
        endRefreshing();
        return;
    }
    ui::setNetworkActivity(true);
    const std::string url = Config::shared().examBase() + "kvt/" + "appAction_queryScore.action?";
    auto weak = weakSelf<ScoreViewController>();
    // The callback may run off the main thread, so every UI step inside it is sent to the main
    // queue.
    HttpHelper::get(url, params,
                    [weak](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        // On every failure the scores on view stay.
                        if (error) {
                            foundation::MainQueue::async([weak] {
                                kit::Hud::shared().dismiss();
                                if (auto self = weak.lock()) self->endRefreshing();
                                alert("警告", "网络错误");
                            });
                        } else if (body) {
                            // Runs synchronously because the closure holds the body by reference,
                            // and that body lives only as long as this callback.
                            foundation::MainQueue::sync([&] {
                                if (auto self = weak.lock()) self->loadData(*body);
                            });
                            // Queued after the synchronous parse, so the refresh header ends only
                            // once the new rows are in.
                            foundation::MainQueue::async([weak] {
                                if (auto self = weak.lock()) self->endRefreshing();
                            });
                        } else {
                            foundation::MainQueue::async([weak] {
                                kit::Hud::shared().dismiss();
                                alert("警告", "请检查网络");
                                if (auto self = weak.lock()) self->endRefreshing();
                            });
                        }
                        // Runs after whichever branch was taken, even when the controller is gone.
                        foundation::MainQueue::async([] { ui::setNetworkActivity(false); });
                    });
}

void ScoreViewController::loadData(const std::string& body) {
    // Each score is built as its element is read; a reply that fails keeps the history shown.
    std::vector<std::shared_ptr<ScoreDataModel>> scores;
    // The builder gives nothing for an element that is not an object.
    auto reply = ReplyEnvelope::parseWithRows(
        body, scores, [](foundation::Json&& element) -> std::optional<std::shared_ptr<ScoreDataModel>> {
            if (!element.is_object()) return std::nullopt;
            return std::make_shared<ScoreDataModel>(element);
        });
    // A body that does not parse, or a status other than the number 1, shows "提示" with the
    // server's "msg", or with no message when nothing parsed.
    if (!reply || !ReplyEnvelope::statusEqualsNumberOne(*reply)) {
        kit::Hud::shared().dismiss();
        alert("提示", reply ? ReplyEnvelope::msg(*reply) : std::nullopt);
        return;
    }
    kit::Hud::shared().dismiss();
    const foundation::Json* data = ReplyEnvelope::data(*reply);
    // A reply without "data" leaves the current scores and the table untouched.
    if (!data) return;
    // A "data" that is no list of scores leaves the history empty.
    scoreArray = std::move(scores);
    refreshUI();
}

void ScoreViewController::refreshUI() {
    if (tableView) tableView->reloadData();
}

int ScoreViewController::numberOfRowsInSection(kit::TableView&, int) {
    // One more row than there are scores, for the ticket-number row, so an empty history still
    // shows one row.
    return static_cast<int>(scoreArray.size()) + 1;
}

std::shared_ptr<kit::TableViewCell> ScoreViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                               kit::IndexPath indexPath) {
    if (indexPath.row == 0) {
        auto cell = table.dequeueReusableCellWithIdentifier("cell");
        // The ticket row uses a plain cell, made here when none is free for reuse.
        if (!cell) cell = std::make_shared<kit::TableViewCell>(kit::CellStyle::Default, "cell");
        auto& label = cell->textLabel();
        // With no ticket number bound, only the prefix shows.
        label.text = "绑定准考证号为：" + zkzh.value_or("");
        label.textAlignment = kit::TextAlignment::Left;
        label.textColor = kit::Color::lightGrayColor();
        label.font = kit::Font::system(14);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<ScoreCell>(table.dequeueReusableCellWithIdentifier("ScoreCell", indexPath));
    // Row numbers are offset by the ticket row: row 3 shows scoreArray[2].
    const auto& score = *scoreArray.at(static_cast<std::size_t>(indexPath.row - 1));
    auto show = [](const std::weak_ptr<kit::Label>& outlet, const ScoreDataModel::Text& value) {
        if (auto label = outlet.lock()) label->text = value.value_or("");
    };
    // A dequeued cell that is not a ScoreCell gives a blank cell.
    if (!cell) return std::make_shared<kit::TableViewCell>();
    show(cell->kmdm, score.kmdm);
    show(cell->kmmc, score.kmmc);
    show(cell->score, score.score);
    show(cell->kstime, score.kstime);
    return cell;
}

std::optional<double> ScoreViewController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) {
    // The ticket row is 24 points tall and each score row is 44.
    return indexPath.row == 0 ? 24.0 : 44.0;
}

std::optional<double> ScoreViewController::heightForFooterInSection(kit::TableView&, int) {
    return 0.5;
}

void ScoreViewController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    // Only the table is bound; setupTableView later needs this outlet.
    c.outlet("tableView", tableView);
}
