#pragma once

#include "community/NewsModel.h"

#include "foundation/Values.h"
#include "kit/Hud.h"
#include "kit/TableView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NewsInfoViewController;

// One news category: a table of its items that pages through the application server's list with the
// pull-to-refresh header (the first page again) and the load-more footer (the next page). The raw reply of
// the first page is kept in Documents as "newsinfo_<cid>.json" and shown when the network is missing or
// fails. A tap opens the article in the web page, pushed on the tabs screen's navigation controller. The
// scene "first" of storyboard "Body".
class SubNewsInfoViewController : public kit::ViewController,
                                  public kit::TableViewDataSource,
                                  public kit::TableViewDelegate {
public:
    std::weak_ptr<kit::TableView> tableView;
    std::vector<std::shared_ptr<NewsModel>> newsArray;
    // The page the latest request asked for: 1 after start and after every pull to refresh.
    long currentPage = 1;
    std::weak_ptr<NewsInfoViewController> parentController;
    int cid = 0;

    void viewDidLoad() override;

    void setupRefresh();
    void loadNewData();
    void loadMoreData();
    void requestData();
    void notNetwork_loadData();
    // Builds the list from reply bytes (or the cache file's) for the page they answer.
    void loadData(const std::string& bytes, long page);
    void refleshUI();

    // The cache file of this category.
    std::filesystem::path cacheFile() const;
    static std::string cacheFileName(int cid);
    // A reply element as a news item: texts as they are, numbers as their digits, anything else absent; a
    // JSON null "desc" reads "点击查看更多详情信息...".
    static std::shared_ptr<NewsModel> newsModelFrom(const foundation::Json& element);

    int numberOfSectionsInTableView(kit::TableView&) override { return 1; }
    int numberOfRowsInSection(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath indexPath) override;
    void willDisplayCell(kit::TableView& table, kit::TableViewCell& cell, kit::IndexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath indexPath) override;

    void connect(kit::Connections& c) override;

    const std::shared_ptr<kit::Hud>& hud() const { return m_hud; }

private:
    kit::TableView* table() const;
    void sendPage(long page);
    // Ends a load-more that could not be sent or failed: the next one asks for the same page again.
    void loadMoreFailed(long page);

    std::shared_ptr<kit::Hud> m_hud;
    // Raised by every pull to refresh: replies to requests sent before it are too old to be shown.
    std::uint64_t m_generation = 0;
    // The page the footer is loading, while it loads.
    std::optional<long> m_loadingMore;
};
