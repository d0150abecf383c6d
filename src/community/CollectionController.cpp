#include "community/CollectionController.h"

#include "community/CollectionCell.h"
#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "foundation/RunLoop.h"
#include "kit/ImageLoader.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"
#include "ui/WebViewController.h"

#include <algorithm>

namespace {

using foundation::Json;

std::string collectsUrl() { return Config::shared().appBase() + "api/" + "app2/collects?"; }

// The reply with the favourites of its "data" in records, last first: the server lists the oldest first. Each
// favourite is built as its element is read; nothing when the body is no JSON object.
std::optional<Json> readFavourites(const std::string& body, CollectionController::Records& records) {
    auto reply = ReplyEnvelope::parseObjectWithRows(
        body, records, [](Json&& element) -> std::optional<std::shared_ptr<CollectionModel>> {
            if (!element.is_object()) return std::nullopt;
            return std::make_shared<CollectionModel>(element);
        });
    std::reverse(records.begin(), records.end());
    return reply;
}

} // namespace

CollectionController::~CollectionController() { ui::setNetworkActivity(false); }

void CollectionController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // Opening the favourites tries again the pictures that failed before; their reloads do not.
    kit::ImageLoader::shared().forgetFailures();
    setTitle("我的收藏");
    setupTableview();
    getUserInfo();
    cArray.clear();
    automaticallyAdjustsScrollViewInsets = false;
    if (search) {
        m_searchDisplay = std::make_unique<kit::SearchDisplayController>(search, *this);
        m_searchDisplay->delegate = this;
        m_searchDisplay->setSearchResultsDataSource(this);
        // Results open like the rows beneath them.
        m_searchDisplay->setSearchResultsDelegate(this);
        search->delegate = this;
    }
    requsetData();
}

void CollectionController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
}

void CollectionController::getUserInfo() { user = UserModel::load(); }

void CollectionController::setupTableview() {
    if (auto list = tableview.lock()) {
        list->dataSource = this;
        list->delegate = this;
    }
}

void CollectionController::requsetData() {
    ui::setNetworkActivity(true);
    Json params = Json::object();
    if (user && user->email) params["uid"] = *user->email;
    auto weak = weakSelf<CollectionController>();
    HttpHelper::get(collectsUrl(), params,
                    [weak](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        // A transport error leaves the list as it is and says nothing.
                        if (!error && body) {
                            foundation::MainQueue::sync([&] {
                                if (auto screen = weak.lock()) screen->loadData3(*body);
                            });
                        } else if (!error) {
                            foundation::MainQueue::async([] { ui::showNotice("请检查网络"); });
                        }
                        foundation::MainQueue::async([] { ui::setNetworkActivity(false); });
                    });
}

void CollectionController::loadData3(const std::string& body) {
    Records records;
    auto reply = readFavourites(body, records);
    if (!reply || !ReplyEnvelope::statusIntegerValueIsOne(*reply)) return;
    const Json* data = ReplyEnvelope::data(*reply);
    // A "data" that is no list is read like a missing one: the server's message says why.
    if (!foundation::isArray(data)) {
        if (auto message = ReplyEnvelope::msg(*reply)) ui::showNotice(std::move(message));
        return;
    }
    cArray = std::move(records);
    // The records hold their own texts; the reply goes before the cells take theirs.
    reply.reset();
    reloadLists();
}

void CollectionController::filtrationData(const std::string& text) {
    // The newest search replaces what an earlier one showed; until its reply comes it shows nothing.
    const unsigned number = ++m_searchNumber;
    sArray = Records{};
    reloadLists();
    ui::setNetworkActivity(true);
    Json params = Json::object();
    if (user && user->email) params["uid"] = *user->email;
    params["k"] = text;
    auto current = ui::whileNewest(weakSelf<CollectionController>(), &CollectionController::m_searchNumber, number);
    HttpHelper::get(
        collectsUrl(), params,
        [current](const HttpHelper::Response&, const std::optional<std::string>& body,
                  const std::optional<net::Error>& error) {
            // A search that fails says so, so that it never reads as one that matched nothing.
            std::optional<std::string> notice;
            Records records;
            if (error || !body) {
                notice = "网络错误";
            } else if (const auto reply = readFavourites(*body, records);
                       !reply || !ReplyEnvelope::statusIntegerValueIsOne(*reply)) {
                if (reply) notice = ReplyEnvelope::msg(*reply);
            } else if (const Json* data = ReplyEnvelope::data(*reply); foundation::isArray(data)) {
                foundation::MainQueue::async([current, records = std::move(records)] {
                    if (auto screen = current()) {
                        screen->sArray = records;
                        screen->reloadLists();
                    }
                });
            } else {
                notice = ReplyEnvelope::msg(*reply);
            }
            if (notice) {
                foundation::MainQueue::async([current, message = *notice] {
                    if (current()) ui::showNotice(message);
                });
            }
            foundation::MainQueue::async([] { ui::setNetworkActivity(false); });
        },
        ui::supersedeSearch(m_search));
}

const CollectionController::Records& CollectionController::shownRecords() const { return sArray ? *sArray : cArray; }

void CollectionController::reloadLists() {
    if (auto list = tableview.lock()) list->reloadData();
    if (m_searchDisplay && m_searchDisplay->isActive()) m_searchDisplay->searchResultsTableView().reloadData();
}

void CollectionController::coverListWhileSearching() {
    if (auto list = tableview.lock()) list->hidden = m_searchDisplay && m_searchDisplay->isActive();
}

void CollectionController::openWebPage(const CollectionModel& record) {
    auto page = std::make_shared<WebViewController>();
    page->url = record.url.value_or("");
    page->imageUrl = record.pic_url.value_or("");
    page->setTitle("资讯详情");
    if (auto* navigation = navigationController()) navigation->pushViewController(page, true);
}

int CollectionController::numberOfRowsInSection(kit::TableView&, int) {
    return static_cast<int>(shownRecords().size());
}

std::shared_ptr<kit::TableViewCell> CollectionController::cellForRowAtIndexPath(kit::TableView& list,
                                                                                kit::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<CollectionCell>(list.dequeueReusableCellWithIdentifier("CollectionCell"));
    if (!cell) cell = kit::nib::loadLast<CollectionCell>("CollectionCell", this);
    cell->show(*shownRecords().at(static_cast<std::size_t>(indexPath.row)));
    return cell;
}

std::optional<double> CollectionController::heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) { return 95.0; }

void CollectionController::didSelectRowAtIndexPath(kit::TableView& list, kit::IndexPath indexPath) {
    list.deselectRowAtIndexPath(indexPath, true);
    const Records& shown = shownRecords();
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(shown.size())) return;
    // The record stays alive while the page is pushed, whatever a reply does to the lists meanwhile.
    const auto record = shown[static_cast<std::size_t>(indexPath.row)];
    openWebPage(*record);
}

void CollectionController::searchBarTextDidBeginEditing(kit::SearchBar&) {
    if (m_searchDisplay) m_searchDisplay->setActive(true);
    coverListWhileSearching();
}

void CollectionController::textDidChange(kit::SearchBar&, const std::string& text) {
    if (m_searchDisplay) m_searchDisplay->searchTextChanged(text);
    coverListWhileSearching();
}

void CollectionController::searchBarSearchButtonClicked(kit::SearchBar& bar) {
    filtrationData(bar.text());
    bar.resignFirstResponder();
}

void CollectionController::searchBarCancelButtonClicked(kit::SearchBar& bar) {
    // A reply still on its way belongs to a search that is over.
    ++m_searchNumber;
    sArray.reset();
    bar.setText("");
    reloadLists();
    bar.resignFirstResponder();
    if (m_searchDisplay) m_searchDisplay->setActive(false);
    coverListWhileSearching();
}

void CollectionController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    c.outlet("tableview", tableview);
    c.outlet("search", search);
}
