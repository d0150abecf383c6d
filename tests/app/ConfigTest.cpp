#include "core/Config.h"
#include "BuildPaths.h"

#include "foundation/Files.h"
#include "support/OddFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Every case loads its own settings and puts the shipped ones back afterwards.
class ConfigTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qirv-config-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        unsetenv("QIRV_EXAM_SERVER");
        unsetenv("QIRV_APP_SERVER");
        unsetenv("QIRV_SECRETS");
    }
    void TearDown() override {
        unsetenv("QIRV_EXAM_SERVER");
        unsetenv("QIRV_APP_SERVER");
        unsetenv("QIRV_SECRETS");
        Config::shared().load(fs::path(QIRV_SOURCE_DIR) / "resources" / "Settings.json");
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(ConfigTest, ShippedSettingsHoldEveryConstantAndNoSecret) {
    ASSERT_TRUE(Config::shared().load(fs::path(QIRV_SOURCE_DIR) / "resources" / "Settings.json"));
    auto& c = Config::shared();
    EXPECT_EQ(c.examBase().back(), '/');
    EXPECT_EQ(c.appBase().back(), '/');
    EXPECT_FLOAT_EQ(c.builtInVersion(), 13.0f);
    EXPECT_EQ(c.appName(), "Qirv自考");
    EXPECT_EQ(c.appScheme(), "Korvel");
    for (auto text : {c.storeUrl(), c.publisherWebsite(), c.publisherMicroblogAccount(), c.defaultSharePicture(),
                      c.paymentPartner(), c.paymentSeller(), c.sharingRedirectHost(), c.chatAppId(), c.qqAppId(),
                      c.bundleIdentifier()})
        EXPECT_FALSE(text.empty());
    EXPECT_TRUE(c.secretNames().empty());
    for (const char* name : {Config::kSharingAppKey, Config::kChatAppSecret, Config::kQQAppKey,
                             Config::kMerchantPrivateKey})
        EXPECT_FALSE(c.secret(name).has_value()) << name;
}

TEST_F(ConfigTest, ServerAddressesComeFromFileThenEnvironmentThenCommandLine) {
    auto& c = Config::shared();
    c.loadObject({{"examBase", "http://exam.example"}, {"appBase", "http://app.example/"}});
    EXPECT_EQ(c.examBase(), "http://exam.example/");
    EXPECT_EQ(c.appBase(), "http://app.example/");

    setenv("QIRV_EXAM_SERVER", "http://127.0.0.1:9001", 1);
    c.loadObject({{"examBase", "http://exam.example"}, {"appBase", "http://app.example/"}});
    EXPECT_EQ(c.examBase(), "http://127.0.0.1:9001/");
    EXPECT_EQ(c.appBase(), "http://app.example/");

    c.setAppBase("http://127.0.0.1:9002/sub");
    EXPECT_EQ(c.appBase(), "http://127.0.0.1:9002/sub/");
}

TEST_F(ConfigTest, SecretsComeFromTheFileTheSettingsOrEnvironmentName) {
    ASSERT_TRUE(foundation::writeFileAtomically(dir / "secrets.json",
                                                R"({"sharingAppKey":"56f1c2a3e0b9d4f7a8c61b2e","qqAppKey":""})"));
    ASSERT_TRUE(foundation::writeFileAtomically(dir / "other.json", R"({"chatAppSecret":"s2"})"));
    ASSERT_TRUE(foundation::writeFileAtomically(dir / "Settings.json", R"({"secretsFile":"secrets.json"})"));
    auto& c = Config::shared();

    ASSERT_TRUE(c.load(dir / "Settings.json"));
    EXPECT_EQ(c.secret(Config::kSharingAppKey), "56f1c2a3e0b9d4f7a8c61b2e");
    EXPECT_FALSE(c.secret(Config::kQQAppKey).has_value()) << "an empty secret counts as missing";
    EXPECT_FALSE(c.secret(Config::kChatAppSecret).has_value());

    setenv("QIRV_SECRETS", (dir / "other.json").c_str(), 1);
    ASSERT_TRUE(c.load(dir / "Settings.json"));
    EXPECT_EQ(c.secret(Config::kChatAppSecret), "s2");
    EXPECT_FALSE(c.secret(Config::kSharingAppKey).has_value());

    c.setSecret(Config::kMerchantPrivateKey, "-----BEGIN RSA PRIVATE KEY-----");
    EXPECT_TRUE(c.secret(Config::kMerchantPrivateKey).has_value());
}

TEST_F(ConfigTest, UnusableFilesLeaveTheSettingsAsTheyWere) {
    auto& c = Config::shared();
    c.loadObject({{"examBase", "http://kept.example/"}});
    ASSERT_TRUE(foundation::writeFileAtomically(dir / "array.json", "[1,2]"));
    ASSERT_TRUE(foundation::writeFileAtomically(dir / "garbage.json", "examBase=x"));
    for (auto file : {dir / "missing.json", dir / "array.json", dir / "garbage.json"}) {
        SCOPED_TRACE(file.string());
        std::string error;
        EXPECT_FALSE(c.load(file, &error));
        EXPECT_NE(error.find(file.filename().string()), std::string::npos);
        EXPECT_EQ(c.examBase(), "http://kept.example/");
        EXPECT_FALSE(c.loadSecrets(file));
    }
    // Something else in a settings or secrets file's place is neither waited on nor read, and the error says why.
    for (const support::OddFile kind : support::kOddFiles) {
        SCOPED_TRACE(support::nameOf(kind));
        const fs::path file = dir / "odd.json";
        ASSERT_TRUE(support::makeOddFile(file, kind));
        const std::string why = kind == support::OddFile::Sparse2GB ? "odd.json is 2147483648 bytes, over the limit"
                                                                   : "odd.json is not a regular file";
        std::string error;
        EXPECT_FALSE(c.load(file, &error));
        EXPECT_NE(error.find("the settings file " + dir.string() + "/" + why), std::string::npos) << error;
        EXPECT_EQ(c.examBase(), "http://kept.example/");
        error.clear();
        EXPECT_FALSE(c.loadSecrets(file, &error));
        EXPECT_NE(error.find("the secrets file " + dir.string() + "/" + why), std::string::npos) << error;
    }
}

} // namespace
