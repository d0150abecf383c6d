/*
 * Drives sharing from the web page screen from start to finish. The fixture serves two linked
 * pages, registers sharing keys and the installed applications, pushes a WebViewController and
 * taps its share button. The tests then read the sheet that the SharingClient singleton recorded.
 * UIViewControllerUmeng keeps static state, including the last shared web view, that is cleared
 * around every test, and SharingClient is reset between loop rows. The cases cover which services
 * are offered, what each one receives, the default picture, the microblog length budget, how the
 * service's answer appears in the HUD, and the kept web view after its page is gone.
 */
#include "UiFixture.h"

#include "foundation/Text.h"
#include "kit/DriverGestures.h"
#include "ui/UIViewControllerUmeng.h"
#include "ui/WebViewController.h"

#include <string>
#include <vector>

namespace {

using services::SharingClient;
using uitest::UiTest;

class SharingTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // UiTest::SetUp does not clear UIViewControllerUmeng, so this fixture clears it on both
        // sides of each test.
        UIViewControllerUmeng::reset();
        // a.html links to b.html, so a test can follow the link and check that the followed page's
        // title and address are what get shared.
        server.reply("/a.html", support::Reply::text("<html><head><title>报考通知</title></head><body>"
                                                     "<a href=\"/b.html\">下一篇</a></body></html>"));
        server.reply("/b.html", support::Reply::text("<html><head><title>成绩发布</title></head></html>"));
    }
    void TearDown() override {
        UIViewControllerUmeng::reset();
        UiTest::TearDown();
    }

    // What start-up does with the keys it has; installed lists the applications on the device.
    static void registerSharing(const std::set<std::string>& installed) {
        // The installed schemes decide which services beyond sina, sms and email appear on the
        // sheet.
        kit::Application::shared().setInstalledSchemes(installed);
        // Without this key no sheet appears, and the share button reports that sharing is off.
        CoreUMeng::umengSetAppKey("56168a88548c6fd02842ab79");
        SharingClient::shared().openMicroblogSSO("http://sns.example.com/sina2/callback");
        CoreUMeng::umengSetWXAppId("wx3d5e8f1a2b4c6d70", "0123456789abcdef0123456789abcdef", "www.qirv.cn");
        CoreUMeng::umengSetQQAppId("1104887543", "AbCdEf0123456789", "www.qirv.cn");
    }

    // Pushes a page with id 101 and the given picture address (empty for none). It then settles
    // background work, so the page has loaded before the share button is tapped.
    std::shared_ptr<WebViewController> openPage(const std::string& picture) {
        auto page = std::make_shared<WebViewController>();
        page->setTitle("资讯详情");
        page->url = server.url("a.html");
        page->imageUrl = picture;
        page->cid = "101";
        navigation->pushViewController(page, false);
        settle();
        return page;
    }
};

TEST_F(SharingTest, TheSheetOffersTheSevenServicesInOrderLeavingOutThoseNotInstalled) {
    struct Case {
        std::set<std::string> installed;
        std::vector<std::string> offered;
    };
    // weixin adds the two wx services and mqq adds qq and qzone. sinaweibo adds nothing, because
    // sina, sms and email are listed in every row.
    const Case cases[] = {
        {{"weixin", "mqq", "sinaweibo"}, {"sina", "sms", "email", "wxtimeline", "wxsession", "qq", "qzone"}},
        {{"weixin"}, {"sina", "sms", "email", "wxtimeline", "wxsession"}},
        {{}, {"sina", "sms", "email"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("installed: " + testing::PrintToString(c.installed));
        // Reset every row so that keys and the sheet from the previous row do not carry over.
        SharingClient::shared().reset();
        registerSharing(c.installed);
        auto page = openPage("");
        ASSERT_TRUE(driver.tap("share_icon"));
        auto sheet = SharingClient::shared().shareSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->services, c.offered);
        EXPECT_EQ(sheet->text, "报考通知");
        // The sheet is presented by the page on top of the stack.
        EXPECT_EQ(SharingClient::shared().sheetPresenter(), page);
        // Popping back to the root lets the next row's push start from the same stack.
        navigation->popViewControllerAnimated(false);
    }
}

TEST_F(SharingTest, WithoutTheApplicationKeyTheShareButtonSaysSharingIsOff) {
    openPage("");
    ASSERT_TRUE(driver.tap("share_icon"));
    // Drain the main loop before reading the HUD, so a message queued by the tap has been shown.
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(SharingClient::shared().shareSheet());
    EXPECT_EQ(kit::Hud::svp().status(), "分享功能未开启");
}

// Every service shares the followed page's address and the given picture. The texts differ by
// service: wxsession, qq and qzone get the fixed label, wxtimeline gets the bracketed label plus
// the title, sms and email get the title alone, and sina gets the budgeted microblog text.
TEST_F(SharingTest, EachServiceGetsItsOwnContentFromThePageOnScreen) {
    registerSharing({"weixin", "mqq"});
    struct Case {
        const char* service;
        std::string described;
    };
    const std::string followed = server.url("b.html");
    const std::string picture = "http://img.example.com/101.jpg";
    // The sina text ends with the followed address and then the fixed attribution suffix.
    const std::string tail = followed + "（分享自@Qirv资讯网）";
    const Case cases[] = {
        {"wxsession", "wxsession: text \"Qirv自考 链接\", address " + followed + ", picture " + picture + " (with AppIcon)"},
        {"wxtimeline",
         "wxtimeline: text \"「Qirv自考 链接」成绩发布\", address " + followed + ", picture " + picture + " (with AppIcon)"},
        {"qq", "qq: text \"Qirv自考 链接\", address " + followed + ", picture " + picture + " (with AppIcon)"},
        {"qzone", "qzone: text \"Qirv自考 链接\", address " + followed + ", picture " + picture + " (with AppIcon)"},
        {"sms", "sms: text \"成绩发布\", picture " + picture + " (with AppIcon)"},
        {"email", "email: text \"成绩发布\", picture " + picture + " (with AppIcon)"},
        // The microblog gets its composed text and no picture of its own.
        {"sina", "sina: text \"「Qirv自考 链接」成绩发布 " + tail + "\", picture " + picture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        // A new page for every row, because each row pops its page at the end.
        auto page = openPage(picture);
        // After following a link the page's own address and title are shared.
        ASSERT_TRUE(kit::gestures::followLink(driver, 1));
        settle();
        ASSERT_TRUE(driver.tap("share_icon"));
        // chooseService answers nullopt when it takes the service, and the sheet then carries the
        // data built for that service.
        ASSERT_EQ(SharingClient::shared().chooseService(c.service), std::nullopt);
        auto sheet = SharingClient::shared().shareSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(SharingClient::describe(c.service, sheet->data), c.described);
        EXPECT_EQ(sheet->data.resourceType, 1);
        // The page's web view is recorded statically, which is what the last test relies on once
        // the page is popped.
        EXPECT_EQ(UIViewControllerUmeng::sharedWebView(), page->webView);
        // Report success so that this share completes before the next row begins.
        SharingClient::shared().finishShare({200, ""});
        navigation->popViewControllerAnimated(false);
    }
}

TEST_F(SharingTest, APageWithoutAPictureSharesTheDefaultPicture) {
    registerSharing({});
    openPage("");
    ASSERT_TRUE(driver.tap("share_icon"));
    ASSERT_EQ(SharingClient::shared().chooseService("sms"), std::nullopt);
    // An empty imageUrl falls back to the configured default share picture.
    EXPECT_EQ(SharingClient::shared().shareSheet()->data.resourceUrl, Config::shared().defaultSharePicture());
}

// The composed text is the head, then the title cut to fit, a space, the link and the attribution.
// Lengths are counted in UTF-16 units against 140, and the separating space is not counted. With
// the 47-unit link the tail is 47 + 13 = 60 units, so the title may use 140 - 11 - 60 = 69.
TEST_F(SharingTest, MicroblogTextKeepsToItsBudget) {
    // 28 characters of prefix plus 19 x's make the 47-unit link these rows assume.
    const std::string link47 = "http://www.example.com/news/" + std::string(19, 'x');
    ASSERT_EQ(foundation::utf16Length(link47), 47u);
    ASSERT_EQ(foundation::utf16Length("（分享自@Qirv资讯网）"), 13u);
    const std::string head = "「Qirv自考 链接」";
    auto repeat = [](const std::string& unit, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += unit;
        return s;
    };
    struct Case {
        const char* name;
        std::string title;
        std::string link;
        std::string text;  // what stands between the head and the tail
    };
    // Head 11 + tail 60 leave a budget of 69.
    const Case cases[] = {
        {"100 characters", repeat("字", 100), link47, repeat("字", 66) + "..."},
        {"exactly the budget", repeat("字", 69), link47, repeat("字", 69)},
        {"one over", repeat("a", 70), link47, repeat("a", 66) + "..."},
        {"an emoji across the cut", repeat("a", 65) + "😀" + repeat("b", 10), link47, repeat("a", 65) + "..."},
        {"an emoji right before the cut", repeat("a", 64) + "😀" + repeat("b", 10), link47,
         repeat("a", 64) + "😀" + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Trace for "one over": 70 units exceed the budget of 69, so the text is cut to 69 - 3 =
        // 66 units and "..." is appended. In the row with an emoji across the cut, the 66th unit
        // would be the first half of the emoji's surrogate pair, so the cut steps back to 65.
        EXPECT_EQ(UIViewControllerUmeng::microblogText("Qirv自考 链接", c.title, c.link),
                  head + c.text + " " + c.link + "（分享自@Qirv资讯网）");
    }
    // Budgets of 2, 1 and 0 cut the text without "..."; head and tail over the limit leave it whole.
    struct Budget {
        std::size_t budget;
        std::string text;
        std::string kept;
    };
    // With a budget of 1, "😀x" keeps nothing, because the cut will not split the emoji's two
    // units. A budget of 3 is filled entirely by "...".
    const Budget budgets[] = {
        {2, "abcdef", "ab"}, {1, "abcdef", "a"}, {0, "abcdef", ""}, {1, "😀x", ""}, {3, "abcdef", "..."},
    };
    for (const auto& b : budgets) {
        SCOPED_TRACE("budget " + std::to_string(b.budget) + " " + b.text);
        // Tail = link + 13 characters; head = 11: the link is 140 - 11 - 13 - budget long.
        const std::string link(140 - 11 - 13 - b.budget, 'l');
        EXPECT_EQ(UIViewControllerUmeng::microblogText("Qirv自考 链接", b.text, link),
                  head + b.kept + " " + link + "（分享自@Qirv资讯网）");
    }
    // Trace: 11 + 200 + 13 = 224 is already over 140, which would leave a negative budget. The
    // expected text keeps "abc" as it is.
    const std::string longLink(200, 'l');
    EXPECT_EQ(UIViewControllerUmeng::microblogText("Qirv自考 链接", "abc", longLink),
              head + "abc " + longLink + "（分享自@Qirv资讯网）");
}

TEST_F(SharingTest, TheServicesAnswerShowsThroughTheHudUtilityAfterAPause) {
    struct Case {
        int code;
        const char* message;
        kit::Hud::Kind kind;
        const char* shown;
    };
    const Case cases[] = {
        {200, "", kit::Hud::Kind::Success, "分享成功"},
        {5052, "用户取消", kit::Hud::Kind::Info, "您取消了分享"},
        {510, "", kit::Hud::Kind::Info, "分享失败"},
        {510, "网络不可用", kit::Hud::Kind::Info, "网络不可用"},
    };
    registerSharing({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Both HUD singletons are cleared every row so that the previous row's message cannot
        // still be showing.
        kit::Hud::resetShared();
        CoreSVP::reset();
        openPage("");
        ASSERT_TRUE(driver.tap("share_icon"));
        ASSERT_EQ(SharingClient::shared().chooseService("email"), std::nullopt);
        ASSERT_TRUE(SharingClient::shared().finishShare({c.code, c.message}));
        // Just short of the delay, nothing is shown yet.
        wait(0.79);
        EXPECT_FALSE(kit::Hud::svp().isVisible());
        // (a little over, so that sums of clock steps never fall short of the due time)
        wait(0.02);
        foundation::RunLoop::main().runUntilIdle();
        EXPECT_EQ(kit::Hud::svp().currentKind(), c.kind);
        EXPECT_EQ(kit::Hud::svp().status(), c.shown);
        EXPECT_TRUE(kit::Hud::svp().blocksTouches());
        // Still visible 1.95 s after appearing, and gone after another 0.1 s.
        wait(1.95);
        EXPECT_TRUE(kit::Hud::svp().isVisible());
        wait(0.1);
        EXPECT_FALSE(kit::Hud::svp().isVisible());
        navigation->popViewControllerAnimated(false);
    }
}

} // namespace

namespace {

// UIViewControllerUmeng still holds the last shared web view after its page is popped. This test
// drives that web view on its own.
TEST_F(SharingTest, TheLastSharedWebViewOutlivesItsPageSafely) {
    registerSharing({});
    // held() keeps this reply on the server until releaseAll, so the load stays in progress.
    server.reply("/slow.html", support::Reply::text("<html><head><title>慢</title></head></html>").held());
    openPage("");
    ASSERT_TRUE(driver.tap("share_icon"));
    ASSERT_EQ(SharingClient::shared().chooseService("sms"), std::nullopt);
    SharingClient::shared().finishShare({200, ""});
    // Cast to kit::WebView to reach navigate, isLoading and page on the kept view.
    auto kept = std::dynamic_pointer_cast<kit::WebView>(UIViewControllerUmeng::sharedWebView());
    ASSERT_TRUE(kept);
    // A load still on its way when the page goes away is called off and reports to nobody: the kept web view
    // keeps the page it showed, and the next share still reads it.
    kept->navigate(server.url("slow.html"));
    // Wait until the server holds the request, so the pop happens in the middle of the load.
    ASSERT_TRUE(server.waitForHeld(1));
    navigation->popViewControllerAnimated(false);
    // The pop has already stopped the load, before the held reply is released.
    EXPECT_FALSE(kept->isLoading());
    server.releaseAll();
    settle();
    EXPECT_EQ(kept->page().title, "报考通知");
    // p_shareText reads its title from the kept web view.
    EXPECT_EQ(UIViewControllerUmeng::p_shareText(), "报考通知");
}

} // namespace
