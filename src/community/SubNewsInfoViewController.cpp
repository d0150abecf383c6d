/*
 * Shows one news category, the one given by cid, as a list paged by "k", with a pull-to-refresh
 * header and a load-more footer. On load it shows the offline copy, newsinfo_<cid>.json in
 * Documents, or else starts the header's refresh. loadNewData and loadMoreData set currentPage;
 * sendPage posts the request and hands the reply to loadData on the main thread. Each refresh
 * bumps m_generation, so replies sent before it are dropped. m_loadingMore marks the page of a
 * load-more that is under way, and loadMoreFailed steps currentPage back when that page fails. A
 * first page that carries a list is also saved as the offline copy.
 */
#include "community/SubNewsInfoViewController.h"

#include "community/NewsInfoViewController.h"
#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/StoredDocuments.h"
#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/RunLoop.h"
#include "kit/ImageLoader.h"
#include "kit/RefreshControl.h"
#include "kit/Storyboard.h"
#include "ui/ScreenHelpers.h"
#include "ui/WebViewController.h"

#include <cstdio>

namespace {

// Shown as the description when the reply's "desc" is JSON null.
const char* const kNoDescription = "点击查看更多详情信息...";
const char* const kRetry = "网络异常,下拉重试";

// A field of a reply element as text: text as it is, a number as its digits, anything else absent.
std::optional<std::string> textOf(const foundation::Json& element, const char* key) {
    const foundation::Json* value = foundation::find(element, key);
    // An "id" of 7 gives "7"; true, an object or a missing key gives no value.
    if (!foundation::isText(value) && !foundation::isNumber(value)) return std::nullopt;
    return foundation::textForm(value);
}

} // namespace

std::string SubNewsInfoViewController::cacheFileName(int cid) {
    char name[32];
    // cid 3 gives "newsinfo_3.json"; 32 bytes hold the name with any int.
    std::snprintf(name, sizeof name, "newsinfo_%d.json", cid);
    return name;
}

std::filesystem::path SubNewsInfoViewController::cacheFile() const {
    return foundation::AppFolders::documents() / cacheFileName(cid);
}

std::shared_ptr<NewsModel> SubNewsInfoViewController::newsModelFrom(const foundation::Json& element) {
    auto model = std::make_shared<NewsModel>();
    model->id = textOf(element, "id");
    model->title = textOf(element, "title");
    model->cate_title = textOf(element, "cate_title");
    // Only a JSON null gets the fallback text; any other kind of value goes through textOf.
    model->desc = foundation::isNull(foundation::find(element, "desc")) ? std::optional<std::string>(kNoDescription)
                                                                         : textOf(element, "desc");
    model->setUpdate_time(textOf(element, "update_time"));
    model->pic_url = textOf(element, "pic_url");
    model->url = textOf(element, "url");
    return model;
}

kit::TableView* SubNewsInfoViewController::table() const {
    // Null while the "tableView" outlet is unset or gone, so every caller checks the result.
    auto list = tableView.lock();
    return list.get();
}

void SubNewsInfoViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // A page that opens tries again the pictures that failed before.
    kit::ImageLoader::shared().forgetFailures();
    // The header and footer are installed before notNetwork_loadData, which looks them up; the HUD
    // is shown first, and refleshUI or loadData dismiss it.
    currentPage = 1;
    newsArray.clear();
    setupRefresh();
    m_hud = kit::Hud::over(view());
    m_hud->show(kit::Hud::Mask::Black);
    notNetwork_loadData();
}

void SubNewsInfoViewController::setupRefresh() {
    kit::TableView* list = table();
    // Without a table there is nothing to attach the header and footer to.
    if (!list) return;
    auto weak = weakSelf<SubNewsInfoViewController>();
    auto header = kit::RefreshHeader::install(*list, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // So does a pull: the rows it brings ask for their failed pictures once more.
        kit::ImageLoader::shared().forgetFailures();
        self->loadNewData();
        // A refresh clears the footer's no-more-data state so the list can grow again.
        if (auto* footer = self->table() ? kit::LoadMoreFooter::of(*self->table()) : nullptr) footer->resetNoMoreData();
    });
    header->automaticallyChangeAlpha = true;
    auto footer = kit::LoadMoreFooter::install(*list, [weak] {
        if (auto self = weak.lock()) self->loadMoreData();
    });
    footer->automaticallyHidden = true;
}

void SubNewsInfoViewController::loadNewData() {
    // A load-more still on its way belongs to the list this refresh replaces: its reply is dropped.
    ++m_generation;
    if (m_loadingMore) {
        m_loadingMore.reset();
        if (auto* footer = table() ? kit::LoadMoreFooter::of(*table()) : nullptr; footer && footer->isRefreshing())
            footer->endRefreshing();
    }
    // The first page is asked for again, and its reply replaces the list.
    currentPage = 1;
    requestData();
}

void SubNewsInfoViewController::loadMoreData() {
    // While the first page is being fetched again, the next page is not known yet.
    if (auto* header = table() ? kit::RefreshHeader::of(*table()) : nullptr; header && header->isRefreshing()) {
        if (auto* footer = kit::LoadMoreFooter::of(*table())) footer->endRefreshing();
        return;
    }
    // currentPage moves forward before the request. From page 2 a pull-up asks for 3 and sets
    // m_loadingMore to 3, so loadData and loadMoreFailed can match the reply.
    currentPage += 1;
    m_loadingMore = currentPage;
    requestData();
}

void SubNewsInfoViewController::loadMoreFailed(long page) {
    // The mark clears only when it is this page's. currentPage 3 failing drops back to 2, so the
    // next pull-up asks for 3 again; page 1 is never stepped back.
    if (m_loadingMore == page) m_loadingMore.reset();
    if (currentPage == page && page > 1) currentPage = page - 1;
}

void SubNewsInfoViewController::requestData() { sendPage(currentPage); }

void SubNewsInfoViewController::sendPage(long page) {
    ui::setNetworkActivity(true);
    // Offline, the cached copy or the footer's end is shown and a load-more is undone, with no
    // request sent.
    if (!HttpHelper::isNetWorkReachable()) {
        notNetwork_loadData();
        if (page > 1) loadMoreFailed(page);
        ui::setNetworkActivity(false);
        return;
    }
    nlohmann::json params = nlohmann::json::object();
    params["cid"] = cid;
    // The first page sends only cid; page 3 sends cid and k=3.
    if (page != 1) params["k"] = page;
    // Taken now and compared on the main thread, so a refresh started in between makes this reply
    // stale.
    const std::uint64_t generation = m_generation;
    const std::filesystem::path cache = cacheFile();
    // The closure holds the page itself, so the page lives until its reply has run.
    auto self = this->self<SubNewsInfoViewController>();
    HttpHelper::get(
        Config::shared().appBase() + "api/" + "app2/news?", params,
        [self, page, generation, cache](const HttpHelper::Response&, const std::optional<std::string>& body,
                                        const std::optional<net::Error>& error) {
            if (error) {
                foundation::MainQueue::async([self, page, generation] {
                    // Only a current reply falls back to the cache or undoes its load-more; the
                    // "网络错误" notice shows either way.
                    if (generation == self->m_generation) {
                        self->notNetwork_loadData();
                        if (page > 1) self->loadMoreFailed(page);
                    }
                    kit::Hud::shared().showImage(std::nullopt, "网络错误");
                });
            } else if (!body) {
                // A reply without a body is only logged.
                foundation::Console::log("news: a reply without a body");
            } else {
                // Only a reply that carries a list replaces the offline first page; an error envelope of a
                // server fault leaves it as it was.
                if (page == 1) {
                    // Only the list's presence matters here: its items are read and let go.
                    std::vector<bool> none;
                    // The rows are parsed only to learn whether "data" is a list; each element is
                    // dropped.
                    auto reply = ReplyEnvelope::parseObjectWithRows(
                        *body, none, [](foundation::Json&&) -> std::optional<bool> { return std::nullopt; });
                    // The body is saved only when it holds a list and fits the size limit for news
                    // pages; a failed write is only logged.
                    if (reply && foundation::isArray(ReplyEnvelope::data(*reply)) &&
                        StoredDocuments::fits(cache.filename().string(), body->size(),
                                              StoredDocuments::kNewsPageLimit) &&
                        !foundation::writeFileAtomically(cache, *body))
                        foundation::Console::log("news: the offline copy could not be written: " + cache.string());
                }
                // Sync because the closure captures body by reference; a stale reply is not
                // loaded.
                foundation::MainQueue::sync([&] {
                    if (generation == self->m_generation) self->loadData(*body, page);
                });
            }
            ui::setNetworkActivity(false);
        });
}

void SubNewsInfoViewController::loadData(const std::string& bytes, long page) {
    // The load-more mark clears as soon as its page answers, whatever the answer holds.
    if (m_loadingMore == page) m_loadingMore.reset();
    kit::TableView* list = table();
    auto* header = list ? kit::RefreshHeader::of(*list) : nullptr;
    auto* footer = list ? kit::LoadMoreFooter::of(*list) : nullptr;
    // Each item is built as its element is read. An element that is no object is no item (an empty place
    // here), yet counts as one the page received.
    std::vector<std::shared_ptr<NewsModel>> items;
    auto reply = ReplyEnvelope::parseObjectWithRows(
        bytes, items, [](foundation::Json&& element) -> std::optional<std::shared_ptr<NewsModel>> {
            if (!element.is_object()) return std::shared_ptr<NewsModel>();
            return newsModelFrom(element);
        });
    const foundation::Json* data = reply ? ReplyEnvelope::data(*reply) : nullptr;
    // Four elements, three of them objects and one a number, give four items, and three of them
    // are appended. Page 1 first empties the list; later pages add to it.
    if (foundation::isArray(data) && !items.empty()) {
        if (page == 1) newsArray.clear();
        for (auto& item : items)
            if (item) newsArray.push_back(std::move(item));
        // The records hold their own texts; the reply goes before the cells take theirs.
        reply.reset();
        refleshUI();
        if (header && header->isRefreshing()) header->endRefreshing();
        if (footer && footer->isRefreshing()) footer->endRefreshing();
        return;
    }
    // No items (or no list at all): the end of the list; what shows stays.
    if (header && header->isRefreshing()) header->endRefreshing();
    if (footer) footer->endRefreshingWithNoMoreData();
    if (m_hud) m_hud->dismiss();
    ui::setNetworkActivity(false);
}

void SubNewsInfoViewController::notNetwork_loadData() {
    kit::TableView* list = table();
    auto* header = list ? kit::RefreshHeader::of(*list) : nullptr;
    auto* footer = list ? kit::LoadMoreFooter::of(*list) : nullptr;
    // A load-more that fails offline only stops the footer; the rows that show stay.
    if (footer && footer->isRefreshing()) {
        footer->endRefreshing();
        return;
    }
    // The cached copy, read within the size limit, is loaded as page 1 and replaces the list.
    if (auto cached = StoredDocuments::read(cacheFile(), StoredDocuments::kNewsPageLimit)) {
        currentPage = 1;
        loadData(*cached, 1);
        return;
    }
    // A refresh with neither network nor cache ends with "网络异常,下拉重试": shimmering over an empty
    // list, as an image notice over existing rows.
    if (header && header->isRefreshing()) {
        header->endRefreshing();
        if (!m_hud) return;
        if (newsArray.empty()) m_hud->showShimmering(kRetry);
        else m_hud->showImage(std::nullopt, kRetry);
        return;
    }
    // Neither case applies, as on first load: the header's refresh is started.
    if (header) header->beginRefreshing();
}

void SubNewsInfoViewController::refleshUI() {
    if (m_hud) m_hud->dismiss();
    if (auto* list = table()) list->reloadData();
}

int SubNewsInfoViewController::numberOfRowsInSection(kit::TableView& list, int) {
    // Separators are hidden while the list is empty.
    list.separatorStyle = newsArray.empty() ? kit::SeparatorStyle::None : kit::SeparatorStyle::SingleLine;
    return static_cast<int>(newsArray.size());
}

std::shared_ptr<kit::TableViewCell> SubNewsInfoViewController::cellForRowAtIndexPath(kit::TableView& list,
                                                                                     kit::IndexPath indexPath) {
    auto cell = list.dequeueReusableCellWithIdentifier("NewsCell", indexPath);
    // at() throws for a row past newsArray; the row count matches the array's size.
    const NewsModel& news = *newsArray.at(static_cast<std::size_t>(indexPath.row));
    if (auto* picture = dynamic_cast<kit::ImageView*>(cell->viewWithTag(101))) {
        auto shared = std::static_pointer_cast<kit::ImageView>(picture->shared());
        // An absent pic_url passes an empty string; "aio_image_fail" is what shows when no picture
        // loads.
        kit::ImageLoader::shared().setImage(shared, news.pic_url.value_or(""), kit::Image::named("aio_image_fail"));
    }
    auto put = [&](int tag, const std::optional<std::string>& text) {
        // Labels at tags 102 to 105; a missing tag or another view kind is skipped, and absent
        // text shows as empty.
        if (auto* label = dynamic_cast<kit::Label*>(cell->viewWithTag(tag))) label->text = text.value_or("");
    };
    put(102, news.title);
    put(103, news.desc);
    put(104, news.cate_title);
    put(105, news.update_time());
    return cell;
}

void SubNewsInfoViewController::willDisplayCell(kit::TableView& list, kit::TableViewCell& cell, kit::IndexPath) {
    // Separators from edge to edge.
    list.layoutMargins = {};
    cell.layoutMargins = {};
    cell.separatorInset = {};
}

void SubNewsInfoViewController::didSelectRowAtIndexPath(kit::TableView& list, kit::IndexPath indexPath) {
    list.deselectRowAtIndexPath(indexPath, true);
    // A row outside the list is ignored after the deselection.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(newsArray.size())) return;
    const NewsModel& news = *newsArray[static_cast<std::size_t>(indexPath.row)];
    auto page = std::make_shared<WebViewController>();
    page->setTitle("资讯详情");
    page->url = news.url.value_or("");
    page->imageUrl = news.pic_url.value_or("");
    // The id is passed on as it is, absent or not.
    page->cid = news.id;
    auto tabs = parentController.lock();
    // Pushed onto the container's navigation controller, through the weak parent; with no parent
    // nothing opens.
    if (auto* navigation = tabs ? tabs->navigationController() : nullptr) navigation->pushViewController(page, true);
}

void SubNewsInfoViewController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    // Binds the weak "tableView" outlet that table() reads.
    c.outlet("tableView", tableView);
}
