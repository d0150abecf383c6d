/*
 * Tests the shared sharing client. Registering service keys decides which return URLs
 * handleOpenUrl() claims. Claimed URLs go to a return handler and are kept in a bounded history.
 * Services whose application is not installed are hidden, and the log records registrations
 * without the secret values. A second fixture drives the share sheet: presenting it filters the
 * offered services, and choosing one asks the delegate to fill the share data. Finishing, or a
 * matching return URL, reports the result and closes the sheet. The client is a singleton that is
 * reset around every test.
 */
#include "services/SharingClient.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using services::SharingClient;

namespace {

class SharingClientTest : public testing::Test {
protected:
    void SetUp() override { client().reset(); }
    void TearDown() override { client().reset(); }
    static SharingClient& client() { return SharingClient::shared(); }

    static void registerAll() {
        // The microblog return scheme is built from this key behind a "wb" prefix, and the tencent
        // and QQ schemes come from the numeric QQ app id, as the cases below show.
        client().setAppKey("56168a88548c6fd02842ab79");
        client().openMicroblogSSO("http://sns.example.com/sina2/callback");
        client().setChatApp("wx3d5e8f1a2b4c6d70", "0123456789abcdef0123456789abcdef", "www.qirv.cn");
        client().setQQApp("1104887543", "AbCdEf0123456789", "www.qirv.cn");
    }
};

TEST_F(SharingClientTest, ClaimsOnlyTheReturnUrlsOfItsRegisteredServices) {
    registerAll();
    struct Case {
        const char* url;
        bool claimed;
    };
    // 1104887543 is 0x41DB3EF7.
    const Case cases[] = {
        {"wx3d5e8f1a2b4c6d70://oauth?code=1&state=x", true},
        {"WX3D5E8F1A2B4C6D70://platformId=wechat", true},
        {"tencent1104887543://qzapp/mqzone/0?generalpastboard=1", true},
        {"QQ41DB3EF7://response_from_qq?source=qq&error=0", true},
        {"qq41db3ef7://response_from_qq", true},
        {"wb56168a88548c6fd02842ab79://response?id=1", true},
        {"Korvel://safepay/?resultStatus=9000", false},
        {"Korvel://platformapi/startapp", false},
        {"wx0000000000000000://oauth", false},
        {"tencent1104887544://qzapp", false},
        {"not a url", false},
        {"://nothing", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(client().handleOpenUrl(c.url), c.claimed);
    }
    // Only the six claimed URLs are recorded.
    EXPECT_EQ(client().handledUrls().size(), 6u);
}

// Return URLs opened into the application all session long: the client keeps the last few of them and of its
// log, not every one (a thousand URLs of 60 KB would hold over 100 MB).
TEST_F(SharingClientTest, KeepsOnlyTheLastFewReturnUrlsAndLogLines) {
    registerAll();
    // Four times as many URLs are opened as are kept, so the oldest three quarters must be
    // dropped.
    const std::size_t opened = SharingClient::kMostKept * 4;
    const std::string padding(60 * 1024, 'x');
    for (std::size_t n = 0; n < opened; ++n)
        ASSERT_TRUE(client().handleOpenUrl("wx3d5e8f1a2b4c6d70://oauth?n=" + std::to_string(n) + "&p=" + padding));
    const auto handled = client().handledUrls();
    ASSERT_EQ(handled.size(), SharingClient::kMostKept);
    // rfind(prefix, 0) == 0 tests for a prefix, and the trailing '&' keeps n=1 from also matching
    // n=10. The oldest kept URL has n = opened - kMostKept, and the newest has n = opened - 1.
    EXPECT_EQ(handled.front().rfind(
                  "wx3d5e8f1a2b4c6d70://oauth?n=" + std::to_string(opened - SharingClient::kMostKept) + "&", 0),
              0u);
    EXPECT_EQ(handled.back().rfind("wx3d5e8f1a2b4c6d70://oauth?n=" + std::to_string(opened - 1) + "&", 0), 0u);
    const auto log = client().log();
    EXPECT_EQ(log.size(), SharingClient::kMostKept);
    EXPECT_NE(log.back().find("n=" + std::to_string(opened - 1) + "&"), std::string::npos);
}

TEST_F(SharingClientTest, ClaimsNothingBeforeAnyRegistration) {
    for (const char* url : {"wx3d5e8f1a2b4c6d70://oauth", "tencent1104887543://qzapp", "wb://x"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(client().handleOpenUrl(url));
    }
    // No return scheme exists before any registration.
    EXPECT_TRUE(client().returnSchemes().empty());
}

TEST_F(SharingClientTest, MicroblogReturnNeedsBothTheSignOnAndTheApplicationKey) {
    client().openMicroblogSSO("http://sns.example.com/sina2/callback");
    // Without the application key, the scheme would be a bare "wb", which is not claimed.
    EXPECT_FALSE(client().handleOpenUrl("wb://response"));
    client().setAppKey("56168a88548c6fd02842ab79");
    EXPECT_TRUE(client().handleOpenUrl("wb56168a88548c6fd02842ab79://response"));
}

TEST_F(SharingClientTest, ClaimedUrlReachesTheReturnHandler) {
    registerAll();
    std::string seen;
    client().setReturnHandler([&](const std::string& url) { seen = url; });
    // An unclaimed URL never reaches the handler.
    EXPECT_FALSE(client().handleOpenUrl("Korvel://safepay/?x"));
    EXPECT_EQ(seen, "");
    EXPECT_TRUE(client().handleOpenUrl("tencent1104887543://qzapp"));
    EXPECT_EQ(seen, "tencent1104887543://qzapp");
}

TEST_F(SharingClientTest, HidesTheServicesWhoseApplicationIsNotInstalled) {
    const std::vector<std::string> keys = {"qq", "qzone", "wxtimeline", "wxsession", "wxfavorite"};
    struct Case {
        std::set<std::string> installed;
        std::set<std::string> hidden;
    };
    // Only "weixin" and "mqq" matter here: the wx keys need weixin, and qq and qzone need mqq. An
    // extra installed scheme changes nothing. Each call replaces the hidden set rather than adding
    // to it.
    const Case cases[] = {
        {{}, {"qq", "qzone", "wxtimeline", "wxsession", "wxfavorite"}},
        {{"weixin"}, {"qq", "qzone"}},
        {{"mqq"}, {"wxtimeline", "wxsession", "wxfavorite"}},
        {{"mqq", "weixin", "baidumap"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.installed));
        client().hideNotInstalled(keys, [&](const std::string& scheme) { return c.installed.count(scheme) > 0; });
        EXPECT_EQ(client().hiddenServices(), c.hidden);
    }
}

TEST_F(SharingClientTest, RecordsWhatItWasAskedWithoutTheSecrets) {
    registerAll();
    client().setFollowAccounts({{"sina", "5675331024"}});
    EXPECT_EQ(client().followAccounts(), (nlohmann::json{{"sina", "5675331024"}}));
    EXPECT_EQ(client().appKey(), "56168a88548c6fd02842ab79");
    std::string all;
    for (const auto& line : client().log())
        all += line + "\n";
    EXPECT_NE(all.find("wx3d5e8f1a2b4c6d70"), std::string::npos);
    EXPECT_NE(all.find("1104887543"), std::string::npos);
    EXPECT_NE(all.find("/sina2/callback"), std::string::npos);
    // The log shows the chat app id, the QQ app id and the callback path, but none of the three
    // secret values.
    for (const char* secret : {"56168a88548c6fd02842ab79", "0123456789abcdef0123456789abcdef", "AbCdEf0123456789"}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(all.find(secret), std::string::npos);
    }
}

} // namespace

namespace {

// Records what the sheet asks and fills each pick's data with a marker.
class RecordingSheetDelegate : public services::ShareSheetDelegate {
public:
    // Records the text the sheet passed in, then overwrites the data, so the test can see that the
    // sheet keeps the delegate's changes.
    void didSelectSocialPlatform(const std::string& service, services::ShareData& data) override {
        events.push_back("pick " + service + " text " + data.shareText);
        data.shareText = "filled for " + service;
        data.resourceUrl = "http://example.com/p.jpg";
        data.resourceType = 1;
    }
    void didFinishGetUMSocialDataInViewController(const services::ShareResponse& response) override {
        events.push_back("finished " + std::to_string(response.responseCode) + " " + response.message);
    }
    void didCloseUIViewController() override { events.push_back("closed"); }
    std::vector<std::string> events;
};

class ShareSheetTest : public SharingClientTest {};

TEST_F(ShareSheetTest, TheSheetOffersTheServicesNotHiddenInOrderAndTheDelegateFillsThePick) {
    registerAll();
    client().hideNotInstalled({"qq", "qzone", "wxtimeline", "wxsession"},
                              [](const std::string& scheme) { return scheme == "weixin"; });
    auto delegate = std::make_shared<RecordingSheetDelegate>();
    client().presentShareSheet(nullptr, "56168a88548c6fd02842ab79", "标题", "AppIcon",
                               {"sina", "sms", "email", "wxtimeline", "wxsession", "qq", "qzone"}, delegate);
    auto sheet = client().shareSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->services, (std::vector<std::string>{"sina", "sms", "email", "wxtimeline", "wxsession"}));

    // chooseService returns nullopt on success and an error message otherwise.
    EXPECT_EQ(client().chooseService("qq"), "the share sheet does not offer qq; it offers sina, sms, email, "
                                            "wxtimeline, wxsession");
    EXPECT_EQ(client().chooseService("sms"), std::nullopt);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"pick sms text 标题"});
    EXPECT_EQ(client().shareSheet()->data.shareText, "filled for sms");
    EXPECT_TRUE(client().shareSheet()->editPageShown);
    // One share at a time.
    EXPECT_TRUE(client().chooseService("email").has_value());

    // finishShare reports to the delegate and then closes the sheet, in that order. Once no sheet
    // is open, it returns false.
    EXPECT_TRUE(client().finishShare({5052, "取消"}));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"pick sms text 标题", "finished 5052 取消", "closed"}));
    EXPECT_FALSE(client().shareSheet());
    EXPECT_FALSE(client().finishShare({200, ""}));
    EXPECT_EQ(client().chooseService("sms"), "no share sheet is open");
}

TEST_F(ShareSheetTest, AServicesReturnUrlEndsTheShareWaitingForItWithItsCode) {
    registerAll();
    struct Case {
        const char* service;
        std::string returnUrl;
        const char* finished;  // nullptr: the URL is not this share's answer
    };
    // Each case opens a sheet with one service and picks it. A return URL in that service's scheme
    // finishes the share with the code and msg from its query. A URL of another service is still
    // claimed, but it leaves the share waiting.
    const Case cases[] = {
        {"wxsession", "wx3d5e8f1a2b4c6d70://share?code=200", "finished 200 "},
        {"qzone", "tencent1104887543://share?code=510&msg=busy", "finished 510 busy"},
        {"sina", "wb56168a88548c6fd02842ab79://share?code=5052", "finished 5052 "},
        {"sina", "wx3d5e8f1a2b4c6d70://share?code=200", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.returnUrl);
        auto delegate = std::make_shared<RecordingSheetDelegate>();
        client().presentShareSheet(nullptr, "k", "t", std::nullopt, {c.service}, delegate);
        ASSERT_EQ(client().chooseService(c.service), std::nullopt);
        EXPECT_TRUE(client().handleOpenUrl(c.returnUrl));
        if (c.finished) {
            // events[0] is the pick, so the finish is the second event.
            EXPECT_EQ(delegate->events.at(1), c.finished);
        } else {
            EXPECT_EQ(delegate->events.size(), 1u);
        }
    }
    // sms has no return scheme.
    EXPECT_EQ(client().returnSchemeFor("sms"), std::nullopt);
    // The microblog's scheme carries the application key, which the log never shows.
    for (const auto& line : client().log()) EXPECT_EQ(line.find("56168a88548c6fd02842ab79"), std::string::npos) << line;
}

TEST_F(ShareSheetTest, DescribeNamesWhatEachServiceWasHanded) {
    services::ShareData data;
    data.shareText = "正文";
    data.shareImage = "AppIcon";
    data.resourceUrl = "http://example.com/p.jpg";
    // When chatSession is set, describe() uses its text and address instead of shareText, and
    // shareImage appears in parentheses after the picture.
    data.chatSession = services::ShareData::Chat{"Qirv自考 链接", "", "http://example.com/a.html", 4};
    EXPECT_EQ(SharingClient::describe("wxsession", data),
              "wxsession: text \"Qirv自考 链接\", address http://example.com/a.html, picture http://example.com/p.jpg "
              "(with AppIcon)");
    data.shareImage.reset();
    data.resourceUrl.clear();
    // Without a chat session, the plain shareText is used, and an empty resourceUrl shows as
    // "picture none".
    EXPECT_EQ(SharingClient::describe("sina", data), "sina: text \"正文\", picture none");
}

} // namespace
