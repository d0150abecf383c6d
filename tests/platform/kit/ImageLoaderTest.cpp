#include "ExtendedKitFixture.h"

#include "kit/ImageLoader.h"

#include "kit/PageViewController.h"
#include "kit/PictureLane.h"
#include "kit/ViewController.h"
#include "net/Transport.h"

#include "support/SilentHost.h"
#include "support/TestServer.h"

#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using foundation::Background::Lane;
using kit::Color;
using kit::Image;
using kit::ImageLoader;
using kit::ImageView;
using support::Reply;
using support::SilentHost;
using support::TestServer;

std::string pngOf(const Color& color, int width = 3, int height = 2) {
    auto bytes = Image::filled(width, height, color).png();
    return std::string(bytes.begin(), bytes.end());
}

Reply picture(const Color& color, int width = 3, int height = 2) {
    return Reply::text(pngOf(color, width, height), "image/png");
}

std::shared_ptr<ImageView> viewOf(double width, double height) {
    auto view = std::make_shared<ImageView>();
    view->setFrame({0, 0, width, height});
    return view;
}

class ImageLoaderTest : public kitx::ExtendedKitTest {
protected:
    ImageLoader& loader = ImageLoader::shared();
    TestServer server;
    const Image placeholder = Image::named("aio_image_fail");

    static Color colourOf(const ImageView& view) {
        return view.image && view.image->hasPixels() ? view.image->pixel(0, 0) : Color::clearColor();
    }
};

TEST_F(ImageLoaderTest, AReusedViewShowsOnlyThePictureItAsksForNow) {
    server.reply("/a.png", picture(Color::redColor()).held());
    server.reply("/b.png", picture(Color::blueColor()).held());
    auto cell = std::make_shared<ImageView>();

    loader.setImage(cell, server.url("a.png"), placeholder);
    EXPECT_EQ(cell->image, placeholder) << "the placeholder shows at once";
    ASSERT_TRUE(server.waitForHeld(1));
    // The cell scrolls out and comes back for another row before the first picture has arrived.
    loader.setImage(cell, server.url("b.png"), placeholder);
    EXPECT_EQ(loader.pendingUrl(*cell), server.url("b.png"));
    ASSERT_TRUE(server.waitForHeld(2));

    // The second picture arrives first, then the first one.
    std::size_t a = server.requestsTo("/a.png").at(0).index;
    std::size_t b = server.requestsTo("/b.png").at(0).index;
    ASSERT_TRUE(server.release(b));
    // The first download is still held, so wait for the second picture alone.
    EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return colourOf(*cell) == Color::blueColor(); }));
    ASSERT_TRUE(server.release(a));
    settle();
    EXPECT_EQ(colourOf(*cell), Color::blueColor()) << "the earlier row's picture never replaces it";
    EXPECT_EQ(loader.pendingCount(), 0u);
}

TEST_F(ImageLoaderTest, EachViewGetsItsOwnPicture) {
    server.reply("/a.png", picture(Color::redColor()));
    server.reply("/b.png", picture(Color::blueColor()));
    auto first = std::make_shared<ImageView>();
    auto second = std::make_shared<ImageView>();
    loader.setImage(first, server.url("a.png"), placeholder);
    loader.setImage(second, server.url("b.png"), placeholder);
    EXPECT_EQ(loader.pendingCount(), 2u);
    settle();
    EXPECT_EQ(colourOf(*first), Color::redColor());
    EXPECT_EQ(colourOf(*second), Color::blueColor());
}

TEST_F(ImageLoaderTest, CachedPicturesShowWithoutADownload) {
    server.reply("/a.png", picture(Color::redColor()));
    const std::string url = server.url("a.png");
    auto view = std::make_shared<ImageView>();
    loader.setImage(view, url, placeholder);
    settle();
    ASSERT_EQ(colourOf(*view), Color::redColor());
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(foundation::fileExists(ImageLoader::diskCachePath(url)));
    EXPECT_TRUE(ImageLoader::diskCachePath(url).string().find("Library/Caches") != std::string::npos);

    // From memory: at once, inside the call.
    auto other = std::make_shared<ImageView>();
    loader.setImage(other, url, placeholder);
    EXPECT_EQ(colourOf(*other), Color::redColor());
    EXPECT_EQ(loader.pendingCount(), 0u);

    // From disk once the memory cache is gone.
    loader.clearMemoryCache();
    auto third = std::make_shared<ImageView>();
    loader.setImage(third, url, placeholder);
    EXPECT_EQ(third->image, placeholder);
    settle();
    EXPECT_EQ(colourOf(*third), Color::redColor());
    EXPECT_EQ(server.requestCount(), 1u) << "no second download";

    // With both caches gone it downloads again.
    loader.clearMemoryCache();
    loader.clearDiskCache();
    auto fourth = std::make_shared<ImageView>();
    loader.setImage(fourth, url, placeholder);
    settle();
    EXPECT_EQ(colourOf(*fourth), Color::redColor());
    EXPECT_EQ(server.requestCount(), 2u);
}

// The application delegate's answer to a memory warning.
class ForgetfulDelegate : public kit::ApplicationDelegate {
public:
    void applicationDidReceiveMemoryWarning() override {
        ImageLoader::shared().cancelAll();
        ImageLoader::shared().clearMemoryCache();
    }
};

TEST_F(ImageLoaderTest, AMemoryWarningCancelsDownloadsAndKeepsPicturesOnScreen) {
    server.reply("/shown.png", picture(Color::redColor()));
    server.reply("/late.png", picture(Color::blueColor()).held());
    kit::Application::shared().setDelegate(std::make_shared<ForgetfulDelegate>());

    auto shown = std::make_shared<ImageView>();
    loader.setImage(shown, server.url("shown.png"), placeholder);
    settle();
    ASSERT_EQ(colourOf(*shown), Color::redColor());

    auto waiting = std::make_shared<ImageView>();
    loader.setImage(waiting, server.url("late.png"), placeholder);
    ASSERT_TRUE(server.waitForHeld(1));
    kit::Application::shared().memoryWarning();
    EXPECT_EQ(loader.pendingCount(), 0u);
    EXPECT_EQ(loader.memoryCacheCount(), 0u);

    server.releaseAll();
    settle();
    EXPECT_EQ(waiting->image, placeholder) << "a cancelled download never reaches its view";
    EXPECT_EQ(colourOf(*shown), Color::redColor()) << "pictures on screen stay";
    EXPECT_FALSE(loader.isInMemoryCache(server.url("late.png")));
}

struct BadCase {
    const char* name;
    std::string path;    // scripted on the server; empty: the address is not fetched at all
    std::string address; // used when path is empty
    std::optional<Reply> reply;
};

TEST_F(ImageLoaderTest, FailuresAndForeignAddressesKeepThePlaceholder) {
    const std::vector<BadCase> cases = {
        {"not found", "/missing.png", "", Reply::text(pngOf(Color::redColor()), "image/png", 404)},
        {"not a picture", "/page.png", "", Reply::text("<html>nope</html>")},
        {"connection dropped", "/drop.png", "", Reply::dropped()},
        {"a file address", "", "file:///etc/passwd", std::nullopt},
        {"another scheme", "", "ftp://127.0.0.1/a.png", std::nullopt},
        {"not an address", "", "http://exa mple/a.png", std::nullopt},
        {"empty", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before = server.requestCount();
        std::string url = c.path.empty() ? c.address : server.url(c.path.substr(1));
        if (c.reply) server.reply(c.path, *c.reply);
        auto view = std::make_shared<ImageView>();
        loader.setImage(view, url, placeholder);
        settle();
        EXPECT_EQ(view->image, placeholder);
        EXPECT_EQ(loader.pendingCount(), 0u);
        EXPECT_EQ(server.requestCount(), before + (c.reply ? 1u : 0u));
        EXPECT_FALSE(loader.isInMemoryCache(url));
    }
}

// A 400 x 300 picture shown in a 40 x 30 view keeps 40 x 30 pixels, while it still says it is 400 x 300. A
// larger view of the same address reads the disk cache again for the pixels it needs; a smaller one takes
// the larger picture from memory.
TEST_F(ImageLoaderTest, APictureIsKeptNoLargerThanItsViewShowsIt) {
    server.reply("/big.png", picture(Color::redColor(), 400, 300));
    const std::string url = server.url("big.png");
    auto small = viewOf(40, 30);
    loader.setImage(small, url, placeholder);
    settle();
    ASSERT_TRUE(small->image && small->image->hasPixels());
    EXPECT_EQ(small->image->width(), 400);
    EXPECT_EQ(small->image->height(), 300);
    EXPECT_EQ(small->image->pixelWidth(), 40);
    EXPECT_EQ(small->image->pixelHeight(), 30);
    EXPECT_EQ(colourOf(*small), Color::redColor());
    EXPECT_EQ(loader.memoryCacheBytes(), 40u * 30 * 4);

    auto larger = viewOf(200, 100);
    loader.setImage(larger, url, placeholder);
    EXPECT_EQ(larger->image, placeholder) << "the small picture in memory is not enough for it";
    settle();
    ASSERT_TRUE(larger->image);
    EXPECT_EQ(larger->image->pixelWidth(), 200);
    EXPECT_EQ(larger->image->pixelHeight(), 150) << "aspect kept, covering the view";
    EXPECT_EQ(loader.memoryCacheBytes(), 200u * 150 * 4);

    auto again = viewOf(40, 30);
    loader.setImage(again, url, placeholder);
    ASSERT_TRUE(again->image && again->image->hasPixels()) << "from memory, at once";
    EXPECT_EQ(again->image->pixelWidth(), 200);

    auto unsized = std::make_shared<ImageView>();
    loader.setImage(unsized, url, placeholder);
    settle();
    ASSERT_TRUE(unsized->image);
    EXPECT_EQ(unsized->image->pixelWidth(), 400) << "a view that says no size keeps the whole picture";
    EXPECT_EQ(server.requestCount(), 1u) << "every other read came from the disk cache";
}

// Views that ask for one address while it is being fetched or decoded wait for that fetch and share its
// picture: a thousand rows of one picture download and decode it once. One view that gives up leaves the
// fetch to the others; when the last gives up, the transfer is called off.
TEST_F(ImageLoaderTest, ViewsAskingForOneAddressShareOneFetch) {
    server.reply("/one.png", picture(Color::redColor()).held());
    const std::string url = server.url("one.png");
    std::vector<std::shared_ptr<ImageView>> views;
    for (int i = 0; i < 6; ++i) {
        views.push_back(viewOf(40, 30));
        loader.setImage(views.back(), url, placeholder);
    }
    ASSERT_TRUE(server.waitForHeld(1));
    EXPECT_EQ(loader.fetchCount(), 1u);
    EXPECT_EQ(loader.pendingCount(), 6u);
    loader.cancel(*views.front());
    EXPECT_EQ(loader.fetchCount(), 1u) << "the others still wait for it";
    server.releaseAll();
    settle();
    for (std::size_t i = 1; i < views.size(); ++i)
        EXPECT_EQ(colourOf(*views[i]), Color::redColor()) << i;
    EXPECT_EQ(views.front()->image, placeholder);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(loader.downloadCount(), 1);
    EXPECT_EQ(loader.decodeCount(), 1);

    // Every view gives up: the transfer ends, and nothing is decoded.
    server.reply("/gone.png", picture(Color::blueColor()).held());
    for (auto& view : views)
        loader.setImage(view, server.url("gone.png"), placeholder);
    ASSERT_TRUE(server.waitForHeld(1));
    for (auto& view : views)
        loader.cancel(*view);
    EXPECT_EQ(loader.fetchCount(), 0u);
    settle();
    server.releaseAll();
    EXPECT_EQ(loader.decodeCount(), 1);
    EXPECT_FALSE(loader.hasFailed(server.url("gone.png")));
}

// A picture whose request is called off after its download and before its decode is not decoded; nor is
// the address remembered as failed. Meanwhile the pictures' decodes hold no worker of the pool: with the lane
// busy and pictures waiting for it, an unrelated request's reply is handled at once.
TEST_F(ImageLoaderTest, PicturesWaitingForTheLaneHoldNoWorkerAndThoseCalledOffAreNotDecoded) {
    server.reply("/late.png", picture(Color::redColor()));
    server.reply("/reply", Reply::text("{}", "application/json"));
    std::promise<void> lanesFree;
    auto busy = lanesFree.get_future().share();
    kit::PictureLane::run(
        kit::PictureLane::Kind::ServerPicture, [busy] { busy.wait(); }, [] {});
    std::vector<std::shared_ptr<ImageView>> views;
    for (int i = 0; i < 30; ++i) {
        views.push_back(viewOf(40, 30));
        loader.setImage(views.back(), server.url("late.png") + "?n=" + std::to_string(i), placeholder);
    }
    auto& loop = foundation::RunLoop::main();
    ASSERT_TRUE(loop.runUntil([] { return kit::PictureLane::waiting(kit::PictureLane::Kind::ServerPicture) == 30; }));

    bool answered = false;
    net::Request request;
    request.url = server.url("reply");
    net::Transport::begin(request, [&answered](net::Result result) {
        foundation::MainQueue::async([&answered, ok = result.ok()] { answered = ok; });
    });
    EXPECT_TRUE(loop.runUntil([&answered] { return answered; })) << "a reply waits behind no picture";

    for (std::size_t i = 0; i < views.size(); i += 2)
        loader.cancel(*views[i]);
    lanesFree.set_value();
    settle();
    EXPECT_EQ(loader.decodeCount(), 15) << "the pictures called off were not decoded";
    for (std::size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(colourOf(*views[i]), i % 2 ? Color::redColor() : Color::clearColor());
        EXPECT_FALSE(loader.hasFailed(server.url("late.png") + "?n=" + std::to_string(i)));
    }
}

// The memory cache holds at most its bound in bytes of pixels: the least recently used picture goes first, a
// picture larger than the whole bound is shown but not kept, and a lower bound drops pictures at once.
TEST_F(ImageLoaderTest, TheMemoryCacheKeepsItsByteBoundLeastRecentlyUsedFirst) {
    const std::size_t onePicture = 10 * 10 * 4;
    loader.setMemoryCacheLimit(3 * onePicture);
    for (const char* name : {"a", "b", "c", "d"})
        server.reply(std::string("/") + name + ".png", picture(Color::blueColor(), 10, 10));
    server.reply("/huge.png", picture(Color::redColor(), 20, 20));
    auto show = [&](const char* name) {
        auto view = std::make_shared<ImageView>();
        loader.setImage(view, server.url(std::string(name) + ".png"), placeholder);
        settle();
        return view;
    };
    show("a");
    show("b");
    show("c");
    EXPECT_EQ(loader.memoryCacheUrls(),
              (std::vector<std::string>{server.url("c.png"), server.url("b.png"), server.url("a.png")}));
    EXPECT_EQ(loader.memoryCacheBytes(), 3 * onePicture);

    show("a"); // from memory: now the most recently used
    show("d");
    EXPECT_EQ(loader.memoryCacheUrls(),
              (std::vector<std::string>{server.url("d.png"), server.url("a.png"), server.url("c.png")}));
    EXPECT_FALSE(loader.isInMemoryCache(server.url("b.png")));
    EXPECT_EQ(loader.memoryCacheBytes(), 3 * onePicture);

    auto huge = show("huge");
    EXPECT_EQ(colourOf(*huge), Color::redColor()) << "shown all the same";
    EXPECT_FALSE(loader.isInMemoryCache(server.url("huge.png")));
    EXPECT_EQ(loader.memoryCacheCount(), 3u);

    loader.setMemoryCacheLimit(onePicture);
    EXPECT_EQ(loader.memoryCacheUrls(), std::vector<std::string>{server.url("d.png")});
    EXPECT_EQ(loader.memoryCacheBytes(), onePicture);
    EXPECT_EQ(server.requestCount(), 5u) << "a, b, c, d and huge once each";
}

// An address that gave no picture is not asked again when views ask for it again (a table's reloads);
// forgetFailures() lets the next ask go out. A picture already on its way to a view is not asked twice.
TEST_F(ImageLoaderTest, AFailedAddressIsAskedAgainOnlyAfterFailuresAreForgotten) {
    server.reply("/missing.png", Reply::text("gone", "text/html", 404));
    const std::string url = server.url("missing.png");
    auto view = std::make_shared<ImageView>();
    loader.setImage(view, url, placeholder);
    settle();
    EXPECT_TRUE(loader.hasFailed(url));
    for (int reload = 0; reload < 5; ++reload) {
        loader.setImage(view, url, placeholder);
        loader.setImage(std::make_shared<ImageView>(), url, placeholder);
        settle();
    }
    EXPECT_EQ(server.requestsTo("/missing.png").size(), 1u);
    EXPECT_EQ(view->image, placeholder);
    EXPECT_EQ(loader.pendingCount(), 0u);

    loader.forgetFailures();
    EXPECT_FALSE(loader.hasFailed(url));
    loader.setImage(view, url, placeholder);
    settle();
    EXPECT_EQ(server.requestsTo("/missing.png").size(), 2u);
    EXPECT_TRUE(loader.hasFailed(url));

    server.reply("/slow.png", picture(Color::blueColor()).held());
    auto waiting = std::make_shared<ImageView>();
    loader.setImage(waiting, server.url("slow.png"), placeholder);
    ASSERT_TRUE(server.waitForHeld(1));
    loader.setImage(waiting, server.url("slow.png"), placeholder);
    server.releaseAll();
    settle();
    EXPECT_EQ(colourOf(*waiting), Color::blueColor());
    EXPECT_EQ(server.requestsTo("/slow.png").size(), 1u);
}

TEST_F(ImageLoaderTest, AViewGoneBeforeItsPictureArrivesIsLeftAlone) {
    server.reply("/a.png", picture(Color::redColor()).held());
    auto view = std::make_shared<ImageView>();
    loader.setImage(view, server.url("a.png"), placeholder);
    ASSERT_TRUE(server.waitForHeld(1));
    view.reset();
    server.releaseAll();
    settle();
    EXPECT_EQ(loader.pendingCount(), 0u);
    EXPECT_TRUE(loader.isInMemoryCache(server.url("a.png"))) << "the picture is kept for the next row that asks";
}

// Pictures follow their screen's life. The first screen's eight pictures come from a host that never answers:
// six hold every picture turn, two wait. When the screen leaves the display its pictures are called off and
// parked, so the picture of the screen that shows starts at once; when it shows again they are asked again.
class ImageLoaderLifecycleTest : public ImageLoaderTest {
protected:
    static constexpr std::size_t kStalled = 8;

    void TearDown() override {
        silent.close();
        ImageLoaderTest::TearDown();
    }

    // The first screen's image views, asking the silent host.
    void askStalledPictures(kit::ViewController& screen) {
        const std::size_t before = silent.accepted();
        for (std::size_t i = 0; i < kStalled; ++i) {
            auto view = viewOf(40, 30);
            screen.view().addSubview(view);
            loader.setImage(view, silent.url("first/" + std::to_string(i) + ".jpg"), placeholder);
            stalled.push_back(view);
        }
        ASSERT_TRUE(silent.waitForAccepted(before + net::CurlTransport::kMostPictureTransfers));
    }

    // A picture of the screen now on display, from the answering server.
    std::shared_ptr<ImageView> askShownPicture(kit::ViewController& screen, const std::string& name) {
        server.reply("/" + name, picture(Color::blueColor()));
        auto view = viewOf(40, 30);
        screen.view().addSubview(view);
        loader.setImage(view, server.url(name), placeholder);
        return view;
    }

    static bool picturesSettle() {
        return foundation::RunLoop::main().runUntilWoken(
            [] { return foundation::Background::inFlight(Lane::Pictures) == 0; }, 30);
    }

    SilentHost silent;
    std::vector<std::shared_ptr<ImageView>> stalled;
};

struct Departure {
    const char* name;
    // The window's root holding the first screen, shown; then the first screen leaves for the second, and
    // comes back.
    std::function<std::shared_ptr<kit::ViewController>(std::shared_ptr<kit::ViewController> first,
                                                       std::shared_ptr<kit::ViewController> second)>
        build;
    std::function<void(kit::ViewController& root, std::shared_ptr<kit::ViewController> first,
                       std::shared_ptr<kit::ViewController> second)>
        leave;
    std::function<void(kit::ViewController& root, std::shared_ptr<kit::ViewController> first,
                       std::shared_ptr<kit::ViewController> second)>
        comeBack;
};

TEST_F(ImageLoaderLifecycleTest, AScreenThatLeavesGivesUpItsPicturesAndAsksAgainWhenItShows) {
    using Screen = std::shared_ptr<kit::ViewController>;
    const std::vector<Departure> departures = {
        {"a tab switched away",
         [](Screen first, Screen second) {
             auto tabs = std::make_shared<kit::TabBarController>();
             tabs->setViewControllers({first, second});
             return tabs;
         },
         [](kit::ViewController& root, Screen, Screen) {
             static_cast<kit::TabBarController&>(root).setSelectedIndex(1);
         },
         [](kit::ViewController& root, Screen, Screen) {
             static_cast<kit::TabBarController&>(root).setSelectedIndex(0);
         }},
        {"a screen pushed over it and popped",
         [](Screen first, Screen) { return std::make_shared<kit::NavigationController>(first); },
         [](kit::ViewController& root, Screen, Screen second) {
             static_cast<kit::NavigationController&>(root).pushViewController(second, false);
         },
         [](kit::ViewController& root, Screen, Screen) {
             static_cast<kit::NavigationController&>(root).popViewControllerAnimated(false);
         }},
        {"a page turned away and back",
         [](Screen first, Screen) {
             auto pages = std::make_shared<kit::PageViewController>();
             pages->setViewControllers({first}, kit::PageNavigationDirection::Forward, false);
             return pages;
         },
         [](kit::ViewController& root, Screen, Screen second) {
             static_cast<kit::PageViewController&>(root).setViewControllers(
                 {second}, kit::PageNavigationDirection::Forward, false);
         },
         [](kit::ViewController& root, Screen first, Screen) {
             static_cast<kit::PageViewController&>(root).setViewControllers(
                 {first}, kit::PageNavigationDirection::Reverse, false);
         }},
        {"a screen presented over it and dismissed", [](Screen first, Screen) { return first; },
         [](kit::ViewController&, Screen first, Screen second) { first->presentViewController(second, false); },
         [](kit::ViewController&, Screen first, Screen) { first->dismissViewControllerAnimated(false); }},
    };
    for (std::size_t round = 0; round < departures.size(); ++round) {
        const Departure& d = departures[round];
        SCOPED_TRACE(d.name);
        auto first = std::make_shared<kit::ViewController>();
        auto second = std::make_shared<kit::ViewController>();
        auto root = d.build(first, second);
        showInWindow(root);
        const std::size_t acceptedBefore = silent.accepted();
        const std::size_t closedBefore = silent.closedByClient();
        stalled.clear();
        askStalledPictures(*first);
        ASSERT_EQ(loader.pendingCount(), kStalled);

        d.leave(*root, first, second);

        EXPECT_EQ(loader.pendingCount(), 0u);
        EXPECT_EQ(loader.parkedCount(), kStalled);
        EXPECT_TRUE(silent.waitForClosedByClient(closedBefore + net::CurlTransport::kMostPictureTransfers))
            << "the open transfers were called off";
        EXPECT_TRUE(picturesSettle()) << "nothing of the first screen's pictures is left in flight";
        // The second screen's picture starts at once and arrives.
        const std::string name = "second-" + std::to_string(round) + ".png";
        auto shown = askShownPicture(*second, name);
        EXPECT_TRUE(picturesSettle());
        EXPECT_EQ(colourOf(*shown), Color::blueColor());
        EXPECT_EQ(silent.accepted(), acceptedBefore + net::CurlTransport::kMostPictureTransfers)
            << "the two pictures that waited never connected";

        d.comeBack(*root, first, second);

        EXPECT_EQ(loader.parkedCount(), 0u);
        EXPECT_EQ(loader.pendingCount(), kStalled);
        EXPECT_TRUE(silent.waitForAccepted(acceptedBefore + 2 * net::CurlTransport::kMostPictureTransfers))
            << "the first screen's pictures were asked again";
        for (const auto& view : stalled)
            EXPECT_EQ(view->image, placeholder);
        loader.cancelAll();
        ASSERT_TRUE(picturesSettle());
    }
}

// A screen further down a navigation stack stays parked while its stack comes and goes with its tab: only the
// screen on top asks again. Popping to it asks for its pictures again.
TEST_F(ImageLoaderLifecycleTest, OnlyTheScreenOnTopOfItsStackAsksAgain) {
    auto first = std::make_shared<kit::ViewController>();
    auto second = std::make_shared<kit::ViewController>();
    auto navigation = std::make_shared<kit::NavigationController>(first);
    auto tabs = std::make_shared<kit::TabBarController>();
    tabs->setViewControllers({navigation, std::make_shared<kit::ViewController>()});
    showInWindow(tabs);
    askStalledPictures(*first);
    navigation->pushViewController(second, false);
    server.reply("/top.png", picture(Color::blueColor()).held());
    auto top = viewOf(40, 30);
    second->view().addSubview(top);
    loader.setImage(top, server.url("top.png"), placeholder);
    ASSERT_TRUE(server.waitForHeld(1));
    EXPECT_EQ(loader.parkedCount(), kStalled);

    tabs->setSelectedIndex(1);
    EXPECT_EQ(loader.parkedCount(), kStalled + 1);
    tabs->setSelectedIndex(0);
    EXPECT_EQ(loader.parkedCount(), kStalled) << "the screen under the top one stays parked";
    EXPECT_EQ(loader.pendingUrl(*top), server.url("top.png"));
    EXPECT_TRUE(server.waitForHeld(2)) << "the top screen's picture was asked again";

    navigation->popViewControllerAnimated(false);
    EXPECT_EQ(loader.parkedUrls(), std::vector<std::string>{server.url("top.png")});
    EXPECT_EQ(loader.pendingCount(), kStalled);
    EXPECT_TRUE(silent.waitForAccepted(2 * net::CurlTransport::kMostPictureTransfers));
    server.releaseAll();
}

// A cell is given its picture before its table places it, and may scroll out (leave its table) while the
// picture is on its way: it still belongs to the screen it was placed in.
TEST_F(ImageLoaderLifecycleTest, ACellThatLeftItsTableLeavesWithItsScreen) {
    auto first = std::make_shared<kit::ViewController>();
    auto tabs = std::make_shared<kit::TabBarController>();
    tabs->setViewControllers({first, std::make_shared<kit::ViewController>()});
    showInWindow(tabs);
    auto cell = viewOf(40, 30);
    loader.setImage(cell, silent.url("cell.jpg"), placeholder);
    first->view().addSubview(cell);
    runUntilIdle();
    ASSERT_TRUE(silent.waitForAccepted(1));
    cell->removeFromSuperview();

    tabs->setSelectedIndex(1);

    EXPECT_EQ(loader.parkedUrls(), std::vector<std::string>{silent.url("cell.jpg")});
    EXPECT_TRUE(silent.waitForClosedByClient(1));
}

// A reply that lands after its screen left fills the screen's rows all the same: their pictures are parked at
// once, whether the view is in the screen when it asks or (a cell) placed there after, and come when it shows.
TEST_F(ImageLoaderLifecycleTest, PicturesAskedForAScreenThatLeftWaitForItToShow) {
    for (const bool placedFirst : {true, false}) {
        SCOPED_TRACE(placedFirst ? "the view is in its screen when it asks" : "the cell is placed after it asks");
        auto first = std::make_shared<kit::ViewController>();
        auto tabs = std::make_shared<kit::TabBarController>();
        tabs->setViewControllers({first, std::make_shared<kit::ViewController>()});
        showInWindow(tabs);
        tabs->setSelectedIndex(1);
        auto cell = viewOf(40, 30);
        if (placedFirst) first->view().addSubview(cell);
        loader.setImage(cell, silent.url(placedFirst ? "placed.jpg" : "cell.jpg"), placeholder);
        if (!placedFirst) first->view().addSubview(cell);
        runUntilIdle();
        EXPECT_EQ(loader.parkedCount(), 1u);
        EXPECT_EQ(loader.pendingCount(), 0u);
        EXPECT_TRUE(picturesSettle()) << "no transfer is left out for a screen off the display";

        const auto shown = askShownPicture(*tabs->viewControllers().at(1), "shown.png");
        EXPECT_TRUE(picturesSettle());
        EXPECT_EQ(colourOf(*shown), Color::blueColor());

        tabs->setSelectedIndex(0);
        EXPECT_EQ(loader.parkedCount(), 0u);
        EXPECT_EQ(loader.pendingUrl(*cell), silent.url(placedFirst ? "placed.jpg" : "cell.jpg"));
        loader.cancelAll();
        EXPECT_TRUE(picturesSettle());
    }
}

// A reused view that asks for another address calls its old transfer off: the picture it no longer shows holds
// no picture turn and no connection.
TEST_F(ImageLoaderLifecycleTest, AReusedViewCallsItsOldTransferOff) {
    server.reply("/b.png", picture(Color::blueColor()));
    auto cell = viewOf(40, 30);
    loader.setImage(cell, silent.url("a.jpg"), placeholder);
    ASSERT_TRUE(silent.waitForAccepted(1));
    loader.setImage(cell, server.url("b.png"), placeholder);
    EXPECT_TRUE(silent.waitForClosedByClient(1));
    EXPECT_TRUE(picturesSettle());
    EXPECT_EQ(colourOf(*cell), Color::blueColor());
    EXPECT_FALSE(loader.hasFailed(silent.url("a.jpg"))) << "a picture called off says nothing of its address";
}

} // namespace
