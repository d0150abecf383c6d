/*
 * Tests for the news tabs: four SubNewsInfoViewController pages under a NewsInfoViewController,
 * each loading its own category. They cover first loads, paging through load-more,
 * pull-to-refresh, the per-category offline copy, picture downloads and the disk cache, lenient
 * reading of item fields, and opening an article. SetUp fills the pages map, keyed by category and
 * page number, and the server handler looks each request up in it at the moment it arrives. A test
 * therefore changes the next reply just by overwriting an entry. Helpers pair every gesture with
 * running the main loop and settle, so each step sees its replies fully handled.
 */
#include "ui/UiFixture.h"

#include "community/NewsClasses.h"
#include "community/NewsInfoViewController.h"
#include "community/SubNewsInfoViewController.h"
#include "kit/DriverGestures.h"
#include "kit/ImageDiskCache.h"
#include "kit/ImageLoader.h"
#include "kit/RefreshControl.h"
#include "ui/WebViewController.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using uitest::UiTest;

const char* const kNewsPath = "/api/app2/news";

// Builds one news object whose title, summary, picture and article addresses all derive from the
// id. For example, id "102" gives the picture and article addresses that the tap test expects.
json item(const std::string& id, const std::string& cate = "公告") {
    return {{"id", id},
            {"title", "标题" + id},
            {"cate_title", cate},
            {"desc", "摘要" + id},
            {"update_time", "2025-12-01 09:30:00"},
            {"pic_url", "http://127.0.0.1:1/p" + id + ".jpg"},
            {"url", "http://127.0.0.1:1/news/" + id + ".html"}};
}

// Wraps the items in a successful envelope (status 1, empty msg). An empty id list gives a success
// whose data is an empty array.
json page(std::vector<std::string> ids) {
    json data = json::array();
    for (const auto& id : ids) data.push_back(item(id));
    return {{"status", 1}, {"msg", ""}, {"data", data}};
}

class NewsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        registerNewsClasses();
        // Category 1 has two full pages and then nothing; the others one item each.
        pages[{1, 1}] = support::Reply::json(page({"101", "102"}));
        pages[{1, 2}] = support::Reply::json(page({"103", "104"}));
        pages[{1, 3}] = support::Reply::json(page({}));
        // Categories 2 to 4 get one item each, with the id derived from the category: category 2
        // gives "201".
        for (int cid = 2; cid <= 4; ++cid) pages[{cid, 1}] = support::Reply::json(page({std::to_string(cid) + "01"}));
        server.handle(kNewsPath, [this](const support::RecordedRequest& r) {
            // A missing cid becomes 0, which matches no entry. A missing k counts as page 1,
            // because the first page is requested without "k".
            const int cid = std::stoi(r.param("cid").value_or("0"));
            const int k = std::stoi(r.param("k").value_or("1"));
            auto it = pages.find({cid, k});
            // Any page not in the map, such as category 1 page 4, is answered with an empty list
            // rather than an error.
            return it == pages.end() ? support::Reply::json(page({})) : it->second;
        });
    }

    // The news tabs pushed as the tab bar would show them; waits until the first page has been answered.
    std::shared_ptr<NewsInfoViewController> openNews(bool wait = true) {
        auto tabs = kit::Storyboard::named("Main")->instantiate<NewsInfoViewController>("NewsInfo");
        navigation->pushViewController(tabs, false);
        // Running the loop until idle lets the tabs load and the visible page send its request.
        // settle then waits for the reply unless the caller asked not to wait.
        foundation::RunLoop::main().runUntilIdle();
        if (wait) settle();
        return tabs;
    }
    static SubNewsInfoViewController& category(NewsInfoViewController& tabs, int index) {
        return *tabs.controllers.at(static_cast<std::size_t>(index));
    }
    static std::vector<std::string> ids(const SubNewsInfoViewController& news) {
        std::vector<std::string> out;
        // An item without an id shows as "-", so it still takes a place in the comparison.
        for (const auto& model : news.newsArray) out.push_back(model->id.value_or("-"));
        return out;
    }
    static kit::LoadMoreFooter& footer(SubNewsInfoViewController& news) {
        return *kit::LoadMoreFooter::of(*news.tableView.lock());
    }
    static kit::RefreshHeader& header(SubNewsInfoViewController& news) {
        return *kit::RefreshHeader::of(*news.tableView.lock());
    }
    // Collects the "k" of each request for this category in sending order. The first page appears
    // as nullopt because it carries no "k".
    std::vector<std::optional<std::string>> pagesAsked(int cid) const {
        std::vector<std::optional<std::string>> out;
        for (const auto& r : server.requestsTo(kNewsPath))
            if (r.param("cid") == std::to_string(cid)) out.push_back(r.param("k"));
        return out;
    }
    std::filesystem::path cache(int cid) const {
        // Each category keeps its offline copy of the first page in the documents folder, under a
        // name SubNewsInfoViewController derives from the cid.
        return foundation::AppFolders::documents() / SubNewsInfoViewController::cacheFileName(cid);
    }
    void more() {
        ASSERT_TRUE(kit::gestures::more(driver));
        foundation::RunLoop::main().runUntilIdle();
        settle();
    }
    void pull() {
        ASSERT_TRUE(kit::gestures::pull(driver));
        foundation::RunLoop::main().runUntilIdle();
        settle();
    }

    // Read by the server handler on every request, so assignments made mid-test take effect for
    // the next request.
    std::map<std::pair<int, int>, support::Reply> pages;
};

TEST_F(NewsTest, TheTabsShowFourCategoriesAndEachPageAsksForItsOwn) {
    auto tabs = openNews();
    EXPECT_EQ(tabs->titles, (std::vector<std::string>{"公告", "报名报考", "备考心得", "考籍毕业"}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(category(*tabs, i).cid, i + 1);
    const auto& strip = *tabs->segmentTapView;
    EXPECT_EQ(strip.buttonsArray[1]->titleColorForState(kit::ControlState::Normal), kit::Color::grayColor());
    EXPECT_EQ(strip.buttonsArray[1]->titleColorForState(kit::ControlState::Selected), kit::Color::rgb(36, 166, 253));
    EXPECT_EQ(strip.lineImageView->backgroundColor, kit::Color::rgb(36, 166, 253));
    EXPECT_EQ(strip.buttonsArray[1]->titleLabel().font.size, 14);
    // Only the page on screen has loaded; the first page goes out without "k".
    EXPECT_EQ(pagesAsked(1), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_TRUE(pagesAsked(2).empty());
    EXPECT_EQ(ids(category(*tabs, 0)), (std::vector<std::string>{"101", "102"}));
    EXPECT_NE(screen().find("titles: *公告* | 报名报考"), std::string::npos) << screen();
    // The item's picture address is unreachable: its row shows the placeholder, as every row picture reads.
    EXPECT_NE(screen().find("- [picture aio_image_fail] | 标题101 | 摘要101 | 公告 | 2025-12-01"), std::string::npos)
        << screen();

    ASSERT_TRUE(kit::gestures::swipe(driver, "left"));
    // The page turn has to finish before the second page counts as shown and sends its request.
    // The strip's slide needs its own wait before the selection mark moves.
    wait(kit::PageViewController::turnDuration);
    foundation::RunLoop::main().runUntilIdle();
    settle();
    EXPECT_EQ(pagesAsked(2), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(ids(category(*tabs, 1)), (std::vector<std::string>{"201"}));
    wait(SegmentTapView::kSlideDuration);
    EXPECT_NE(screen().find("titles: 公告 | *报名报考*"), std::string::npos) << screen();
}

// Each reply shape decides three things: which rows appear, whether the footer ends the list, and
// whether the reply is written as the offline copy. The copy is kept only when "data" is a list,
// even an empty one or one with some elements that are not objects.
TEST_F(NewsTest, RepliesBecomeRowsOrEndTheList) {
    struct Case {
        const char* name;
        support::Reply reply;
        std::vector<std::string> ids;
        bool noMoreData;
        bool cached;
    };
    const Case cases[] = {
        {"items", support::Reply::json(page({"101", "102"})), {"101", "102"}, false, true},
        {"empty list", support::Reply::json(page({})), {}, true, true},
        {"refusal without data", support::Reply::json({{"status", 0}, {"msg", "服务器忙"}}), {}, true, false},
        {"data not a list", support::Reply::json({{"status", 1}, {"data", {{"id", "1"}}}}), {}, true, false},
        {"not JSON", support::Reply::text("<html>502</html>"), {}, true, false},
        {"a JSON array", support::Reply::json(json::array({1, 2})), {}, true, false},
        {"elements that are no objects", support::Reply::json({{"data", {1, "x", nullptr, item("9")}}}), {"9"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without removing the copy, each case after the first would show the previous case's
        // saved page instead of asking for its own reply.
        std::filesystem::remove(cache(1));
        pages[{1, 1}] = c.reply;
        auto tabs = openNews();
        auto& news = category(*tabs, 0);
        EXPECT_EQ(ids(news), c.ids);
        EXPECT_EQ(footer(news).state() == kit::LoadMoreFooter::State::NoMoreData, c.noMoreData);
        EXPECT_FALSE(header(news).isRefreshing());
        EXPECT_FALSE(news.hud()->isVisible());
        EXPECT_EQ(foundation::fileExists(cache(1)), c.cached);
        // The table asks for its rows when it is drawn; an empty list has no separators.
        screen();
        EXPECT_EQ(news.tableView.lock()->separatorStyle,
                  c.ids.empty() ? kit::SeparatorStyle::None : kit::SeparatorStyle::SingleLine);
        // Popping drops this case's tabs, so the next case opens fresh pages that ask for the
        // first page again.
        navigation->popViewControllerAnimated(false);
    }
}

// Exercises one item with fields of the wrong type and one that has only an id.
TEST_F(NewsTest, ItemFieldsAreReadSafely) {
    json odd = item("5");
    odd["desc"] = nullptr;
    odd["update_time"] = "2025-12";
    odd["id"] = 5;
    odd["title"] = json::object({{"deep", json::array({json::array()})}});
    json missing = {{"id", "6"}};
    pages[{1, 1}] = support::Reply::json({{"data", {odd, missing}}});
    auto tabs = openNews();
    auto& news = category(*tabs, 0);
    ASSERT_EQ(news.newsArray.size(), 2u);
    const NewsModel& first = *news.newsArray[0];
    // The numeric id 5 is read as the string "5", while a title that is an object is dropped to
    // nullopt.
    EXPECT_EQ(first.id, "5");
    // A null summary gets the placeholder text, while the entirely missing summary of the second
    // item stays empty.
    EXPECT_EQ(first.desc, "点击查看更多详情信息...");
    EXPECT_EQ(first.update_time(), "2025-12");
    EXPECT_EQ(first.title, std::nullopt);
    const NewsModel& second = *news.newsArray[1];
    EXPECT_EQ(second.desc, std::nullopt) << "a missing summary stays empty";
    EXPECT_EQ(second.update_time(), std::nullopt);
    EXPECT_NE(screen().find("- [picture aio_image_fail] | 点击查看更多详情信息... | 公告 | 2025-12"), std::string::npos)
        << screen();
}

TEST(NewsModelTest, UpdateTimeKeepsItsFirstTenCharactersWithoutSplittingOne) {
    // Chinese text keeps exactly ten characters. In the emoji case the emoji would be the tenth
    // character, yet it is dropped whole, so the cut is not a plain count of characters. An absent
    // time stays absent.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"2025-12-01 09:30:00", "2025-12-01"},
        {"2025-12", "2025-12"},
        {"十二月一日上午九点半开始", "十二月一日上午九点半"},
        {"2025-12-0😀 09:30", "2025-12-0"},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [given, kept] : cases) {
        SCOPED_TRACE(given.value_or("(none)"));
        NewsModel news;
        news.setUpdate_time(given);
        EXPECT_EQ(news.update_time(), kept);
    }
}

TEST_F(NewsTest, LoadMoreReachesTheEndAndAPullStartsAgain) {
    auto tabs = openNews();
    auto& news = category(*tabs, 0);
    // The first load-more asks for page 2 and appends "103" and "104". The second gets page 3's
    // empty list, which ends the list without removing rows.
    more();
    EXPECT_EQ(ids(news), (std::vector<std::string>{"101", "102", "103", "104"}));
    EXPECT_EQ(footer(news).state(), kit::LoadMoreFooter::State::Idle);
    more();
    EXPECT_EQ(ids(news).size(), 4u);
    EXPECT_EQ(footer(news).state(), kit::LoadMoreFooter::State::NoMoreData);
    EXPECT_FALSE(kit::gestures::more(driver)) << "no more data: the footer takes no scroll";
    // Page 3 was asked once only: after the end, the gesture is refused and nothing more is sent.
    EXPECT_EQ(pagesAsked(1), (std::vector<std::optional<std::string>>{std::nullopt, "2", "3"}));

    // The pull asks for the first page again without "k", replaces the four rows with page 1's
    // two, and reopens the footer at page 1.
    pull();
    EXPECT_EQ(pagesAsked(1).back(), std::nullopt);
    EXPECT_EQ(ids(news), (std::vector<std::string>{"101", "102"}));
    EXPECT_EQ(footer(news).state(), kit::LoadMoreFooter::State::Idle);
    EXPECT_EQ(news.currentPage, 1);
}

// The items' pictures cannot be read (nothing listens at their address): loading more redraws the rows
// without asking for the first page's pictures again; a pull asks for them once more.
TEST_F(NewsTest, BrokenPicturesAreAskedAgainOnlyAfterAPull) {
    auto& loader = kit::ImageLoader::shared();
    // The loader is shared, so the test counts only downloads made after this point.
    const int before = loader.downloadCount();
    auto tabs = openNews();
    auto& news = category(*tabs, 0);
    // Scrolling to each row before asking for its cell makes every row draw and request its
    // picture. settle lets the failed downloads finish.
    auto drawRows = [&] {
        auto& table = *news.tableView.lock();
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            table.scrollToRowAtIndexPath({0, row});
            table.cellForRowAtIndexPath({0, row});
        }
        settle();
    };
    drawRows();
    // Two rows give two failed downloads.
    EXPECT_EQ(loader.downloadCount() - before, 2);
    more();
    drawRows();
    drawRows();
    // Load-more adds two rows and two downloads. Drawing every row twice asks nothing again for
    // pictures that already failed.
    EXPECT_EQ(loader.downloadCount() - before, 4) << "only the new page's pictures";
    pull();
    drawRows();
    // After the pull, the first page's two pictures are requested once more, 6 in all, and a
    // second draw adds none.
    EXPECT_EQ(loader.downloadCount() - before, 6) << "the pull asks for the first page's pictures again";
    drawRows();
    EXPECT_EQ(loader.downloadCount() - before, 6);
}

TEST_F(NewsTest, AFailedLoadMoreAsksForTheSamePageAgain) {
    auto tabs = openNews();
    auto& news = category(*tabs, 0);
    // The connection drops: the list stays, "网络错误" shows, and the footer can be used again.
    pages[{1, 2}] = support::Reply::dropped();
    more();
    EXPECT_EQ(ids(news), (std::vector<std::string>{"101", "102"}));
    EXPECT_EQ(footer(news).state(), kit::LoadMoreFooter::State::Idle);
    EXPECT_EQ(kit::Hud::shared().status(), "网络错误");

    // No network at all: "没有网络", nothing is sent and the offline copy is not read.
    networkOn(false);
    more();
    EXPECT_EQ(kit::Hud::shared().status(), "没有网络");
    EXPECT_EQ(footer(news).state(), kit::LoadMoreFooter::State::Idle);
    EXPECT_EQ(ids(news), (std::vector<std::string>{"101", "102"}));

    networkOn(true);
    pages[{1, 2}] = support::Reply::json(page({"103", "104"}));
    more();
    EXPECT_EQ(pagesAsked(1), (std::vector<std::optional<std::string>>{std::nullopt, "2", "2"}));
    EXPECT_EQ(ids(news), (std::vector<std::string>{"101", "102", "103", "104"}));
}

TEST_F(NewsTest, ARefreshOverlappingALoadMoreNeverAppendsTheOlderReply) {
    // Runs both orders of answer: the load-more's page 2 first, or the refresh's page 1 first.
    for (bool olderFirst : {true, false}) {
        SCOPED_TRACE(olderFirst ? "load-more answered first" : "refresh answered first");
        // Frees any reply still held from the previous round before the replies are set up again.
        server.releaseAll();
        pages[{1, 1}] = support::Reply::json(page({"101", "102"}));
        pages[{1, 2}] = support::Reply::json(page({"103", "104"}));
        auto tabs = openNews();
        auto& news = category(*tabs, 0);
        pages[{1, 2}] = support::Reply::json(page({"103", "104"})).held();
        // The refresh's new first page repeats "101", so a stray append of the older page 2 would
        // show up as extra rows.
        pages[{1, 1}] = support::Reply::json(page({"105", "101"})).held();
        // Clears the log so the two held requests are the only ones. The load-more is held first,
        // at index 0, and the refresh second, at index 1.
        server.clearRequests();
        ASSERT_TRUE(kit::gestures::more(driver));
        foundation::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(server.waitForHeld(1));
        ASSERT_TRUE(kit::gestures::pull(driver));
        foundation::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(server.waitForHeld(2));
        auto held = server.held();
        // The first answer is handled completely while the other is still held.
        auto firstHandled = [] {
            // At most one background task left means the released reply has been fully handled
            // while the other is still waiting. The 30 bounds how long runUntil waits.
            return foundation::RunLoop::main().runUntil([] { return foundation::Background::inFlight() <= 1; }, 30);
        };
        server.release(olderFirst ? held[0] : held[1]);
        ASSERT_TRUE(firstHandled());
        foundation::RunLoop::main().runUntilIdle();
        server.release(olderFirst ? held[1] : held[0]);
        settle();
        // Whichever reply arrives first, only the refresh's list remains.
        EXPECT_EQ(ids(news), (std::vector<std::string>{"105", "101"}));
        EXPECT_EQ(footer(news).state(), kit::LoadMoreFooter::State::Idle);
        EXPECT_FALSE(header(news).isRefreshing());
        // The next load-more goes on from the new first page.
        pages[{1, 2}] = support::Reply::json(page({"103", "104"}));
        more();
        // Paging then resumes from page 2 after the refreshed first page.
        EXPECT_EQ(ids(news), (std::vector<std::string>{"105", "101", "103", "104"}));
        navigation->popViewControllerAnimated(false);
    }
}

TEST_F(NewsTest, WithoutNetworkTheCachedFirstPageShowsAndElseARetryHint) {
    // A first start without network: "没有网络", then the hint over an empty list without separators.
    networkOn(false);
    auto tabs = openNews();
    auto& news = category(*tabs, 0);
    // With no network and no offline copy, nothing is sent.
    EXPECT_TRUE(server.requestsTo(kNewsPath).empty());
    std::vector<std::string> images;
    for (const auto& m : kit::Hud::shared().history())
        if (m.kind == kit::Hud::Kind::Image) images.push_back(m.text);
    // Exactly one image message was shown, which was "没有网络".
    EXPECT_EQ(images, std::vector<std::string>{"没有网络"});
    EXPECT_EQ(news.hud()->currentKind(), kit::Hud::Kind::Shimmering);
    EXPECT_EQ(news.hud()->status(), "网络异常,下拉重试");
    EXPECT_NE(screen().find("~ 网络异常,下拉重试"), std::string::npos) << screen();
    // The hint lies over an empty table with no separators and a hidden footer, so a pull is the
    // only way to retry.
    EXPECT_EQ(news.tableView.lock()->separatorStyle, kit::SeparatorStyle::None);
    EXPECT_TRUE(footer(news).isHiddenNow());
    navigation->popViewControllerAnimated(false);

    // With an offline copy the page shows it at once and asks nothing until pulled.
    networkOn(true);
    // The offline copy is written before the tabs open, so the first page shows it immediately and
    // sends no request.
    ASSERT_TRUE(foundation::writeFileAtomically(cache(1), page({"101", "102"}).dump()));
    server.clearRequests();
    tabs = openNews();
    EXPECT_EQ(ids(category(*tabs, 0)), (std::vector<std::string>{"101", "102"}));
    EXPECT_TRUE(server.requestsTo(kNewsPath).empty());
    EXPECT_FALSE(category(*tabs, 0).hud()->isVisible());
    pull();
    EXPECT_EQ(pagesAsked(1), (std::vector<std::optional<std::string>>{std::nullopt}));

    // A pull that fails falls back to the offline copy.
    pages[{1, 1}] = support::Reply::dropped();
    // The copy is replaced with a different page, so the rows prove that the failed pull read it:
    // "109" can only come from the file.
    ASSERT_TRUE(foundation::writeFileAtomically(cache(1), page({"109"}).dump()));
    pull();
    EXPECT_EQ(ids(category(*tabs, 0)), (std::vector<std::string>{"109"}));
    EXPECT_EQ(kit::Hud::shared().status(), "网络错误");
}

// The kept first page shows its pictures at the next launch without a network: they come from the disk, and the
// launch's trim of the pictures on disk (at the first picture it asks for) keeps them while it drops a picture
// unused for more than a week.
TEST_F(NewsTest, AtALaunchWithoutNetworkTheKeptPageShowsItsPictures) {
    // A second server serves real PNG images, so the pictures load and get written to the disk
    // cache.
    auto pictures = std::make_unique<support::TestServer>();
    json first = page({"101", "102"});
    for (auto& news : first["data"]) {
        const std::string path = "/p" + news["id"].get<std::string>() + ".png";
        const auto png = kit::Image::filled(3, 2, kit::Color::redColor()).png();
        pictures->reply(path, support::Reply::text(std::string(png.begin(), png.end()), "image/png"));
        // The path without its leading slash makes the server's address for it, and that address
        // becomes the item's picture address.
        news["pic_url"] = pictures->url(path.substr(1));
    }
    pages[{1, 1}] = support::Reply::json(first);
    openNews();
    const std::vector<std::string> rows = {"- [picture 3x2] | 标题101", "- [picture 3x2] | 标题102"};
    for (const auto& row : rows) ASSERT_NE(screen().find(row), std::string::npos) << screen();
    // One download per row.
    ASSERT_EQ(pictures->requestCount(), 2u);
    navigation->popViewControllerAnimated(false);

    // The next launch: nothing in memory, no network, and a picture on disk last used eight days ago.
    kit::ImageLoader::shared().reset();
    kit::ImageDiskCache::forgetShared();
    const auto stale = kit::ImageDiskCache::fileFor("http://127.0.0.1:1/old.png");
    ASSERT_TRUE(foundation::writeFileAtomically(stale, "old picture", 0600));
    // Eight days back is more than the week the trim allows, so this file must be gone once the
    // launch's first picture request triggers the trim.
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(8 * 24));
    // Shutting the picture server down makes any attempt to fetch a picture over the network fail.
    pictures.reset();
    networkOn(false);
    openNews();
    for (const auto& row : rows) EXPECT_NE(screen().find(row), std::string::npos) << screen();
    // Both rows still show 3x2 pictures with no downloads, so the pictures came from disk.
    EXPECT_EQ(kit::ImageLoader::shared().downloadCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(
        std::filesystem::exists(kit::ImageLoader::diskCachePath(first["data"][0]["pic_url"].get<std::string>())));
}

TEST_F(NewsTest, OnlyAReplyWithAListReplacesTheOfflineCopy) {
    auto tabs = openNews();
    auto& news = category(*tabs, 0);
    const auto kept = foundation::readFile(cache(1));
    ASSERT_TRUE(kept);
    // A successful first load saves its whole reply as the offline copy.
    EXPECT_EQ(json::parse(*kept), page({"101", "102"}));
    struct Case {
        const char* name;
        support::Reply reply;
        bool replaces;
    };
    const Case cases[] = {
        {"error envelope", support::Reply::json({{"status", 0}, {"msg", "系统维护"}}, 500), false},
        {"not JSON", support::Reply::text("Bad Gateway"), false},
        {"empty list", support::Reply::json(page({})), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same saved copy, so the comparison shows whether this pull's
        // reply replaced it.
        ASSERT_TRUE(foundation::writeFileAtomically(cache(1), *kept));
        pages[{1, 1}] = c.reply;
        pull();
        // The error envelope, sent with status 500, and the text that is not JSON leave the copy
        // alone. The empty list is a list, so it replaces the copy.
        EXPECT_EQ(foundation::readFile(cache(1)) == kept, !c.replaces);
        // The list on screen stays whatever the reply.
        EXPECT_EQ(ids(news), (std::vector<std::string>{"101", "102"}));
    }
    // Later pages never touch the copy.
    ASSERT_TRUE(foundation::writeFileAtomically(cache(1), *kept));
    pages[{1, 1}] = support::Reply::json(page({"101", "102"}));
    // After a pull that saves page 1, the load-more's page 2 must leave the file as it was.
    pull();
    more();
    EXPECT_EQ(foundation::readFile(cache(1)), kept);
}

TEST_F(NewsTest, ATapOpensTheArticleWithItsAddressPictureAndId) {
    auto tabs = openNews();
    // Row 1 of section 0 is the second item, "102".
    ASSERT_TRUE(driver.selectRow(0, 1));
    auto* page = dynamic_cast<WebViewController*>(navigation->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "资讯详情");
    EXPECT_EQ(page->url, "http://127.0.0.1:1/news/102.html");
    EXPECT_EQ(page->imageUrl, "http://127.0.0.1:1/p102.jpg");
    // The web page's cid is the item's id, not the category's.
    EXPECT_EQ(page->cid, "102");
    EXPECT_FALSE(page->RightBtnHidden);
    settle();
}

} // namespace
