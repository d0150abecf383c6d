/*
 * Shows one kind of activity, chosen by t, in a table refreshed by pulling, and opens detail or
 * join screens from its rows. viewDidLoad wires the table and starts the refresh header, whose
 * action runs loadNewData and then requestData. The reply body goes to ActLoadData on the main
 * queue, which rebuilds actArray and reloads the table. The table callbacks read actArray by row.
 * Taps on a row or on a row's join button push a storyboard screen onto the navigation controller
 * of parentController, or onto this page's own when the parent is gone.
 */
#include "community/ActivityViewController.h"

#include "community/ActivityPicture.h"
#include "community/JoinActViewController.h"
#include "community/MovableInfoViewController.h"
#include "community/MovableListController.h"
#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "foundation/Console.h"
#include "foundation/RunLoop.h"
#include "kit/RefreshControl.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"

namespace {

// An absent text reads as the empty string, so a missing field blanks its label instead of leaving
// a reused cell's old text.
std::string text(const ActivityModel::Text& value) {
    return value.value_or("");
}

// The subview with that tag, cast to T, or null when no view has the tag or the view is of another
// type; callers skip a missing view.
template <class T> T* tagged(kit::View& root, int tag) {
    return dynamic_cast<T*>(root.viewWithTag(tag));
}

// A page made outside a storyboard has none of its own; the storyboard named "Activity" then
// supplies the pushed screens.
std::shared_ptr<kit::Storyboard> activityStoryboard(const kit::ViewController& screen) {
    if (auto own = screen.storyboard()) return own;
    return kit::Storyboard::named("Activity");
}

} // namespace

void ActivityViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    currentPage = 1;
    actArray.clear();
    if (tableView) {
        // The data source and delegate are set before the header starts, so the reload after the
        // first reply reaches this page.
        tableView->dataSource = this;
        tableView->delegate = this;
    }
    setupRefresh();
    // Starting the header runs loadNewData on the next turn of the main loop: the page asks for its list as
    // soon as it is first shown.
    if (tableView) kit::RefreshHeader::of(*tableView)->beginRefreshing();
}

// The rows' pictures follow the page: a page turned away, covered or left holds no picture turn.
void ActivityViewController::viewDidAppear(bool animated) {
    kit::ViewController::viewDidAppear(animated);
    ActivityPicture::screenShows(*this);
}

void ActivityViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    ActivityPicture::screenLeaves(*this);
}

void ActivityViewController::setupRefresh() {
    if (!tableView) return;
    // The header's action holds the page only weakly and does nothing once the page is gone.
    std::weak_ptr<ActivityViewController> weak = weakSelf<ActivityViewController>();
    kit::RefreshHeader::install(*tableView, [weak] {
        if (auto page = weak.lock()) page->loadNewData();
    });
}

void ActivityViewController::loadNewData() {
    // A pull always restarts from page 1, which makes ActLoadData clear the list before it adds
    // the reply's activities.
    currentPage = 1;
    requestData();
}

bool ActivityViewController::headerIsRefreshing() const {
    // False when there is no table or no header on it; callers use this so that a pull's notice is
    // shown only while a pull runs.
    auto* header = tableView ? kit::RefreshHeader::of(*tableView) : nullptr;
    return header && header->isRefreshing();
}

void ActivityViewController::endHeaderRefreshing() {
    if (auto* header = tableView ? kit::RefreshHeader::of(*tableView) : nullptr) header->endRefreshing();
}

void ActivityViewController::requestData() {
    ui::setNetworkActivity(true);
    // Without a network nothing is sent: a running pull ends with a notice, any other call stops
    // silently, and either way the activity indicator goes off.
    if (!HttpHelper::NetWorkIsOK()) {
        if (headerIsRefreshing()) {
            endHeaderRefreshing();
            ui::showNotice("网络异常,下拉重试");
        }
        ui::setNetworkActivity(false);
        return;
    }
    // The query's only parameter is t, the kind of activity this page lists; currentPage is not
    // sent.
    const std::string url = Config::shared().appBase() + "api/" + "app2/acts?";
    auto self = this->self<ActivityViewController>();
    HttpHelper::get(url, foundation::Json{{"t", t}},
                    [self](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        // A transport error is handled on the main queue and shows its notice only
                        // if the header is still refreshing.
                        if (error) {
                            foundation::MainQueue::async([self] {
                                if (!self->headerIsRefreshing()) return;
                                self->endHeaderRefreshing();
                                ui::showNotice("网络异常,下拉重试");
                            });
                        } else if (!body) {
                            // A reply without a body is only logged, and the list is left as it
                            // is.
                            foundation::Console::log("acts: a reply without a body");
                        } else {
                            // sync makes the callback wait until the rows are applied on the main
                            // thread, so the indicator below goes off only after that; capturing
                            // body by reference is sound because sync returns before body ends.
                            foundation::MainQueue::sync([&] { self->ActLoadData(*body); });
                        }
                        ui::setNetworkActivity(false);
                    });
}

void ActivityViewController::ActLoadData(const std::string& body) {
    // Each activity is built as its element is read. An element that is no object describes none (an empty
    // place here), yet counts as one the page received.
    std::vector<std::shared_ptr<ActivityModel>> activities;
    const auto reply = ReplyEnvelope::parseWithRows(
        body, activities, [](foundation::Json&& element) -> std::optional<std::shared_ptr<ActivityModel>> {
            if (!element.is_object()) return std::shared_ptr<ActivityModel>();
            return std::make_shared<ActivityModel>(ActivityModel::fromReply(element));
        });
    // data is null when the body did not parse into a reply.
    const foundation::Json* data = reply ? ReplyEnvelope::data(*reply) : nullptr;
    const bool accepted = reply && ReplyEnvelope::statusIntegerValueIsOne(*reply);
    // Example: data [5, {...}] gives activities of two entries, the first null, so hasActivities
    // is true and only one row is added below.
    const bool hasActivities = foundation::isArray(data) && !activities.empty();
    // A rejected reply shows its notice and still goes on: on page 1 the list is cleared, and any
    // activities the reply carried are added.
    if (!accepted) {
        ui::showNotice("没有活动");
    } else if (!hasActivities) {
        // An accepted reply without activities keeps what the page showed.
        if (headerIsRefreshing()) {
            ui::showNotice("加载失败!下拉重试");
            endHeaderRefreshing();
        }
        ui::setNetworkActivity(false);
        return;
    }
    // currentPage is 1 after every pull, so each reply that gets this far replaces the list
    // instead of extending it.
    if (currentPage == 1) actArray.clear();
    if (hasActivities) {
        for (auto& activity : activities)
            if (activity) actArray.push_back(std::move(activity));
    }
    refleshUI();
    // The header is ended after the reload whether or not a pull was running.
    endHeaderRefreshing();
}

void ActivityViewController::refleshUI() {
    if (tableView) tableView->reloadData();
}

int ActivityViewController::numberOfRowsInSection(kit::TableView& table, int) {
    // An empty list turns separator lines off, so the empty table draws no lines.
    table.separatorStyle = actArray.empty() ? kit::SeparatorStyle::None : kit::SeparatorStyle::SingleLine;
    return static_cast<int>(actArray.size());
}

std::shared_ptr<kit::TableViewCell> ActivityViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                  kit::IndexPath indexPath) {
    // The cell comes from the prototype "ActCell"; its subviews are reached by tag: 101 picture,
    // 102 title, 103 founder, 104 join count, 105 update time, 106 join button.
    auto cell = table.dequeueReusableCellWithIdentifier("ActCell", indexPath);
    const auto& act = actArray.at(static_cast<std::size_t>(indexPath.row));
    if (auto* label = tagged<kit::Label>(*cell, 102)) label->text = text(act->title);
    if (auto* label = tagged<kit::Label>(*cell, 103)) label->text = text(act->founder);
    if (auto* label = tagged<kit::Label>(*cell, 104)) label->text = "已经有" + text(act->join_nums) + "人参加";
    if (auto* label = tagged<kit::Label>(*cell, 105)) label->text = text(act->update_time);
    if (auto* picture = tagged<kit::ImageView>(*cell, 101)) {
        // The picture is shown for this page, which ties its loading to the page's appear and
        // leave calls.
        ActivityPicture::show(std::static_pointer_cast<kit::ImageView>(picture->shared()), act->pic_url, this);
    }
    // A cell comes back for other rows: its join button is wired once, and the touch names the row.
    auto* join = tagged<kit::Button>(*cell, 106);
    if (join && join->targetCount(kit::ControlEvent::TouchUpInside) == 0) {
        std::weak_ptr<ActivityViewController> weak = weakSelf<ActivityViewController>();
        join->addTarget(kit::ControlEvent::TouchUpInside, [weak](kit::View& sender, const kit::Touch& touch) {
            if (auto page = weak.lock()) page->JoinActBtnClicked(sender, touch);
        });
    }
    return cell;
}

void ActivityViewController::willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, kit::IndexPath) {
    // Zeroing the table's and the cell's layout margins and the separator inset keeps the content
    // and separator from being indented.
    table.layoutMargins = kit::Insets{};
    cell.layoutMargins = kit::Insets{};
    cell.separatorInset = kit::Insets{};
}

kit::NavigationController* ActivityViewController::pushingNavigation() const {
    // The parent's navigation controller while the parent lives; otherwise this page's own, and
    // when that is null nothing is pushed.
    if (auto parent = parentController.lock()) return parent->navigationController();
    return navigationController();
}

void ActivityViewController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    // A row outside actArray, as after the list changed under a selection, opens nothing.
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= actArray.size()) return;
    auto detail = activityStoryboard(*this)->instantiate<MovableInfoViewController>("ActDetailes");
    // The detail screen receives the same model object as the row.
    detail->actModel = actArray[static_cast<std::size_t>(indexPath.row)];
    if (auto* navigation = pushingNavigation()) navigation->pushViewController(detail, true);
}

void ActivityViewController::JoinActBtnClicked(kit::View&, const kit::Touch& touch) {
    if (!tableView) return;
    // The touch's point in the table's coordinates names the row under the button, which holds
    // however the cell was reused.
    const auto row = tableView->indexPathForRowAtPoint(touch.locationInView(*tableView));
    // A touch that names no row of the list would sign up for no activity: nothing opens.
    if (!row || row->row < 0 || static_cast<std::size_t>(row->row) >= actArray.size()) return;
    auto form = activityStoryboard(*this)->instantiate<JoinActViewController>("JoinAct");
    // The join form gets only the activity's id.
    form->actId = actArray[static_cast<std::size_t>(row->row)]->id;
    if (auto* navigation = pushingNavigation()) navigation->pushViewController(form, true);
}

void ActivityViewController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    // Binds the storyboard outlet "tableView"; code that reaches the table through this member
    // checks it for null.
    c.outlet("tableView", tableView);
}
