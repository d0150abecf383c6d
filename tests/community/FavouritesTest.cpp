/*
 * Tests the favourites screen (CollectionController) through a fixture that scripts the server's
 * replies, drives the UI as a person would and settles the main run loop. The helpers build
 * favourite records, open the screen, read the titles from whichever table is in front, type and
 * send a search, and script a reply for each search text. The tests cover how each shape of list
 * reply is shown, with the newest first. They check how pictures load behind a placeholder, and
 * that a broken picture is asked for only once in a visit. They also check that a search is sent
 * only by the search button, that a newer search or a cancel replaces what an older one showed,
 * and that a row opens its web page.
 */
#include "PersonalFixture.h"

#include "community/CollectionCell.h"
#include "community/CollectionController.h"
#include "kit/Graphics.h"
#include "support/CaseName.h"
#include "ui/WebViewController.h"

#include <algorithm>

namespace {

using foundation::Json;
using personal::envelope;
using personal::Shown;
using support::Reply;

// Builds one favourite record. The cid's last character becomes the last digit of the day in
// update_time, so "101", "102" and "103" get distinct times, while cids sharing a last digit would
// share one. The desc is the title plus a fixed suffix, which the cell shows as its second line. A
// null picture leaves pic_url null, meaning no picture. The url is built from the cid.
Json favourite(const std::string& title, const std::string& cid, Json picture = nullptr) {
    return {{"title", title},
            {"desc", title + "的摘要"},
            {"type", "1"},
            {"update_time", "2026-12-0" + cid.substr(cid.size() - 1) + " 08:15:00"},
            {"uid", "zhangwei@example.com"},
            {"cid", cid},
            {"pic_url", std::move(picture)},
            {"url", "http://127.0.0.1:9/news/" + cid + ".html"}};
}

// The favourites A, B and C in the order the server keeps them, oldest first.
const Json kABC = {favourite("A 报考通知", "101"), favourite("B 备考经验", "102"), favourite("C 成绩查询", "103")};

// Favourites helpers layered on PersonalScreenTest, which supplies app (the scripted server),
// driver, settle, alerts and the navigation stack.
class FavouritesTest : public personal::PersonalScreenTest {
protected:
    // Opens the screen by its storyboard name with its menu title; the returned shared_ptr keeps
    // the controller alive for the test.
    std::shared_ptr<CollectionController> openFavourites() {
        return open<CollectionController>("Collection", "我的收藏");
    }

    // The titles the person sees now: the search results while a search is on, else the screen's own list.
    std::vector<std::string> shownTitles(CollectionController& screen) {
        // The search display controller may be null, and an inactive one still has a results
        // table, so its table counts only while active.
        auto* display = screen.searchDisplayController();
        kit::TableView& table = display && display->isActive() ? display->searchResultsTableView()
                                                               : *screen.tableview.lock();
        std::vector<std::string> titles;
        // Each row is scrolled to before its cell is asked for, so a row below the first screenful
        // is read as the person would see it.
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            table.scrollToRowAtIndexPath({0, row});
            auto cell = std::dynamic_pointer_cast<CollectionCell>(table.cellForRowAtIndexPath({0, row}));
            // A row whose cell is not a CollectionCell shows up as a marker text, so the
            // comparison fails with a readable list instead of dereferencing null.
            titles.push_back(cell ? cell->titleLabel.lock()->text : "(no favourite cell)");
        }
        return titles;
    }

    // A search for text typed into the bar and sent with its search button; waits until the server has it.
    void searchFor(const std::string& text) {
        // Counting requests first means the wait proves that this search sent one. An ASSERT
        // failing in this void helper returns only from the helper, so callers carry on after it.
        const std::size_t before = app.requestCount();
        ASSERT_TRUE(driver.type("search", text)) << screenText();
        ASSERT_TRUE(driver.searchButton("search"));
        ASSERT_TRUE(app.waitForRequests(before + 1)) << "the search sent no request";
    }

    // Favourites answer every request; a request with a search text "k" gets the reply scripted for that text.
    void scriptSearches(std::map<std::string, Reply> bySearch) {
        // The map is moved into the handler so it outlives this call. A request without "k" is the
        // opening list and gets kABC. A search text with no script gets a successful empty list,
        // so an unscripted search shows no results.
        app.handle(personal::kCollectsPath, [bySearch = std::move(bySearch)](const support::RecordedRequest& r) {
            auto k = r.param("k");
            if (!k) return envelope(1, kABC);
            auto it = bySearch.find(*k);
            return it != bySearch.end() ? it->second : envelope(1, Json::array());
        });
    }
};

// ---- the list -------------------------------------------------------------------------------------------------

struct ListCase {
    // Used by PrintTo and CaseName to name the instance in output.
    const char* name;
    Reply reply;
    // The titles expected from top to bottom.
    std::vector<std::string> titles;
    std::vector<Shown> alerts;
    friend void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }
};

// Joins the fixture with one ListCase per test instance.
class FavouriteListReplies : public FavouritesTest, public testing::WithParamInterface<ListCase> {};

// The reply is scripted before opening, because opening the screen is what asks for the list.
TEST_P(FavouriteListReplies, ShowWhatTheReplySays) {
    const auto& c = GetParam();
    app.reply(personal::kCollectsPath, c.reply);
    auto screen = openFavourites();
    // Every failure below carries the current screen text.
    SCOPED_TRACE(screenText());
    EXPECT_EQ(shownTitles(*screen), c.titles);
    EXPECT_EQ(alerts(), c.alerts);
    EXPECT_FALSE(indicatorOn());
    EXPECT_EQ(screen->title(), "我的收藏");
}

// Each case pairs a reply with what shows. kABC comes back reversed, so the server's oldest-first
// order is shown newest first. A status of "1" counts like 1. Missing or non-list data shows its
// msg in an untitled alert, but a refusal (status 0) stays silent here, unlike the same reply to a
// search. Elements that are not objects are skipped: of four, only the one record shows.
INSTANTIATE_TEST_SUITE_P(
    Replies, FavouriteListReplies,
    testing::Values(
        ListCase{"NewestFirst", envelope(1, kABC), {"C 成绩查询", "B 备考经验", "A 报考通知"}, {}},
        ListCase{"StatusAsText", envelope("1", kABC), {"C 成绩查询", "B 备考经验", "A 报考通知"}, {}},
        ListCase{"NoFavourites", envelope(1, Json::array()), {}, {}},
        ListCase{"WithoutDataWithMsg", envelope(1, nullptr, "暂无收藏"), {}, {{std::nullopt, "暂无收藏"}}},
        ListCase{"WithoutDataOrMsg", envelope(1, nullptr), {}, {}},
        ListCase{"DataNotAList", envelope(1, "A 报考通知", "数据有误"), {}, {{std::nullopt, "数据有误"}}},
        ListCase{"Refused", envelope(0, kABC, "用户不存在"), {}, {}},
        ListCase{"NotJson", Reply::text("<html>502</html>", "text/html", 502), {}, {}},
        ListCase{"TransportError", Reply::dropped(), {}, {}},
        ListCase{"ElementsNotObjects", envelope(1, Json::array({1, "x", nullptr, favourite("A 报考通知", "101")})),
                 {"A 报考通知"}, {}}),
    support::CaseName{});

// Opening asks exactly once, and the only parameter is uid set to the signed-in account.
TEST_F(FavouritesTest, ListIsAskedForTheSignedInUserOnce) {
    app.reply(personal::kCollectsPath, envelope(1, kABC));
    openFavourites();
    const auto sent = app.requestsTo(personal::kCollectsPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pairs, (std::vector<std::pair<std::string, std::string>>{{"uid", personal::kEmail}}));
}

TEST_F(FavouritesTest, CellsShowTheirFieldsAndThePictureThroughTheImageLoader) {
    // app.url gives an address on the scripted server, so the image loader's request reaches the
    // fixture.
    const std::string picture = app.url("uploads/news/101.png");
    // A 4x3 picture, so its arrival can be told from the placeholder by its size.
    const auto png = kit::Image::filled(4, 3, kit::Color::rgb(36, 166, 253)).png();
    // held() makes the server keep this reply back until released, so the state before the picture
    // comes can be inspected.
    app.reply("/uploads/news/101.png", Reply::text(std::string(png.begin(), png.end()), "image/png").held());
    app.reply(personal::kCollectsPath, envelope(1, Json::array({favourite("A 报考通知", "101", picture)})));
    auto screen = push<CollectionController>("Collection", "我的收藏");
    // The list comes; its row asks for the picture, which the server holds back.
    ASSERT_TRUE(app.waitForHeld(1));
    settleLeaving(1);
    auto& table = *screen->tableview.lock();
    auto cell = std::dynamic_pointer_cast<CollectionCell>(table.cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel.lock()->text, "A 报考通知");
    EXPECT_EQ(cell->text1Label.lock()->text, "A 报考通知的摘要");
    EXPECT_EQ(cell->timeLabel.lock()->text, "2026-12-01 08:15:00");
    // The row's measured height is fixed at 95 for a favourite with a picture.
    EXPECT_DOUBLE_EQ(table.measuredHeight({0, 0}), 95);
    auto image = cell->cimageView.lock();
    ASSERT_TRUE(image && image->image);
    EXPECT_EQ(image->image->name(), "aio_image_fail") << "the placeholder shows until the picture comes";
    // The shared image loader still has this image view waiting on exactly the favourite's picture
    // URL.
    EXPECT_EQ(kit::ImageLoader::shared().pendingUrl(*image), picture);
    EXPECT_EQ(cell->rowText(), "[picture aio_image_fail] | A 报考通知 | A 报考通知的摘要 | 2026-12-01 08:15:00");
    // Letting the held picture through and settling replaces the placeholder with the decoded 4x3
    // image.
    app.releaseAll();
    settle();
    ASSERT_TRUE(image->image);
    EXPECT_EQ(image->image->width(), 4);
    EXPECT_EQ(image->image->height(), 3);
    EXPECT_EQ(cell->rowText(), "[picture 4x3] | A 报考通知 | A 报考通知的摘要 | 2026-12-01 08:15:00");
}

// Three favourites whose pictures the server no longer has: a visit whose list is drawn again and again (a
// search, its cancel, reloads) asks for each broken picture once; opening the favourites again asks once more.
TEST_F(FavouritesTest, BrokenPicturesAreAskedForOnceAVisit) {
    // Every picture URL answers 404 with an HTML body. The list reply answers every request to the
    // favourites path whatever its "k", so the later search shows these same three.
    const std::vector<std::string> cids = {"101", "102", "103"};
    Json three = Json::array();
    for (const auto& cid : cids) {
        three.push_back(favourite("收藏" + cid, cid, app.url("uploads/news/" + cid + ".png")));
        app.reply("/uploads/news/" + cid + ".png", Reply::text("<html>404</html>", "text/html", 404));
    }
    app.reply(personal::kCollectsPath, envelope(1, three));
    // Sums the requests made for all three picture URLs.
    auto pictureRequests = [&] {
        std::size_t n = 0;
        for (const auto& cid : cids) n += app.requestsTo("/uploads/news/" + cid + ".png").size();
        return n;
    };
    auto screen = openFavourites();
    settle();
    // Reading the titles creates a cell for each row, which starts its picture load; the settles
    // let the three failures come back.
    ASSERT_EQ(shownTitles(*screen).size(), 3u);
    settle();
    EXPECT_EQ(pictureRequests(), 3u);

    // Four reloads followed by a search and its cancel redraw the cells many times; the count
    // stays at 3 only if failed URLs are remembered for the visit.
    for (int reload = 0; reload < 4; ++reload) {
        screen->tableview.lock()->reloadData();
        shownTitles(*screen);
        settle();
    }
    searchFor("收藏");
    settle();
    shownTitles(*screen);
    ASSERT_TRUE(driver.cancelButton("search"));
    shownTitles(*screen);
    settle();
    EXPECT_EQ(pictureRequests(), 3u) << "reloads ask for no broken picture again";
    auto cell = std::dynamic_pointer_cast<CollectionCell>(screen->tableview.lock()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell && cell->cimageView.lock()->image);
    // After all the redraws the broken picture still shows the placeholder.
    EXPECT_EQ(cell->cimageView.lock()->image->name(), "aio_image_fail");

    // Popping and dropping the test's reference ends the visit, so the reopened screen asks for
    // each picture again: 3 + 3 = 6.
    navigation->popViewControllerAnimated(false);
    screen.reset();
    auto reopened = openFavourites();
    settle();
    shownTitles(*reopened);
    settle();
    EXPECT_EQ(pictureRequests(), 6u) << "a new opening asks for each once more";
}

// A null pic_url starts no load at all: the placeholder stays and nothing is pending in the
// loader.
TEST_F(FavouritesTest, AFavouriteWithoutPictureKeepsThePlaceholder) {
    app.reply(personal::kCollectsPath, envelope(1, Json::array({favourite("A 报考通知", "101", nullptr)})));
    auto screen = openFavourites();
    auto cell = std::dynamic_pointer_cast<CollectionCell>(screen->tableview.lock()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    auto image = cell->cimageView.lock();
    ASSERT_TRUE(image && image->image);
    EXPECT_EQ(image->image->name(), "aio_image_fail");
    EXPECT_EQ(kit::ImageLoader::shared().pendingCount(), 0u);
    EXPECT_NE(screenText().find("[picture aio_image_fail] | A 报考通知"), std::string::npos) << screenText();
}

// ---- searching ------------------------------------------------------------------------------------------------

TEST_F(FavouritesTest, TypingSendsNothingUntilTheSearchButton) {
    // Typing alone leaves only the opening request on record, and the full list stays shown.
    scriptSearches({{"报考", envelope(1, Json::array({favourite("A 报考通知", "101")}))}});
    auto screen = openFavourites();
    ASSERT_TRUE(driver.type("search", "报考"));
    settle();
    EXPECT_EQ(app.requestsTo(personal::kCollectsPath).size(), 1u);
    // While typing, before any search is sent, every favourite shows.
    EXPECT_EQ(shownTitles(*screen), (std::vector<std::string>{"C 成绩查询", "B 备考经验", "A 报考通知"}));

    // The search button sends the second request. Its pairs are sorted before comparing, because
    // their order is not part of what is checked.
    ASSERT_TRUE(driver.searchButton("search"));
    settle();
    const auto sent = app.requestsTo(personal::kCollectsPath);
    ASSERT_EQ(sent.size(), 2u);
    auto pairs = sent[1].pairs;
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"k", "报考"}, {"uid", personal::kEmail}}));
    EXPECT_EQ(shownTitles(*screen), std::vector<std::string>{"A 报考通知"});
    EXPECT_FALSE(screen->search->isFirstResponder()) << "the search button takes the focus from the bar";
    EXPECT_FALSE(indicatorOn());
    // The search's list covers the screen's own: the person sees each result once.
    const std::string shown = screenText();
    // find equal to rfind means the summary occurs once: if the screen's own list were drawn under
    // the results, it would appear twice.
    EXPECT_EQ(shown.find("A 报考通知的摘要"), shown.rfind("A 报考通知的摘要")) << shown;
    EXPECT_EQ(shown.find("B 备考经验"), std::string::npos) << shown;
}

// Space, &, =, +, / and ? must survive encoding. A single "k" equal to the whole text shows that
// "&k=B" did not split off into a second parameter.
TEST_F(FavouritesTest, SearchTextsThatAQueryCannotCarryArriveWhole) {
    const std::string text = "A&k=B 成绩+查询/?";
    scriptSearches({});
    openFavourites();
    searchFor(text);
    settle();
    const auto last = app.requestsTo(personal::kCollectsPath).back();
    EXPECT_EQ(last.param("k"), text);
    EXPECT_EQ(last.paramCount("k"), 1u);
}

// Both search replies are held. Clearing the bar and sending "B" must call off "A", leaving one
// outstanding request; the run loop is run until that holds, giving up after 10.
TEST_F(FavouritesTest, OnlyTheNewestSearchIsOutAndShowsWhenRepliesComeInReverse) {
    scriptSearches({{"A", envelope(1, Json::array({favourite("A 报考通知", "101")})).held()},
                    {"B", envelope(1, Json::array({favourite("B 备考经验", "102")})).held()}});
    auto screen = openFavourites();
    searchFor("A");
    ASSERT_TRUE(driver.clear("search"));
    searchFor("B");
    ASSERT_TRUE(app.waitForHeld(2));
    // The search for "A" is called off: only the newest is still out.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([] { return net::Transport::outstanding() == 1; }, 10));
    const auto held = app.held();
    // The newer search's reply first, then the older one's (to a connection already closed).
    app.release(held[1]);
    settle();
    EXPECT_EQ(shownTitles(*screen), std::vector<std::string>{"B 备考经验"});
    app.release(held[0]);
    settle();
    EXPECT_EQ(shownTitles(*screen), std::vector<std::string>{"B 备考经验"}) << "replaced, never merged or overtaken";
    EXPECT_FALSE(indicatorOn());
}

// A second search's list replaces the first. Its two results show reversed: D before B.
TEST_F(FavouritesTest, ANewSearchReplacesTheResultsOfTheLastOne) {
    scriptSearches({{"报考", envelope(1, Json::array({favourite("A 报考通知", "101")}))},
                    {"经验", envelope(1, Json::array({favourite("B 备考经验", "102"), favourite("D 经验汇总", "104")}))}});
    auto screen = openFavourites();
    searchFor("报考");
    settle();
    ASSERT_TRUE(driver.clear("search"));
    searchFor("经验");
    settle();
    EXPECT_EQ(shownTitles(*screen), (std::vector<std::string>{"D 经验汇总", "B 备考经验"}));
}

// An empty result leaves sArray present but empty, which differs from no search at all, where
// sArray is null; no alert is shown.
TEST_F(FavouritesTest, ASearchThatFindsNothingShowsNothing) {
    scriptSearches({{"没有的", envelope(1, Json::array())}});
    auto screen = openFavourites();
    searchFor("没有的");
    settle();
    EXPECT_TRUE(shownTitles(*screen).empty()) << screenText();
    EXPECT_TRUE(screen->sArray && screen->sArray->empty());
    EXPECT_TRUE(alerts().empty());
}

// Cancelling while the reply is held clears the bar text and sArray. The reply that comes later
// must not bring the results back or reopen the search display.
TEST_F(FavouritesTest, CancelShowsEveryFavouriteAgainAndALateReplyIsIgnored) {
    scriptSearches({{"报考", envelope(1, Json::array({favourite("A 报考通知", "101")})).held()}});
    auto screen = openFavourites();
    searchFor("报考");
    ASSERT_TRUE(app.waitForHeld(1));
    ASSERT_TRUE(driver.cancelButton("search"));
    EXPECT_EQ(screen->search->text(), "");
    EXPECT_FALSE(screen->sArray);
    app.releaseAll();
    settle();
    EXPECT_FALSE(screen->sArray) << "a cancelled search's reply shows nothing";
    EXPECT_FALSE(screen->searchDisplayController()->isActive());
    EXPECT_FALSE(screen->tableview.lock()->hidden);
    EXPECT_EQ(shownTitles(*screen), (std::vector<std::string>{"C 成绩查询", "B 备考经验", "A 报考通知"}));
    EXPECT_FALSE(indicatorOn());
}

// After real results, cancel brings back all three favourites in their newest-first order.
TEST_F(FavouritesTest, CancelAfterResultsRestoresTheList) {
    scriptSearches({{"报考", envelope(1, Json::array({favourite("A 报考通知", "101")}))}});
    auto screen = openFavourites();
    searchFor("报考");
    settle();
    ASSERT_EQ(shownTitles(*screen), std::vector<std::string>{"A 报考通知"});
    ASSERT_TRUE(driver.cancelButton("search"));
    EXPECT_EQ(shownTitles(*screen), (std::vector<std::string>{"C 成绩查询", "B 备考经验", "A 报考通知"}));
    const std::string shown = screenText();
    EXPECT_NE(shown.find("C 成绩查询"), std::string::npos) << shown;
}

// ---- opening a favourite -------------------------------------------------------------------------------------

TEST_F(FavouritesTest, ARowOpensTheWebPageWithTheFavouritesAddressAndPicture) {
    // The url is pointed at the scripted server so that the web page's load can be counted.
    Json kept = favourite("B 备考经验", "102", app.url("uploads/news/102.jpg"));
    kept["url"] = app.url("news/102.html");
    app.reply("/news/102.html", Reply::text("<html><head><title>备考经验</title></head><body><p>按章节整理公式</p></body></html>"));
    app.reply(personal::kCollectsPath, envelope(1, Json::array({favourite("A 报考通知", "101"), kept})));
    auto screen = openFavourites();
    ASSERT_TRUE(driver.selectRow("B 备考经验")) << screenText();
    // After selection, the run loop is moved on and settled so the page is pushed and has loaded.
    foundation::RunLoop::main().advance(1);
    settle();
    auto page = top<WebViewController>();
    ASSERT_TRUE(page) << screenText();
    EXPECT_EQ(page->title(), "资讯详情");
    EXPECT_EQ(page->url, app.url("news/102.html"));
    EXPECT_EQ(page->imageUrl, app.url("uploads/news/102.jpg"));
    // The page gets no cid, which is why it offers only the share button and no favourite button.
    EXPECT_FALSE(page->cid) << "a favourite is not offered for the favourites again";
    EXPECT_EQ(app.requestsTo("/news/102.html").size(), 1u);
    // Loaded: sharing only, no favourite button.
    EXPECT_EQ(page->navigationItem().rightBarButtonItems().size(), 1u) << screenText();
    EXPECT_FALSE(screen->tableview.lock()->indexPathForSelectedRow()) << "the row is deselected";
}

// Selecting row 0 in the search results table opens the favourite that the result shows.
TEST_F(FavouritesTest, ASearchResultOpensTheFavouriteItShows) {
    Json found = favourite("E 报考须知", "105", app.url("uploads/news/105.jpg"));
    found["url"] = app.url("news/105.html");
    app.reply("/news/105.html", Reply::text("<html><body>报考须知</body></html>"));
    scriptSearches({{"须知", envelope(1, Json::array({found}))}});
    auto screen = openFavourites();
    searchFor("须知");
    settle();
    ASSERT_TRUE(driver.selectRow(0, 0)) << screenText();
    foundation::RunLoop::main().advance(1);
    settle();
    auto page = top<WebViewController>();
    ASSERT_TRUE(page) << screenText();
    EXPECT_EQ(page->url, app.url("news/105.html"));
    EXPECT_EQ(page->imageUrl, app.url("uploads/news/105.jpg"));
}

struct SearchCase {
    const char* name;
    Reply reply;
    std::vector<std::string> titles;
    std::vector<Shown> alerts;
    friend void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }
};

class SearchReplies : public FavouritesTest, public testing::WithParamInterface<SearchCase> {};

// Every case is the reply to a search for one fixed text, while the opening list is still kABC.
TEST_P(SearchReplies, ShowWhatTheReplySays) {
    const auto& c = GetParam();
    scriptSearches({{"报考", c.reply}});
    auto screen = openFavourites();
    searchFor("报考");
    settle();
    SCOPED_TRACE(screenText());
    EXPECT_EQ(shownTitles(*screen), c.titles);
    EXPECT_EQ(alerts(), c.alerts);
    EXPECT_FALSE(indicatorOn());
    // The favourites themselves are untouched by whatever the search got.
    EXPECT_EQ(screen->cArray.size(), 3u);
}

// Unlike the list, a refused search shows its msg, and a reply with no status is treated as
// refused. A refusal without msg, a non-JSON body, or data that is not a list shows nothing. A
// dropped connection shows a network error alert. Results show reversed: E before A.
INSTANTIATE_TEST_SUITE_P(
    Replies, SearchReplies,
    testing::Values(
        SearchCase{"Results",
                   envelope(1, Json::array({favourite("A 报考通知", "101"), favourite("E 报考须知", "105")})),
                   {"E 报考须知", "A 报考通知"},
                   {}},
        SearchCase{"StatusAsText", envelope("1", Json::array({favourite("A 报考通知", "101")})), {"A 报考通知"}, {}},
        SearchCase{"WithoutDataWithMsg", envelope(1, nullptr, "没有找到"), {}, {{std::nullopt, "没有找到"}}},
        // A failed search tells the person so; only a search that matched nothing stays silent.
        SearchCase{"Refused", envelope(0, kABC, "用户不存在"), {}, {{std::nullopt, "用户不存在"}}},
        SearchCase{"RefusedWithStatusMissing", Reply::json({{"msg", "参数错误"}}), {}, {{std::nullopt, "参数错误"}}},
        SearchCase{"RefusedWithoutMsg", envelope(0, nullptr), {}, {}},
        SearchCase{"NotJson", Reply::text("oops", "text/plain"), {}, {}},
        SearchCase{"TransportError", Reply::dropped(), {}, {{std::nullopt, "网络错误"}}},
        SearchCase{"DataNotAList", envelope(1, Json::object({{"title", "A"}})), {}, {}}),
    support::CaseName{});

} // namespace
