/*
 * Drives a web view against a local test server and checks what the hosting page hears through its
 * delegates, what the view shows, and how page reading copes with hostile markup. The fixture
 * shows a view controller in a window and puts a WebView in it. The view's delegate is a
 * WebViewProgress proxy that forwards every call to a RecordingPage, which logs each call as a
 * string. Tests call load, then settle to run the loop, then take to drain the log in order. Tests
 * without the fixture cover link resolution, page parsing limits and the progress bar.
 */
#include "ExtendedKitFixture.h"

#include "kit/DriverGestures.h"
#include "kit/WebView.h"

#include "support/TestServer.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using kit::WebView;
using kit::WebViewNavigationType;
using support::Reply;
using support::TestServer;

const char* const indexPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>
  考试 首页 </title><style>p { color: red }</style><script>var secret = "脚本";</script></head>
<body><h1>欢迎</h1><p>Hello <b>world</b>, again.</p>
<ul><li><a href="/next.html">下一页</a></li><li><a href="media/video.mp4?x=1">视频</a></li>
<li><a href="https://other.example/x">外部</a></li><li><a href="VIDEO.MP4">大写</a></li></ul></body></html>)";

// A page that holds the web view, answers its delegate calls through the progress proxy and refuses media
// links, as the in-app web page does.
class RecordingPage : public kit::WebViewDelegate, public kit::WebViewProgressDelegate {
public:
    // Answers whether a navigation may go ahead and logs it as "should <address>", adding "
    // (link)" for a link click and " -> no" when refused. The match looks for lowercase ".mp4" or
    // ".mp3" anywhere in the address, query included. So "media/video.mp4?x=1" is refused, while
    // "VIDEO.MP4" goes through and loads as an ordinary page.
    bool shouldStartLoadWithRequest(WebView&, const net::Url& url, WebViewNavigationType type) override {
        const std::string& text = url.absoluteString();
        bool media = text.find(".mp4") != std::string::npos || text.find(".mp3") != std::string::npos;
        events.push_back("should " + text + (type == WebViewNavigationType::LinkClicked ? " (link)" : "") +
                         (media ? " -> no" : ""));
        return !media;
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView& view) override {
        // The finish entry carries the title read by script. "finish " with nothing after it
        // therefore means a page without a title, as the server's 404 page is in these tests.
        events.push_back("finish " + view.stringByEvaluatingJavaScriptFromString("document.title"));
    }
    void didFailLoadWithError(WebView&, const net::Error& error) override {
        events.push_back("fail");
        // Failures are kept apart from the events, so tests can check the error kind while still
        // comparing the event log as plain strings.
        failures.push_back(error.kind);
    }
    // Arrives through the proxy's progress delegate. The tests expect 0.1 when a load starts and
    // 1.0 when it ends, whether it finished or failed.
    void webViewProgress(kit::WebViewProgress&, float progress) override { progresses.push_back(progress); }

    std::vector<std::string> events;
    std::vector<net::ErrorKind> failures;
    std::vector<float> progresses;
};

class WebPageTest : public kitx::ExtendedKitTest {
protected:
    void SetUp() override {
        ExtendedKitTest::SetUp();
        server.reply("/index.html", Reply::text(indexPage));
        server.reply("/next.html", Reply::text("<title>第二页</title><p>two</p><a href='index.html'>回去</a>"));
        screenController = std::make_shared<kit::ViewController>();
        showInWindow(screenController);
        web = std::make_shared<WebView>(screenController->view().bounds());
        screenController->view().addSubview(web);
        // The proxy gets both of its targets before it becomes the view's delegate, so no call
        // made during a load can miss the page.
        proxy.webViewProxyDelegate = &page;
        proxy.progressDelegate = &page;
        web->delegate = &proxy;
    }
    void TearDown() override {
        // Loads still under way must not call into this fixture's page after it is gone.
        web->delegate = nullptr;
        ExtendedKitTest::TearDown();
    }
    void load(const std::string& address) {
        // An address that does not parse fails the test through ASSERT_TRUE and returns before
        // loading, so a bad address never reaches the view.
        auto url = net::Url::parse(address);
        ASSERT_TRUE(url) << address;
        web->loadRequest(*url);
    }
    // The ways a load is called off, each with the page's events that follow it (after the start).
    struct CallOff {
        const char* name;
        std::function<void()> callOff;
        std::vector<std::string> after;
    };
    // Built fresh on each call; each lambda captures this and reads web when it runs, not when it
    // is built. The replacing load logs the new load's question first, then the old load's fail,
    // then the new start and finish. The removed view logs nothing at all and leaves web null,
    // which callers must refill before TearDown touches web.
    std::vector<CallOff> callOffs() {
        return {{"stopLoading", [this] { web->stopLoading(); }, {"fail"}},
                {"a load that replaces it",
                 [this] { load(server.url("next.html")); },
                 {"should " + server.url("next.html"), "fail", "start", "finish 第二页"}},
                {"the web view goes away",
                 [this] {
                     web->removeFromSuperview();
                     web.reset();
                 },
                 {}}};
    }
    // Returns the events seen since the last take and empties the log, so each check covers only
    // what happened since then. Tests call it bare to discard the events of their setup.
    std::vector<std::string> take() {
        auto out = page.events;
        page.events.clear();
        return out;
    }

    TestServer server;
    std::shared_ptr<kit::ViewController> screenController;
    std::shared_ptr<WebView> web;
    RecordingPage page;
    kit::WebViewProgress proxy;
};

TEST_F(WebPageTest, ALoadAsksFirstThenStartsAndFinishesWithThePageTitle) {
    const std::string address = server.url("index.html");
    load(address);
    EXPECT_EQ(take(), std::vector<std::string>{"should " + address}) << "the start is told after the call returns";
    // Loading and the current request are set as soon as loadRequest returns, before any reply
    // arrives.
    EXPECT_TRUE(web->isLoading());
    ASSERT_TRUE(web->request());
    EXPECT_EQ(web->request()->absoluteString(), address);
    settle();
    EXPECT_EQ(take(), (std::vector<std::string>{"start", "finish 考试 首页"}));
    EXPECT_FALSE(web->isLoading());

    // page() is the parsed form of the page shown: its title, its text as paragraphs with inline
    // markup such as <b> joined into the text, and its links resolved against the page address.
    const auto& shown = web->page();
    EXPECT_EQ(shown.title, "考试 首页");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title;"), "考试 首页");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.innerHTML"), "");
    ASSERT_GE(shown.paragraphs.size(), 2u);
    EXPECT_EQ(shown.paragraphs[0], "欢迎");
    EXPECT_EQ(shown.paragraphs[1], "Hello world, again.");
    for (const auto& p : shown.paragraphs) EXPECT_EQ(p.find("脚本"), std::string::npos) << "scripts are not text";
    // All four anchors are kept, including the media link and the one to another host. The page's
    // refusal only happens later, when a link is followed.
    ASSERT_EQ(shown.links.size(), 4u);
    EXPECT_EQ(shown.links[0].text, "下一页");
    EXPECT_EQ(shown.links[0].url, server.url("next.html"));
    EXPECT_EQ(shown.links[1].url, server.url("media/video.mp4?x=1"));
    EXPECT_EQ(shown.links[2].url, "https://other.example/x");

    // screen() renders the window as text. A web view shows its title after "[web]" and each link
    // numbered from 1 with its resolved address.
    std::string text = screen();
    EXPECT_NE(text.find("[web] 考试 首页"), std::string::npos) << text;
    EXPECT_NE(text.find("[1] 下一页 -> " + server.url("next.html")), std::string::npos) << text;
}

TEST_F(WebPageTest, EveryLoadIsAskedAboutLinksIncluded) {
    load(server.url("index.html"));
    settle();
    take();

    // A media link is refused by the page: nothing loads, the page stays.
    EXPECT_TRUE(web->followLink(2));
    EXPECT_EQ(take(), std::vector<std::string>{"should " + server.url("media/video.mp4?x=1") + " (link) -> no"});
    settle();
    EXPECT_TRUE(take().empty());
    // After a refusal the view keeps its previous request, and the server never sees the media
    // address.
    EXPECT_EQ(web->request()->absoluteString(), server.url("index.html"));
    EXPECT_TRUE(server.requestsTo("/media/video.mp4").empty());

    // The same extension in capitals is an ordinary page (the server has none: a 404 page still finishes).
    ASSERT_EQ(kit::gestures::visibleWebView(), web.get());
    ASSERT_EQ(web->page().links.size(), 4u) << kit::renderView(*web);
    auto capitals = kit::gestures::followLink(driver, 4);
    EXPECT_TRUE(capitals.ok) << capitals.message;
    settle();
    EXPECT_EQ(take(), (std::vector<std::string>{"should " + server.url("VIDEO.MP4") + " (link)", "start", "finish "}));

    load(server.url("index.html"));
    settle();
    take();
    EXPECT_TRUE(kit::gestures::followLink(driver, 1).ok);
    settle();
    EXPECT_EQ(take(), (std::vector<std::string>{"should " + server.url("next.html") + " (link)", "start",
                                                "finish 第二页"}));
    EXPECT_EQ(web->request()->absoluteString(), server.url("next.html")) << "the current request follows the link";

    // The second page has a single link, so asking for link 9 fails. The message names how many
    // links the page has.
    auto missing = kit::gestures::followLink(driver, 9);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.message.find("1 link(s)"), std::string::npos) << missing.message;
}

TEST_F(WebPageTest, TheProxyForwardsEveryCallAndReportsProgress) {
    std::vector<float> fromBlock;
    // The progress block is a third receiver besides the page; reports() is the proxy's own
    // record. All three must match the same sequence, with each load giving 0.1 at its start and
    // 1.0 at its end.
    proxy.progressBlock = [&](float p) { fromBlock.push_back(p); };
    load(server.url("index.html"));
    settle();
    load(server.url("gone.html"));  // 404: finishes with the server's page
    settle();
    EXPECT_EQ(take(), (std::vector<std::string>{"should " + server.url("index.html"), "start", "finish 考试 首页",
                                                "should " + server.url("gone.html"), "start", "finish "}));
    const std::vector<float> expected = {0.1f, 1.0f, 0.1f, 1.0f};
    EXPECT_EQ(page.progresses, expected);
    EXPECT_EQ(fromBlock, expected);
    EXPECT_EQ(proxy.reports(), expected);
    // progress() holds the last value reported.
    EXPECT_EQ(proxy.progress(), 1.0f);
}

TEST_F(WebPageTest, FailedLoadsStartOnceAndFailOnce) {
    server.reply("/drop.html", Reply::dropped());
    // A server created and destroyed within this scope leaves a port that was just in use and now
    // has no listener, so a connection to it is refused.
    int closedPort = 0;
    {
        TestServer closed;
        closedPort = closed.port();
    }
    struct Case {
        const char* name;
        std::string address;
        std::optional<net::ErrorKind> failure;  // absent: any kind
    };
    // Each case fails at a different stage: the server drops the connection after accepting it,
    // nobody accepts it, or the scheme is not one the view loads. Yet each gives exactly one start
    // and one fail.
    const std::vector<Case> cases = {
        {"connection dropped", server.url("drop.html"), std::nullopt},
        {"nobody listening", "http://127.0.0.1:" + std::to_string(closedPort) + "/", net::ErrorKind::CannotConnect},
        {"not a web address", "ftp://127.0.0.1/file", net::ErrorKind::UnsupportedUrl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Progress and failures are cleared per case because take() drains only the events.
        page.progresses.clear();
        page.failures.clear();
        load(c.address);
        settle();
        auto events = take();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0], "should " + c.address);
        EXPECT_EQ(events[1], "start");
        EXPECT_EQ(events[2], "fail");
        ASSERT_EQ(page.failures.size(), 1u);
        if (c.failure) {
            EXPECT_EQ(page.failures[0], *c.failure) << net::toString(page.failures[0]);
        }
        // A failed load still reports both 0.1 and 1.0, so progress always reaches its end.
        EXPECT_EQ(page.progresses, (std::vector<float>{0.1f, 1.0f}));
        EXPECT_FALSE(web->isLoading());
    }
}

TEST_F(WebPageTest, ANewLoadReplacesTheOneUnderWay) {
    server.reply("/slow.html", Reply::text("<title>slow</title>").held());
    load(server.url("slow.html"));
    // The held reply keeps the first load open. Waiting until the server holds it, then running
    // the loop idle, ensures the start has been told before the second load begins.
    ASSERT_TRUE(server.waitForHeld(1));
    runUntilIdle();
    load(server.url("next.html"));
    // The second load must end while the slow reply is still held, so the later release can only
    // deliver a late reply for a load that was already replaced.
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return !web->isLoading(); }));
    server.releaseAll();
    settle();
    // The replaced load ends with a fail that comes between the new load's question and its start.
    EXPECT_EQ(take(), (std::vector<std::string>{"should " + server.url("slow.html"), "start",
                                                "should " + server.url("next.html"), "fail", "start",
                                                "finish 第二页"}));
    EXPECT_EQ(web->page().title, "第二页") << "the late reply of the replaced load is dropped";
}

TEST_F(WebPageTest, AWebViewGoneBeforeItsReplyIsLeftAlone) {
    server.reply("/slow.html", Reply::text("<title>slow</title>").held());
    load(server.url("slow.html"));
    ASSERT_TRUE(server.waitForHeld(1));
    web->removeFromSuperview();
    web.reset();
    server.releaseAll();
    settle();
    EXPECT_EQ(take(), (std::vector<std::string>{"should " + server.url("slow.html"), "start"}))
        << "nothing after the start: no finish for a view that is gone";
    // TearDown sets web->delegate, so web must point at a view again before the test ends.
    web = std::make_shared<WebView>();
}

// A load that is called off ends its transfer at once, though the server still holds the reply: nothing stays
// in flight (the pool settles) and nothing of it reaches the page afterwards.
TEST_F(WebPageTest, ALoadCalledOffEndsItsTransferAtOnce) {
    const std::vector<CallOff> cases = callOffs();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CallOff& c = cases[i];
        SCOPED_TRACE(c.name);
        // The view-gone case leaves web null. A new view wired to the same proxy takes its place
        // for any case after it.
        if (!web) {
            web = std::make_shared<WebView>(screenController->view().bounds());
            web->delegate = &proxy;
        }
        // Each case uses its own path, which keeps its held reply apart. Earlier held replies are
        // never released, so the server holds i + 1 of them by the time case i waits.
        const std::string held = "/held-" + std::to_string(i) + ".html";
        server.reply(held, Reply::text("<title>late</title>").held());
        load(server.url(held.substr(1)));
        ASSERT_TRUE(server.waitForHeld(i + 1));
        // Running the loop idle lets the start be told before the log and the failures are
        // cleared. c.after then lists only what follows the call-off.
        runUntilIdle();
        take();
        page.failures.clear();

        c.callOff();

        // Background work must settle within 10 seconds. Together with a zero count of outstanding
        // transfers, this shows the transfer ended even though the server still holds its reply.
        ASSERT_TRUE(foundation::Background::settle(10)) << "the held reply keeps nothing waiting";
        EXPECT_EQ(net::Transport::outstanding(), 0u);
        EXPECT_EQ(take(), c.after);
        // Any failure reported after a call-off must be Cancelled; the view-gone case reports none
        // at all.
        if (!page.failures.empty()) {
            EXPECT_EQ(page.failures[0], net::ErrorKind::Cancelled);
        }
        // When a view remains, the late page's title must never have reached it.
        if (web) {
            EXPECT_NE(web->page().title, "late");
        }
    }
    if (!web) web = std::make_shared<WebView>();
}

// A page is read off the main thread: the load is under way, and shows so, until the page is read; calling the
// load off meanwhile drops the reading, and nothing of that page reaches the view.
TEST_F(WebPageTest, APageIsReadOffTheMainThreadAndItsReadingCanBeCalledOff) {
    // A body of 1 << 20 = 1,048,576 bytes beyond the title makes reading take long enough for the
    // loop to stop while it runs.
    server.reply("/big.html", Reply::text("<title>大页</title>" + std::string(1 << 20, 'x')));
    std::vector<CallOff> cases = callOffs();
    // No call-off: the reading ends.
    cases.insert(cases.begin(), CallOff{"read to its end", {}, {"finish 大页"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!web) {
            web = std::make_shared<WebView>(screenController->view().bounds());
            screenController->view().addSubview(web);
            web->delegate = &proxy;
        }
        // Each case first shows the index page, so the check that the old page stays while the new
        // one is read has a known title.
        load(server.url("index.html"));
        settle();
        load(server.url("big.html"));
        // The main thread stops at the moment the page has arrived and its reading has begun.
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return web->isReading(); }, 10));
        take();
        page.failures.clear();
        EXPECT_TRUE(web->isLoading());
        const std::string shown = kit::renderView(*web);
        // While the new page is read, the rendered view shows "(loading <address>)" alongside the
        // old page.
        EXPECT_NE(shown.find("(loading " + server.url("big.html") + ")"), std::string::npos) << shown;
        EXPECT_EQ(web->page().title, "考试 首页") << "the page before stays until the new one is read";

        if (c.callOff) c.callOff();
        settle();
        EXPECT_EQ(take(), c.after);
        if (!page.failures.empty()) {
            EXPECT_EQ(page.failures[0], net::ErrorKind::Cancelled);
        }
        // After the view-gone case there is no view left to check.
        if (!web) continue;
        EXPECT_FALSE(web->isLoading());
        EXPECT_FALSE(web->isReading());
        EXPECT_EQ(kit::renderView(*web).find("(loading"), std::string::npos);
        // Only the case with no call-off shows the big page; every call-off must keep its title
        // out.
        EXPECT_EQ(web->page().title == "大页", !c.callOff);
    }
    if (!web) web = std::make_shared<WebView>();
}

// Every link of a page is a numbered control; a page read after it replaces all of them, and a tap on a number
// follows that link of the page shown.
TEST_F(WebPageTest, ManyLinksAreReplacedByTheNextPageAndFollowedByNumber) {
    // Builds a page titled with prefix whose links go to /prefix-1.html through
    // /prefix-count.html, each with the text "prefix n".
    auto links = [](const std::string& prefix, int count) {
        std::string body = "<title>" + prefix + "</title>";
        for (int i = 1; i <= count; ++i)
            body += "<a href=\"/" + prefix + "-" + std::to_string(i) + ".html\">" + prefix + " " + std::to_string(i) +
                    "</a>";
        return body;
    };
    server.reply("/many.html", Reply::text(links("first", 3000)));
    server.reply("/more.html", Reply::text(links("second", 2000)));
    // Counts the web view's subviews of kind "link", one for each link control the view shows.
    auto linkViews = [&] {
        std::size_t count = 0;
        for (const auto& child : web->subviews()) count += std::string(child->kind()) == "link";
        return count;
    };
    load(server.url("many.html"));
    settle();
    EXPECT_EQ(linkViews(), 3000u);
    load(server.url("more.html"));
    settle();
    ASSERT_EQ(web->page().links.size(), 2000u);
    EXPECT_EQ(linkViews(), 2000u) << "the first page's links are gone";
    take();
    // Tapping "1500" picks a link by its number on the page shown, so it must lead to
    // second-1500.html and not to a link left over from the first page.
    auto tapped = driver.tap("1500");
    ASSERT_TRUE(tapped.ok) << tapped.message;
    EXPECT_EQ(take(), std::vector<std::string>{"should " + server.url("second-1500.html") + " (link)"});
    // Settling lets the followed load end before the fixture is torn down.
    settle();
}

TEST(WebLinkResolution, LinksResolveAgainstThePageAddress) {
    const std::string base = "http://a.example:8080/news/list/page.html?k=2#top";
    // Each pair is an href and the address it resolves to against base. A relative path replaces
    // the last segment. ".." climbs one directory and stops at the root however many there are. A
    // path from "/", or a query or fragment alone, keeps the rest of base. "//" keeps only the
    // scheme. A full address stands as it is. An empty href gives base unchanged, fragment
    // included.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"next.html", "http://a.example:8080/news/list/next.html"},
        {"./next.html", "http://a.example:8080/news/list/next.html"},
        {"../up.html", "http://a.example:8080/news/up.html"},
        {"../../../../root.html", "http://a.example:8080/root.html"},
        {"/abs/x.html?q=1#f", "http://a.example:8080/abs/x.html?q=1#f"},
        {"//cdn.example/y.png", "http://cdn.example/y.png"},
        {"?k=3", "http://a.example:8080/news/list/page.html?k=3"},
        {"#bottom", "http://a.example:8080/news/list/page.html?k=2#bottom"},
        {"https://b.example/", "https://b.example/"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"", base},
    };
    for (const auto& [href, expected] : cases) {
        SCOPED_TRACE(href);
        EXPECT_EQ(kit::resolveUrl(base, href), expected);
    }
    // A base with no path resolves as if its path were "/".
    EXPECT_EQ(kit::resolveUrl("http://a.example", "x.html"), "http://a.example/x.html");
}

TEST(WebPageReading, APageWithoutTitleHasAnEmptyTitle) {
    // A page with no title element still yields its text as paragraphs, with an empty title and no
    // links.
    auto page = kit::WebPage::parse("<p>only text</p>", "http://a.example/");
    EXPECT_EQ(page.title, "");
    EXPECT_EQ(page.paragraphs, std::vector<std::string>{"only text"});
    EXPECT_TRUE(page.links.empty());
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Formatting elements, each with an attribute of its own, from first to last (the parser keeps up to three alike
// to reopen, but none of these is alike).
std::string distinctFormatting(const char* tag, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += "<" + std::string(tag) + " c=" + std::to_string(i) + ">";
    return out;
}

// Gives count attributes named a0, a1 and so on, each with value v, so no two in one tag share a
// name.
std::string attributes(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=v";
    return out;
}

// Hostile pages: a page whose tree would nest deeper than the limit, or make more elements or attributes than
// any article, is read up to the tag or text that goes past it (before, 100,000 nested elements overflowed the
// stack, 20,000 took 3.7 GB, the parser's work grew with the square of the nesting, and a megabyte of
// formatting elements that the parser reopens at every text took 19 s); the tricks that nest or make elements
// without looking like it count as well, and ordinary pages are read whole.
TEST(WebPageReading, APageNestedTooDeeplyIsReadUpToTheLimit) {
    // The limits are read from WebPage itself, so the cases stay on the edges, at a limit and one
    // past it, even if a limit's value changes.
    const std::size_t limit = kit::WebPage::kMaxPageNesting;
    const int elements = static_cast<int>(kit::WebPage::kMaxPageElements);
    const int tagAttributes = static_cast<int>(kit::WebPage::kMaxTagAttributes);
    struct Case {
        const char* name;
        std::string body;
        bool endRead;
    };
    // Each case says whether the tail marker must still be read. Sixty distinct formatting
    // elements reopened in each of 2000 blocks make 120,000 elements and stop the reading, while
    // the same 60 in 1000 blocks make 60,000 and do not. An <i> of 200 attributes reopened in 600
    // blocks copies 120,000 attributes. Elements the parser closes itself, void elements, a div
    // inside script text and self-closed svg elements never deepen the tree.
    const Case cases[] = {
        {"at the limit", repeated("<div>", limit) + "尾", true},
        {"one past the limit", repeated("<div>", limit + 1) + "尾", false},
        {"closed as it goes", repeated("<div>x</div>", static_cast<std::size_t>(elements) - 100) + "尾", true},
        {"more elements than the total", repeated("<div>x</div>", static_cast<std::size_t>(elements) + 1) + "尾",
         false},
        {"comments past the total", repeated("<!---->", static_cast<std::size_t>(elements) + 1) + "尾", false},
        {"paragraphs and items the parser closes itself",
         "<ul>" + repeated("<li><b>项</b>", 2000) + "</ul>" + repeated("<p>段<dl><dt>词<dd>义</dl>", 2000) +
             repeated("<h2>题<h3>小题", 500) + repeated("<table><tr><td>格<td>格<tr><td>格</table>", 1000) + "尾",
         true},
        {"formatting reopened at each text, each alike none",
         repeated("<p>" + distinctFormatting("i", 60) + "</p>x", 2000) + "尾", false},
        {"formatting reopened in every block, shallow but many",
         "<div>" + distinctFormatting("i", 60) + "</div>" + repeated("<div>x</div>", 2000) + "尾", false},
        {"formatting reopened in every block, within the total",
         "<div>" + distinctFormatting("b", 60) + "</div>" + repeated("<div>x</div>", 1000) + "尾", true},
        {"formatting closed by the next list item",
         "<ul><li>" + distinctFormatting("i", 60) + repeated("<li>x</li>", 2000) + "</ul>尾", false},
        {"svg title holds markup", "<svg><title>" + repeated("<div>", limit + 10) + "</title></svg>尾", false},
        {"svg style holds markup", "<svg><style>" + repeated("<g>", limit + 10) + "</style></svg>尾", false},
        {"math title holds markup", "<math><title>" + repeated("<mrow>", limit + 10) + "</title></math>尾", false},
        {"svg title and style of an ordinary picture",
         repeated("<svg><title>图</title><style>.a{fill:red}</style><g><path d='x'/></g></svg>", 1000) + "尾", true},
        {"a tag of as many attributes as allowed", "<p" + attributes(tagAttributes) + ">x</p>尾", true},
        {"a tag of more attributes", "<p" + attributes(tagAttributes + 1) + ">x</p>尾", false},
        {"attributes the page's body gathers", repeated("<body" + attributes(tagAttributes / 2) + ">", 3) + "尾",
         false},
        {"attributes copied by each reopening",
         "<div><i" + attributes(200) + "></div>" + repeated("<div>x</div>", 600) + "尾", false},
        {"past the page's bytes", std::string(kit::WebPage::kMaxPageBytes, 'x') + "尾", false},
        {"100,000 open elements", repeated("<div>", 100000) + "尾", false},
        {"end tags of other elements", repeated("<div></span>", 100000) + "尾", false},
        {"nothing-holding and raw-text elements", repeated("<br><img src=a><script><div></script>", 10000) + "尾", true},
        {"formatting closed by another end", repeated("<div><b>x</div>", 100) + repeated("<div><i><u>x</div>", 100) + "尾", true},
        {"formatting the parser may reopen, then deep",
         "<div>" + repeated("<b><i><u><s><em><tt>", 5) + "</div>" + repeated("<div>", limit - 10) + "尾", false},
        {"only deep", "<div></div>" + repeated("<div>", limit - 10) + "尾", true},
        {"tables", repeated("<table><td>", 100000) + "尾", false},
        {"self-closed in svg", "<svg>" + repeated("<path d='x'/>", 10000) + "</svg>尾", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every body follows a title and an opening paragraph, so each case also checks that what
        // came before the hostile part is kept. Whether the tail was read shows in the last
        // paragraph.
        auto page = kit::WebPage::parse("<title>深</title><p>开头</p>" + c.body, "http://a.example/");
        EXPECT_EQ(page.title, "深");
        ASSERT_FALSE(page.paragraphs.empty());
        EXPECT_EQ(page.paragraphs.front(), "开头");
        bool endRead = page.paragraphs.back().find("尾") != std::string::npos;
        EXPECT_EQ(endRead, c.endRead);
    }
}

class ProgressBarTest : public kitx::ExtendedKitTest {};

TEST_F(ProgressBarTest, TheBarFollowsTheProgressAndFadesOnceComplete) {
    // The bar is 320 wide, and the inner bar's width is the progress times 320: 0.5 gives 160 and
    // 0.1 gives 32, at the full height of 2.
    auto barView = std::make_shared<kit::ProgressBarView>(kit::Rect{0, 42, 320, 2});
    kit::ProgressBarView& bar = *barView;
    bar.bar().backgroundColor = kit::Color::rgb(0, 255, 0);
    bar.setProgress(0.5f, true);
    EXPECT_DOUBLE_EQ(bar.bar().frame().width(), 160);
    EXPECT_DOUBLE_EQ(bar.bar().frame().height(), 2);
    EXPECT_EQ(bar.bar().alpha, 1);

    bar.setProgress(1.0f, true);
    EXPECT_DOUBLE_EQ(bar.bar().frame().width(), 320);
    EXPECT_EQ(bar.bar().alpha, 1) << "a complete bar shows full for a moment";
    // After advance(1) a complete bar has faded to zero alpha. A bar below 1.0 stays shown through
    // the same wait.
    advance(1);
    EXPECT_EQ(bar.bar().alpha, 0);

    bar.setProgress(0.1f, true);
    EXPECT_EQ(bar.bar().alpha, 1) << "the next load brings it back";
    EXPECT_NEAR(bar.bar().frame().width(), 32, 1e-4);
    advance(1);
    EXPECT_EQ(bar.bar().alpha, 1);
    // The color set on the inner bar survives both the fade and the bar's return.
    EXPECT_EQ(bar.bar().backgroundColor, kit::Color::rgb(0, 255, 0));
}

} // namespace

namespace {

TEST_F(WebPageTest, ATapOnALinkByNumberOrTextFollowsIt) {
    load(server.url("index.html"));
    settle();
    take();
    // A tap finds a link either by its number or by its text. The index page's link 1 goes to
    // next.html, whose only link, tapped by its text, leads back.
    auto byNumber = driver.tap("1");
    EXPECT_TRUE(byNumber.ok) << byNumber.message;
    settle();
    EXPECT_EQ(web->page().title, "第二页");
    auto byText = driver.tap("回去");
    EXPECT_TRUE(byText.ok) << byText.message;
    settle();
    EXPECT_EQ(web->page().title, "考试 首页");
    EXPECT_EQ(take(), (std::vector<std::string>{"should " + server.url("next.html") + " (link)", "start",
                                                "finish 第二页", "should " + server.url("index.html") + " (link)",
                                                "start", "finish 考试 首页"}));
}

} // namespace
