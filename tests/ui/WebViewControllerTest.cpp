/*
 * Tests the web page screen. open() pushes a WebViewController at a page from the local server
 * and, unless told otherwise, settles until the page has loaded. The tests then follow links,
 * navigate, tap bar buttons, and read the server's recorded requests, the application's opened
 * URLs, the HUD and alerts. The cases cover which bar buttons appear, which addresses go to the
 * system instead of loading, where the progress bar sits, loads called off when the page leaves,
 * and the add-to-favourites request under each kind of reply.
 */
#include "UiFixture.h"

#include "kit/DriverGestures.h"
#include "ui/WebViewController.h"

#include <string>
#include <vector>

namespace {

using uitest::UiTest;

// The address the favourite button requests. Tests register replies on it and count the requests
// sent there.
const char* const kFavouritePath = "/api/app2/addcollects";

class WebViewControllerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        server.reply("/page.html", support::Reply::text("<html><head><title>报考通知</title></head><body>"
                                                        "<p>正文</p><a href=\"/next.html\">下一篇</a></body></html>"));
        server.reply("/next.html", support::Reply::text("<html><head><title>下一篇</title></head><body>"
                                                        "<p>第二页</p></body></html>"));
    }

    // Passing wait as false returns while the load is still running, for tests that use held or
    // very long replies.
    std::shared_ptr<WebViewController> open(std::optional<std::string> cid, bool hidden = false,
                                            const std::string& path = "page.html", bool wait = true) {
        auto page = std::make_shared<WebViewController>();
        page->setTitle("资讯详情");
        page->url = server.url(path);
        page->imageUrl = server.url("p.jpg");
        page->cid = std::move(cid);
        // With RightBtnHidden set, no bar buttons appear whatever the id, as the last two rows of
        // the first test show.
        page->RightBtnHidden = hidden;
        navigation->pushViewController(page, false);
        if (wait) settle();
        return page;
    }

    static std::vector<std::string> rightButtons(WebViewController& page) {
        std::vector<std::string> names;
        for (const auto& item : page.navigationItem().rightBarButtonItems()) names.push_back(item->displayText());
        return names;
    }

    // Each row replaces the reply on the favourite path before tapping.
    void favouriteReplies(support::Reply reply) { server.reply(kFavouritePath, std::move(reply)); }
};

TEST_F(WebViewControllerTest, BarButtonsFollowEveryLoadAndDependOnTheItemsId) {
    struct Case {
        const char* name;
        std::optional<std::string> cid;
        bool hidden;
        std::vector<std::string> buttons;
    };
    // An id gives both buttons, no id leaves only share, and a hidden bar leaves none.
    const Case cases[] = {
        {"news item", "101", false, {"share_icon", "collect_icon"}},
        {"favourite reopened", std::nullopt, false, {"share_icon"}},
        {"about page", std::nullopt, true, {}},
        {"about page with an id", "7", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = open(c.cid, c.hidden);
        EXPECT_EQ(page->webView->page().title, "报考通知");
        EXPECT_EQ(rightButtons(*page), c.buttons);
        // Following a link loads again and builds the buttons again, never twice over.
        ASSERT_TRUE(kit::gestures::followLink(driver, 1));
        settle();
        EXPECT_EQ(page->webView->page().title, "下一篇");
        EXPECT_EQ(rightButtons(*page), c.buttons);
        navigation->popViewControllerAnimated(false);
    }
}

// An http or https address, with the scheme in any case, goes to the application's open-URL list
// and is not loaded when it contains a lowercase .mp4 or .mp3 anywhere. Other schemes are neither
// handed over nor loaded, and an upper-case extension loads like any other page.
TEST_F(WebViewControllerTest, MediaLinksOnTheWebGoToTheSystemAndDisguisedSchemesGoNowhere) {
    struct Case {
        std::string address;
        bool handedOver;
        bool loaded;
    };
    const std::string base = server.baseUrl();
    const Case cases[] = {
        {base + "media/intro.mp4", true, false},
        {base + "media/talk.mp3", true, false},
        {"https://example.com/v/clip.mp4?start=10", true, false},
        {"HTTP://example.com/v/clip.mp4", true, false},
        {base + "media/INTRO.MP4", false, true},          // capitals are no media link
        {base + "next.html?file=intro.mp4", true, false}, // in the query as well
        {"http://example.com/page?f=a.mp3", true, false},
        {base + "media/intro.mp4/index.html", true, false}, // anywhere in the path
        {base + "next.html#talk.mp3", true, false},
        {"tel:10086.mp4", false, false},
        {"ftp://example.com/v/clip.mp4", false, false},
        {"file:///etc/passwd.mp3", false, false},
        {"javascript:alert(1)//.mp4", false, false},
        {"Korvel://play/x.mp4", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto page = open("101");
        // A fresh application record per row, so openedURLs holds only this row's hand-over. The
        // stage's window is attached again afterwards.
        kit::Application::shared().reset();
        kit::Application::shared().setWindow(window);
        // The address before navigating; a different address afterwards means the navigation
        // loaded.
        const std::string before = page->webView->request()->absoluteString();
        page->webView->navigate(c.address);
        settle();
        const auto& opened = kit::Application::shared().openedURLs();
        // A hand-over means the last opened URL equals the address exactly.
        EXPECT_EQ(!opened.empty() && opened.back() == c.address, c.handedOver);
        if (!c.handedOver) {
            EXPECT_TRUE(opened.empty());
        }
        const std::string now = page->webView->request()->absoluteString();
        EXPECT_EQ(now != before, c.loaded) << now;
        navigation->popViewControllerAnimated(false);
    }
}

// A held reply keeps the load running, so the progress view can be checked while it is under way.
TEST_F(WebViewControllerTest, ProgressBarSitsOnTheNavigationBarOnlyWhileThePageShows) {
    server.reply("/slow.html", support::Reply::text("<html><head><title>慢</title></head></html>").held());
    auto page = open("101", false, "slow.html", false);
    ASSERT_TRUE(server.waitForHeld(1));
    auto& bar = navigation->navigationBar();
    ASSERT_EQ(page->progressView->superview(), &bar);
    // The progress view is a strip 2 points high along the bottom of the bar; with a 320 by 44
    // bar, for example, its frame is {0, 42, 320, 2}.
    EXPECT_EQ(page->progressView->frame(), (kit::Rect{0, bar.bounds().size.height - 2, bar.bounds().size.width, 2}));
    // Opaque green.
    EXPECT_EQ(page->progressView->bar().backgroundColor, (kit::Color{0, 1, 0, 1}));
    // The rendered screen shows the load at 10% while the reply is held.
    EXPECT_NE(screen().find("(loading 10%)"), std::string::npos) << screen();
    EXPECT_TRUE(kit::Application::shared().isNetworkActivityIndicatorVisible());
    server.releaseAll();
    settle();
    EXPECT_FALSE(kit::Application::shared().isNetworkActivityIndicatorVisible());
    // Progress reaches 1.0 once the released reply has loaded.
    EXPECT_EQ(page->progressView->progress(), 1.0f);

    navigation->popViewControllerAnimated(false);
    // Once the page is popped the strip is gone from the navigation bar, so it does not linger
    // over the root screen.
    EXPECT_EQ(page->progressView->superview(), nullptr);
    EXPECT_EQ(screen().find("loading"), std::string::npos) << screen();
}

// A page left while its load is under way stops loading at once: nothing stays in flight though the server
// still holds the reply, and nothing reaches the page. A page with a screen pushed over it goes on loading and
// shows the page when the person comes back.
TEST_F(WebViewControllerTest, APageThatIsLeftStopsLoadingAndOneCoveredGoesOn) {
    server.reply("/slow.html", support::Reply::text("<html><head><title>慢</title></head></html>").held());
    auto left = open("101", false, "slow.html", false);
    ASSERT_TRUE(server.waitForHeld(1));
    // Run queued work so the load has started before the page is popped.
    foundation::RunLoop::main().runUntilIdle();
    navigation->popViewControllerAnimated(false);
    // The weak pointer shows whether anything still holds the page after the last strong reference
    // is dropped.
    std::weak_ptr<WebViewController> gone = left;
    left.reset();
    ASSERT_TRUE(foundation::Background::settle(10)) << "the held reply keeps nothing waiting";
    EXPECT_TRUE(gone.expired()) << "nothing holds the page that was left";
    // Transport::outstanding counts requests still in flight; the popped page's request is no
    // longer among them.
    EXPECT_EQ(net::Transport::outstanding(), 0u);
    EXPECT_FALSE(kit::Application::shared().isNetworkActivityIndicatorVisible());

    auto covered = open("101", false, "slow.html", false);
    // The first held request is never released, so the second page's request makes the count 2.
    ASSERT_TRUE(server.waitForHeld(2));
    foundation::RunLoop::main().runUntilIdle();
    // A plain screen pushed on top covers the page without removing it.
    navigation->pushViewController(std::make_shared<kit::ViewController>(), false);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(covered->webView->isLoading());
    EXPECT_EQ(net::Transport::outstanding(), 1u);
    navigation->popViewControllerAnimated(false);
    server.releaseAll();
    settle();
    EXPECT_EQ(covered->webView->page().title, "慢");
}

// The page has arrived and is being read when the person leaves: the reading is called off, and nothing of it
// reaches the page (no title, no bar buttons) or keeps the activity indicator on.
TEST_F(WebViewControllerTest, APageLeftWhileItIsReadIsCalledOff) {
    // A 1 MiB body keeps reading going long enough to catch isReading.
    server.reply("/long.html", support::Reply::text("<title>长文</title>" + std::string(1 << 20, 'x')));
    auto left = open("101", false, "long.html", false);
    // Poll the main loop, giving up after 10.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return left->webView->isReading(); }, 10));
    auto web = left->webView;
    navigation->popViewControllerAnimated(false);
    EXPECT_FALSE(web->isReading()) << "called off as the page leaves";
    settle();
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->page().title, "");
    // No bar buttons, since the called-off load never finished.
    EXPECT_TRUE(rightButtons(*left).empty());
    EXPECT_FALSE(kit::Application::shared().isNetworkActivityIndicatorVisible());
}

// One favourite row: success is the HUD text expected on success, and alert is the alertText()
// expected. Either is nullopt when nothing of that kind should show.
struct FavouriteCase {
    const char* name;
    support::Reply reply;
    std::optional<std::string> success;  // the HUD's success text
    std::optional<std::string> alert;    // the alert's text with its button
};

// Only a numeric status of 1 counts as success. Status 0, or "1" given as text, shows msg in an
// alert. A body that is not JSON gives an empty message. A wrong content type or a dropped
// connection gives "网络错误".
TEST_F(WebViewControllerTest, AddingToFavouritesSendsTheItemAndShowsTheOutcome) {
    const FavouriteCase cases[] = {
        {"added", support::Reply::json({{"status", 1}, {"msg", "收藏成功"}}), "收藏成功", std::nullopt},
        {"refused", support::Reply::json({{"status", 0}, {"msg", "已收藏过该资讯"}}), std::nullopt, "已收藏过该资讯 [好的]"},
        {"status as text", support::Reply::json({{"status", "1"}, {"msg", "请重试"}}), std::nullopt, "请重试 [好的]"},
        {"not JSON", support::Reply::text("oops", "application/json"), std::nullopt, " [好的]"},
        {"wrong content type", support::Reply::text("{\"status\":1}", "text/html"), std::nullopt, "网络错误 [好的]"},
        {"dropped connection", support::Reply::dropped(), std::nullopt, "网络错误 [好的]"},
    };
    // Signed in once for all rows; the uid parameter carries this address.
    signIn("zhangwei@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clear alerts and the HUD per row so each row sees only its own outcome.
        kit::modals::reset();
        kit::Hud::resetShared();
        favouriteReplies(c.reply);
        // Cleared so requestsTo counts only this row's request.
        server.clearRequests();
        auto page = open("101");
        ASSERT_TRUE(driver.tap("collect_icon"));
        // Right after the tap, before settling, a progress HUD that blocks touches is up.
        EXPECT_EQ(kit::Hud::shared().status(), "添加收藏...");
        EXPECT_TRUE(kit::Hud::shared().blocksTouches());
        settle();
        auto sent = server.requestsTo(kFavouritePath);
        ASSERT_EQ(sent.size(), 1u);
        // The address already ends in "?", so the client's sorted query follows an "&".
        EXPECT_EQ(sent[0].rawQuery.rfind("&cid=101&t=1&uid=zhangwei%40example.com&url=", 0), 0u) << sent[0].rawQuery;
        // The url parameter decodes back to the page's own address.
        EXPECT_EQ(sent[0].param("url"), page->url);
        if (c.success) {
            EXPECT_EQ(kit::Hud::shared().currentKind(), kit::Hud::Kind::Success);
            EXPECT_EQ(kit::Hud::shared().status(), *c.success);
        } else {
            // After a failure the progress HUD is gone and only the alert remains.
            EXPECT_FALSE(kit::Hud::shared().isVisible());
        }
        EXPECT_EQ(alertText(), c.alert);
        navigation->popViewControllerAnimated(false);
    }
}

// Each condition is checked at the moment of the tap, and each must stop the request from being
// sent.
TEST_F(WebViewControllerTest, NoUserOrNoNetworkSendsNothing) {
    auto page = open("101");
    ASSERT_TRUE(driver.tap("collect_icon"));
    EXPECT_EQ(alertText(), "未登录 [好的]");
    // Clear the first alert so the next check sees only what follows.
    kit::modals::reset();

    signIn("zhangwei@example.com");
    // Network off, with observers already notified by networkOn.
    networkOn(false);
    ASSERT_TRUE(driver.tap("collect_icon"));
    settle();
    // The no-network message goes to the HUD, not to an alert.
    EXPECT_EQ(kit::Hud::shared().status(), "没有网络");
    EXPECT_EQ(alertText(), std::nullopt);
    EXPECT_TRUE(server.requestsTo(kFavouritePath).empty());

    // A user who signs out while the page is open is seen at the next tap.
    networkOn(true);
    // Removing the stored user record is what signing out means here.
    signOut();
    ASSERT_TRUE(driver.tap("collect_icon"));
    EXPECT_EQ(alertText(), "未登录 [好的]");
    EXPECT_TRUE(server.requestsTo(kFavouritePath).empty());
}

} // namespace
