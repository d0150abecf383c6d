#include "ExtendedKitFixture.h"

#include "kit/ImageLoader.h"

#include "support/TestServer.h"

#include <string>
#include <vector>

namespace {

using kit::Color;
using kit::Image;
using kit::ImageLoader;
using kit::ImageView;
using support::Reply;
using support::TestServer;

std::string pngOf(const Color& color) {
    auto bytes = Image::filled(3, 2, color).png();
    return std::string(bytes.begin(), bytes.end());
}

Reply picture(const Color& color) { return Reply::text(pngOf(color), "image/png"); }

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
    std::string path;        // scripted on the server; empty: the address is not fetched at all
    std::string address;     // used when path is empty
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

} // namespace
