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
        client().setAppKey("56f1c2a3e0b9d4f7a8c61b2e");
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
        {"wb56f1c2a3e0b9d4f7a8c61b2e://response?id=1", true},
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
    EXPECT_EQ(client().handledUrls().size(), 6u);
}

TEST_F(SharingClientTest, ClaimsNothingBeforeAnyRegistration) {
    for (const char* url : {"wx3d5e8f1a2b4c6d70://oauth", "tencent1104887543://qzapp", "wb://x"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(client().handleOpenUrl(url));
    }
    EXPECT_TRUE(client().returnSchemes().empty());
}

TEST_F(SharingClientTest, MicroblogReturnNeedsBothTheSignOnAndTheApplicationKey) {
    client().openMicroblogSSO("http://sns.example.com/sina2/callback");
    EXPECT_FALSE(client().handleOpenUrl("wb://response"));
    client().setAppKey("56f1c2a3e0b9d4f7a8c61b2e");
    EXPECT_TRUE(client().handleOpenUrl("wb56f1c2a3e0b9d4f7a8c61b2e://response"));
}

TEST_F(SharingClientTest, ClaimedUrlReachesTheReturnHandler) {
    registerAll();
    std::string seen;
    client().setReturnHandler([&](const std::string& url) { seen = url; });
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
    EXPECT_EQ(client().appKey(), "56f1c2a3e0b9d4f7a8c61b2e");
    std::string all;
    for (const auto& line : client().log())
        all += line + "\n";
    EXPECT_NE(all.find("wx3d5e8f1a2b4c6d70"), std::string::npos);
    EXPECT_NE(all.find("1104887543"), std::string::npos);
    EXPECT_NE(all.find("/sina2/callback"), std::string::npos);
    for (const char* secret : {"56f1c2a3e0b9d4f7a8c61b2e", "0123456789abcdef0123456789abcdef", "AbCdEf0123456789"}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(all.find(secret), std::string::npos);
    }
}

} // namespace
