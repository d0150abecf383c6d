#include "exam/zykcapViewController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "exam/ClassMoreController.h"
#include "exam/SearchInputFilter.h"
#include "exam/ZySearchCell.h"
#include "foundation/RunLoop.h"
#include "kit/Alerts.h"
#include "kit/Hud.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"

namespace {

void alert(const std::optional<std::string>& message) {
    kit::AlertView::make("提示", message, {}, "确定")->show();
}

} // namespace

zykcapViewController::zykcapViewController() : kit::TableViewController(kit::TableStyle::Plain) {}

void zykcapViewController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    setTitle("专业查询");
}

bool zykcapViewController::shouldChangeTextInRange(kit::SearchBar&, kit::Range, const std::string& replacement) {
    return !shouldRefuseSearchReplacement(replacement);
}

void zykcapViewController::textDidChange(kit::SearchBar&, const std::string& text) {
    // Every edit makes the replies to earlier texts stale, also one that sends nothing, and calls off the
    // search still out for them.
    ++m_requestNumber;
    if (m_search) {
        m_search->cancel();
        m_search.reset();
    }
    m_searchText = text;
    // The edits of one moment (keys typed before the screen could answer, a paste) ask once, for the text
    // they leave: a search goes out when the main thread next turns.
    if (m_searchPosted) return;
    m_searchPosted = true;
    auto weak = weakSelf<zykcapViewController>();
    foundation::MainQueue::async([weak] {
        if (auto self = weak.lock()) self->sendSearch();
    });
}

void zykcapViewController::sendSearch() {
    m_searchPosted = false;
    const unsigned number = m_requestNumber;
    if (!HttpHelper::NetWorkIsOK()) {
        kit::Hud::shared().dismiss();
        // A search called off for this text no longer switches the indicator off.
        ui::setNetworkActivity(false);
        alert("请检查网络");
        return;
    }
    // The helper escapes the text for the query; clearing the text asks with an empty "key".
    const foundation::Json params = {{"key", m_searchText}};
    ui::setNetworkActivity(true);
    kit::Hud::shared().showWithStatus("搜索中");
    auto current = ui::whileNewest(weakSelf<zykcapViewController>(), &zykcapViewController::m_requestNumber, number);
    const std::string url = Config::shared().examBase() + "kvt/appAction_queryZYKCAP.action?";
    HttpHelper::get(url, params,
                    ui::finishOfNewest([current] { return current() != nullptr; },
                                       [current](const std::string& body) { current()->loadData(body); }),
                    ui::supersedeSearch(m_search));
}

void zykcapViewController::loadData(const std::string& body) {
    // Each major is built as its element is read; a reply that fails keeps none of them.
    auto reply = ReplyEnvelope::parseWithRows(
        body, zyArray, [](foundation::Json&& element) -> std::optional<std::shared_ptr<ZyDataModel>> {
            if (!element.is_object()) return std::nullopt;
            return std::make_shared<ZyDataModel>(element);
        });
    kit::Hud::shared().dismiss();
    if (reply && ReplyEnvelope::statusEqualsNumberOne(*reply)) {
        refreshUI();
        return;
    }
    zyArray.clear();
    alert(reply ? ReplyEnvelope::msg(*reply) : std::nullopt);
    refreshUI();
}

void zykcapViewController::refreshUI() {
    tableView().reloadData();
}

int zykcapViewController::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(zyArray.size());
}

std::shared_ptr<kit::TableViewCell> zykcapViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                kit::IndexPath indexPath) {
    auto cell =
        std::dynamic_pointer_cast<ZySearchCell>(table.dequeueReusableCellWithIdentifier("SearchZyCell", indexPath));
    if (!cell) return std::make_shared<kit::TableViewCell>();
    const auto& major = *zyArray.at(static_cast<std::size_t>(indexPath.row));
    if (auto label = cell->zydm.lock()) label->text = major.zydm.value_or("");
    if (auto label = cell->zymc.lock()) label->text = major.zymc.value_or("");
    return cell;
}

void zykcapViewController::didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath indexPath) {
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= zyArray.size()) return;
    auto courses = kit::Storyboard::named("ClassMoreBody")->instantiate<ClassMoreController>("ClassMore");
    courses->zydm = zyArray[static_cast<std::size_t>(indexPath.row)]->zydm.value_or("");
    if (auto* nav = navigationController()) nav->pushViewController(courses, true);
}

void zykcapViewController::connect(kit::Connections& c) {
    kit::TableViewController::connect(c);
    c.outlet("searchBar", searchBar);
}
