/*
 * Checks the user record's archive round trip, how it reads odd coder values, how it is saved to
 * and loaded from the standard defaults, the digest helper and the session broadcast. fullUser
 * builds a record with all seven optional strings set, and kFields pairs each archive key with its
 * member pointer, so the loops can blank or read one field at a time. StoredUserTest gives each
 * stored-user case its own temporary home and drains the main run loop before deleting it.
 */
#include "core/MyMD5.h"
#include "core/UserAct.h"
#include "core/UserModel.h"

#include "foundation/Files.h"
#include "foundation/KeyedArchive.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every field holds a distinct, non-empty value, so blanking any single one changes the record.
// The password field holds the digest of a text, not the text itself.
UserModel fullUser() {
    UserModel user;
    user.uk = "UK-9f2";
    user.mobphone = "13800138000";
    user.email = "candidate@example.com";
    user.zkzh = "010215100123";
    user.uname = "张三";
    user.picture = "127.0.0.1:8080/pic/u1.jpg";
    user.pw_MD5 = MyMD5::stringFromMD5("secret");
    return user;
}

using Field = std::optional<std::string> UserModel::*;
// The archive keys paired with the members they come from. The loops below rely on these being the
// same seven fields that archive writes and unarchive reads.
const std::pair<const char*, Field> kFields[] = {
    {"uk", &UserModel::uk},       {"mobphone", &UserModel::mobphone}, {"email", &UserModel::email},
    {"zkzh", &UserModel::zkzh},   {"uname", &UserModel::uname},       {"picture", &UserModel::picture},
    {"pw_MD5", &UserModel::pw_MD5},
};

TEST(UserModel, ArchiveRoundTripKeepsEveryValueAndEveryAbsence) {
    const UserModel full = fullUser();
    const auto data = full.archive();
    ASSERT_TRUE(data.has_value());
    const auto back = UserModel::unarchive(*data);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, full);

    // Blanking one field at a time checks two things: an absent value comes back absent rather
    // than as some value, and the other six survive unchanged.
    for (const auto& [key, field] : kFields) {
        SCOPED_TRACE(key);
        UserModel user = fullUser();
        user.*field = std::nullopt;
        const auto archived = user.archive();
        ASSERT_TRUE(archived.has_value());
        const auto restored = UserModel::unarchive(*archived);
        ASSERT_NE(restored, nullptr);
        EXPECT_FALSE(((*restored).*field).has_value());
        EXPECT_EQ(*restored, user) << "the other six values are intact";
    }

    // A record with nothing set must still archive, and must unarchive to a record equal to a
    // fresh one.
    const auto empty = UserModel().archive();
    ASSERT_TRUE(empty.has_value());
    ASSERT_NE(UserModel::unarchive(*empty), nullptr);
    EXPECT_EQ(*UserModel::unarchive(*empty), UserModel());
}

TEST(UserModel, ArchiveHoldsTheSevenKeys) {
    // Reads the raw archive under its class name, bypassing unarchive, so the stored key names
    // themselves are checked.
    const auto values = foundation::KeyedArchive::unarchive(*fullUser().archive(), "UserModel");
    ASSERT_TRUE(values.has_value());
    for (const auto& [key, field] : kFields) {
        SCOPED_TRACE(key);
        // The empty fallback makes a missing key fail, since every value in fullUser is non-empty.
        EXPECT_EQ(values->value(key, ""), *(fullUser().*field));
    }
}

TEST(UserModel, ReadsNumbersAsTheirDigitsAndIgnoresOtherKinds) {
    // A number is kept as its decimal digits. An array or a null leaves the field absent, just as
    // a key that is never given does (email).
    const auto user = UserModel::initWithCoder(
        json{{"uk", "K"}, {"zkzh", 10215100123LL}, {"mobphone", json::array()}, {"uname", nullptr}});
    EXPECT_EQ(user.uk, "K");
    EXPECT_EQ(user.zkzh, "10215100123");
    EXPECT_FALSE(user.mobphone.has_value());
    EXPECT_FALSE(user.uname.has_value());
    EXPECT_FALSE(user.email.has_value());
}

// Each case gets a fresh home, so the stored user never leaks between cases.
class StoredUserTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qirv-core-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so afterwards the pattern string holds
        // the created folder's path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ASSERT_TRUE(foundation::AppFolders::setHome(root / "home"));
    }
    void TearDown() override {
        // The defaults' write queued on the main loop goes to this home before it is removed, not to a
        // vanished folder while a later case runs the loop.
        foundation::RunLoop::main().runUntilIdle();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

TEST_F(StoredUserTest, SavedUserLoadsBackAndSurvivesARestart) {
    EXPECT_EQ(UserModel::load(), nullptr) << "nobody is signed in in a fresh home";
    UserModel user = fullUser();
    user.uname = std::nullopt;
    ASSERT_TRUE(user.save());

    // Rereading the defaults from disk means the loaded user must come from what save wrote, and
    // the blanked name must stay absent.
    foundation::UserDefaults::standard().reloadFromDisk();
    const auto loaded = UserModel::load();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(*loaded, user);

    // Removing only the value under userDataKey is enough for load to report no user.
    foundation::UserDefaults::standard().remove(UserModel::userDataKey);
    EXPECT_EQ(UserModel::load(), nullptr) << "removing userData signs the user out";
}

TEST_F(StoredUserTest, GarbageUserDataMeansNoUser) {
    auto& defaults = foundation::UserDefaults::standard();
    // A valid archive written under another class name. load must check the class and not just
    // decode the data.
    const auto otherClass = foundation::KeyedArchive::archive("SeatModel", json{{"uk", "K"}});
    ASSERT_TRUE(otherClass.has_value());
    const struct {
        const char* what;
        json value;
    } cases[] = {
        {"random bytes", json::binary({0x00, 0xFF, 0x13, 0x37})},
        {"empty data", json::binary({})},
        {"an archive of another record", json::binary(std::vector<std::uint8_t>(otherClass->begin(), otherClass->end()))},
        {"a text instead of data", json("not an archive")},
        {"a number", json(1)},
        {"a dictionary", json{{"uk", "K"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each value replaces the previous one under the same key. None of them may yield a user,
        // whatever its JSON kind.
        ASSERT_TRUE(defaults.set(UserModel::userDataKey, c.value));
        EXPECT_EQ(UserModel::load(), nullptr);
    }
    EXPECT_EQ(std::string(UserModel::userPictureKey), "userPicture");
}

TEST(MyMD5, GivesThirtyTwoLowercaseHexDigits) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"密码", "a8105204604a0b11e916f3879aae3b0b"},
        {std::string("abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72"},
        {std::string("\0abc", 4), "d41d8cd98f00b204e9800998ecf8427e"},
    };
    // The two texts with a zero byte expect the same digests as their part before that byte. So
    // only the bytes up to the first zero byte count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest);
        EXPECT_EQ(MyMD5::stringFromMD5(c.text), c.digest);
    }
}

TEST(UserAct, PostsTheSessionBroadcast) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The shared pointer serves only as the observer's owner token. Removing observers by it
    // before the assertions keeps later broadcasts from reaching the captured vector after this
    // test ends.
    auto owner = std::make_shared<int>(0);
    std::vector<foundation::Notification> seen;
    center.addObserver(owner, UserAct::name, [&](const foundation::Notification& n) { seen.push_back(n); });

    const int sender = 0;
    UserAct::post(&sender, UserAct::login);
    // A null sender is accepted. The action travels as the text under "info" in userInfo.
    UserAct::post(nullptr, UserAct::logout);
    center.removeObservers(owner);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "userAct");
    EXPECT_EQ(seen[0].object, &sender);
    EXPECT_EQ(seen[0].userInfo, (json{{"info", "login"}}));
    EXPECT_EQ(seen[1].userInfo, (json{{"info", "logout"}}));
}

} // namespace
