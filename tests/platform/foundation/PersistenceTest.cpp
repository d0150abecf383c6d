/*
 * Exercises the persistence layer inside a throwaway home folder. It covers the folder layout and
 * its modes, atomic and change-aware writes, and the bounded read gate. It also covers
 * property-list and keyed-archive encodings and the user defaults store. The PersistenceTest
 * fixture points AppFolders at a fresh temporary home before each case and deletes it afterwards.
 * UserDefaults::standard() follows that home, so each case starts with empty defaults. Several
 * cases build a second UserDefaults on the same file to see what a later process would read.
 * Changes reach disk when the main RunLoop's turn ends.
 */
#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/KeyedArchive.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "support/OddFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace fd = foundation;
using nlohmann::json;

namespace {

// Returns only the permission and special bits, or 0 when stat fails, so a missing file matches no
// expected mode.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Wraps raw bytes as a JSON binary value, the kind these tests use for data entries rather than
// text.
json bytes(std::string_view text) { return json::binary(std::vector<std::uint8_t>(text.begin(), text.end())); }

} // namespace

// Each case gets a fresh home folder of its own.
class PersistenceTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable
        // string passed through data().
        std::string pattern = (fs::temp_directory_path() / "qirv-foundation-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        home = root / "home";
        // setHome must create the folder. Every path the case uses hangs off it, and standard()
        // defaults follow it.
        ASSERT_TRUE(fd::AppFolders::setHome(home));
    }
    void TearDown() override {
        std::error_code error;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root, error);
    }
    fs::path root;
    fs::path home;
};

TEST_F(PersistenceTest, HomeHasItsFoldersAndIsPrivate) {
    EXPECT_EQ(fd::AppFolders::home(), home);
    EXPECT_TRUE(fs::is_directory(fd::AppFolders::documents()));
    EXPECT_TRUE(fs::is_directory(fd::AppFolders::preferences()));
    EXPECT_TRUE(fs::is_directory(fd::AppFolders::caches()));
    EXPECT_EQ(fd::AppFolders::preferences(), home / "Library" / "Preferences");
    // 0700 lets only the owner enter or list the home.
    EXPECT_EQ(modeOf(home), 0700u);

    // An existing, too open home is closed again.
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    ASSERT_TRUE(fd::AppFolders::setHome(home));
    EXPECT_EQ(modeOf(home), 0700u);

    ASSERT_TRUE(fd::writeFileAtomically(root / "file", "x"));
    // A folder cannot be made under a regular file, so setHome must report failure instead of
    // throwing.
    EXPECT_FALSE(fd::AppFolders::setHome(root / "file" / "home"));
}

TEST_F(PersistenceTest, AtomicWriteReplacesWholeFilesAndLeavesNoTemporaries) {
    fs::path file = fd::AppFolders::documents() / "init.json";
    // The third argument is the mode the written file ends with.
    ASSERT_TRUE(fd::writeFileAtomically(file, "first", 0600));
    EXPECT_EQ(modeOf(file), 0600u);
    // The explicit length keeps the zero byte in the middle.
    ASSERT_TRUE(fd::writeFileAtomically(file, std::string("sec\0ond", 7), 0644));
    EXPECT_EQ(fd::readFile(file), std::string("sec\0ond", 7));
    EXPECT_EQ(modeOf(file), 0644u);
    // One entry means the writes left no temporary file beside init.json.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    EXPECT_FALSE(fd::writeFileAtomically(root / "missing" / "f", "x"));
    EXPECT_FALSE(fd::readFile(root / "missing" / "f"));
    // A directory is refused by readFile just like a missing path.
    EXPECT_FALSE(fd::readFile(root));
    EXPECT_TRUE(fd::fileExists(file));
    EXPECT_TRUE(fd::removeFile(file));
    EXPECT_FALSE(fd::fileExists(file));
    // Removing a file that is already gone still counts as success.
    EXPECT_TRUE(fd::removeFile(file));
}

// A write of the bytes a file already holds leaves the file as it is (same inode, same modification time);
// anything that would end differently from an atomic write (other bytes, another mode, a link, a second
// name) is written as before.
TEST_F(PersistenceTest, WriteIfChangedLeavesOnlyTheSameFileAlone) {
    // Each case has a prepare step that sets up what sits at the path, then the bytes and mode to
    // write, and whether the file must come through untouched.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::string bytes;
        mode_t mode;
        bool leftAlone;
    };
    const std::string held = "<plist>held</plist>";
    // plain(mode) captures mode by value because the parameter ends when plain returns. held
    // outlives the loop, so a reference to it is enough.
    auto plain = [&](mode_t mode) {
        return [&, mode](const fs::path& file) { ASSERT_TRUE(fd::writeFileAtomically(file, held, mode)); };
    };
    const Case cases[] = {
        {"the same bytes", plain(0644), held, 0644, true},
        {"the same bytes, private", plain(0600), held, 0600, true},
        {"other bytes of the same size", plain(0644), "<plist>HELD</plist>", 0644, false},
        {"a longer text", plain(0644), held + "\n", 0644, false},
        {"a shorter text", plain(0644), held.substr(1), 0644, false},
        {"nothing held yet", [](const fs::path&) {}, held, 0644, false},
        {"the same bytes, another mode", plain(0644), held, 0600, false},
        {"a link to a file with the same bytes",
         [&](const fs::path& file) {
             ASSERT_TRUE(fd::writeFileAtomically(root / "target", held));
             fs::create_symlink(root / "target", file);
         },
         held, 0644, false},
        {"a second name",
         [&](const fs::path& file) {
             ASSERT_TRUE(fd::writeFileAtomically(file, held));
             fs::create_hard_link(file, root / "other-name");
         },
         held, 0644, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = fd::AppFolders::documents() / "init.json";
        // Clears what the previous case left, including the link target and the second name, so
        // each case starts only from its own prepare step.
        fs::remove(file);
        fs::remove(root / "target");
        fs::remove(root / "other-name");
        c.prepare(file);
        // An old modification time, so that a rewrite shows even within the clock's resolution.
        const timespec old[2] = {{1000, 0}, {1000, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), old, AT_SYMLINK_NOFOLLOW);
        struct stat before {};
        // lstat records the link itself in the link case. existed is false only in the case that
        // prepares nothing.
        const bool existed = ::lstat(file.c_str(), &before) == 0;

        ASSERT_TRUE(fd::writeFileIfChanged(file, c.bytes, c.mode));

        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0);
        // Even where a link stood, the result must be a regular file at that path.
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(fd::readFile(file), c.bytes);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        // Left alone means the same inode and the old time of 1000 seconds still set. A rewrite
        // shows as a new inode or a newer time.
        const bool untouched = existed && after.st_ino == before.st_ino && after.st_mtim.tv_sec == 1000;
        EXPECT_EQ(untouched, c.leftAlone);
        // What another name pointed at is never changed through this one.
        for (const char* other : {"target", "other-name"}) {
            // Writing through init.json must not change the target of a link or a hard-linked
            // second name.
            if (fs::exists(root / other)) {
                EXPECT_EQ(fd::readFile(root / other), held) << other;
            }
        }
        // The documents folder still holds only init.json, so no temporary file was left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    }
    // A missing parent folder makes the write fail.
    EXPECT_FALSE(fd::writeFileIfChanged(root / "missing" / "f", "x"));
}

TEST_F(PersistenceTest, DefaultsSurviveARestartAndAreWrittenPrivately) {
    auto& defaults = fd::UserDefaults::standard();
    EXPECT_EQ(defaults.file(), home / "Library" / "Preferences" / "qirv.plist");
    // The fixture's fresh home means no key is set yet.
    EXPECT_FALSE(defaults.contains("userData"));

    const json order = {{"ordercode", "A1"}, {"amount", 0.01}, {"count", 2}, {"paid", true},
                        {"subjects", json::array({"00015", 15})}};
    // setData stores bytes, including a zero byte in the middle, as a data value.
    ASSERT_TRUE(defaults.setData("userData", std::string("bin\0ary", 7)));
    ASSERT_TRUE(defaults.set("param", order));
    ASSERT_TRUE(defaults.set("orderresult", "9000"));
    ASSERT_TRUE(defaults.set("temp", 1));
    // temp is set and removed within one turn, so it must never show up on disk.
    defaults.remove("temp");
    // Runs the turn's end-of-turn work, which writes the batched changes.
    fd::RunLoop::main().runUntilIdle();  // the turn ends: the changes are written
    EXPECT_EQ(modeOf(defaults.file()), 0600u);

    // A new process sees the same values with the same kinds.
    fd::UserDefaults restarted(defaults.file());
    // A separate instance reads only the file, so everything checked here came from disk.
    EXPECT_EQ(restarted.data("userData"), std::string("bin\0ary", 7));
    ASSERT_TRUE(restarted.get("param"));
    EXPECT_EQ(*restarted.get("param"), order);
    // count and amount must come back as integer and float respectively, not as one number kind.
    EXPECT_TRUE((*restarted.get("param"))["count"].is_number_integer());
    EXPECT_TRUE((*restarted.get("param"))["amount"].is_number_float());
    EXPECT_EQ(restarted.string("orderresult"), "9000");
    EXPECT_FALSE(restarted.contains("temp"));
    // Typed getters give nothing when the stored kind differs: param is a dictionary and
    // orderresult a string.
    EXPECT_FALSE(restarted.string("param"));
    EXPECT_FALSE(restarted.data("orderresult"));

    defaults.reloadFromDisk();
    EXPECT_EQ(defaults.data("userData"), std::string("bin\0ary", 7));
    // reset drops every key and deletes the file rather than writing an empty dictionary.
    defaults.reset();
    EXPECT_FALSE(defaults.contains("param"));
    EXPECT_FALSE(fd::fileExists(defaults.file()));
}

TEST_F(PersistenceTest, DefaultsRefuseValuesThatAreNotPropertyListKinds) {
    auto& defaults = fd::UserDefaults::standard();
    ASSERT_TRUE(defaults.set("kept", "yes"));
    // Each value holds a null, at the top or nested in a dictionary or array at any depth. None of
    // them is a property-list kind.
    for (const json& bad : {json(nullptr), json{{"a", nullptr}}, json::array({1, nullptr}),
                            json{{"deep", {{"er", json::array({nullptr})}}}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_FALSE(defaults.set("bad", bad));
        EXPECT_FALSE(defaults.contains("bad"));
    }
    fd::UserDefaults restarted(defaults.file());
    // Only kept reached the file, so each refused set changed neither memory nor disk.
    EXPECT_EQ(restarted.dictionary(), (json{{"kept", "yes"}}));
}

TEST_F(PersistenceTest, DefaultsFollowTheHomeAndStartEmptyFromADamagedFile) {
    auto& defaults = fd::UserDefaults::standard();
    ASSERT_TRUE(defaults.set("userPicture", bytes("jpeg")));
    fs::path other = root / "other";
    // Under another home, standard() reads that home's own defaults. Switching back brings the
    // earlier keys back.
    ASSERT_TRUE(fd::AppFolders::setHome(other));
    EXPECT_FALSE(fd::UserDefaults::standard().contains("userPicture"));
    ASSERT_TRUE(fd::AppFolders::setHome(home));
    EXPECT_TRUE(fd::UserDefaults::standard().contains("userPicture"));

    // A cut-off property list on disk stands for a damaged file.
    ASSERT_TRUE(fd::writeFileAtomically(defaults.file(), "<plist><dict><key>a</key>", 0600));
    defaults.reloadFromDisk();
    // A damaged file gives an empty dictionary instead of an error.
    EXPECT_EQ(defaults.dictionary(), json::object());
    EXPECT_TRUE(defaults.set("a", 1));
    // The next change writes a complete file that a new instance can read.
    EXPECT_EQ(fd::UserDefaults(defaults.file()).get("a"), json(1));
}

// A login sets several keys in one turn: they reach the file together at the end of the turn, and nothing
// set before the process ends is lost, even when no turn ends after it.
TEST_F(PersistenceTest, ChangesOfOneTurnAreWrittenTogetherAndNoneIsLostAtTheEnd) {
    auto& defaults = fd::UserDefaults::standard();
    ASSERT_TRUE(defaults.set("before", 1));
    fd::RunLoop::main().runUntilIdle();
    // Reads what is on disk now, giving a null JSON when the file does not parse as a dictionary.
    const auto onDisk = [&] { return fd::PropertyList::readDictionary(defaults.file()).value_or(json()); };
    ASSERT_EQ(onDisk(), (json{{"before", 1}}));

    ASSERT_TRUE(defaults.setData("userData", "archive"));
    ASSERT_TRUE(defaults.setData("userPicture", "jpeg"));
    defaults.remove("before");
    // The three changes are still batched, so the file keeps the previous turn's content.
    EXPECT_EQ(onDisk(), (json{{"before", 1}})) << "written before the turn ended";
    EXPECT_FALSE(defaults.contains("before"));
    // Reads in this process see pending changes before they are written.
    EXPECT_EQ(defaults.data("userPicture"), "jpeg") << "this process sees its changes at once";
    fd::RunLoop::main().runUntilIdle();
    const json written = onDisk();
    EXPECT_FALSE(written.contains("before"));
    EXPECT_TRUE(written.contains("userData"));
    EXPECT_TRUE(written.contains("userPicture"));
    EXPECT_EQ(modeOf(defaults.file()), 0600u);

    // A dropped turn (the loop reset) does not stop later changes from being written.
    ASSERT_TRUE(defaults.set("after reset", 2));
    // Resetting the loop drops the pending turn. Both the change before it and the one after must
    // still reach the file on the next turn.
    fd::RunLoop::main().reset();
    ASSERT_TRUE(defaults.set("next", 3));
    fd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(onDisk().value("after reset", 0), 2);
    EXPECT_EQ(onDisk().value("next", 0), 3);

    // The child is a fork of this process, with the same home.
    GTEST_FLAG_SET(death_test_style, "fast");
    const auto file = defaults.file();
    // The child sets a key and exits without ending a turn, so only the write at process exit can
    // save it.
    EXPECT_EXIT(
        {
            fd::UserDefaults::standard().set("last", "at exit");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // The parent reads the file the child left.
    EXPECT_EQ(fd::PropertyList::readDictionary(file).value_or(json()).value("last", ""), "at exit");
}

TEST_F(PersistenceTest, ConcurrentWritersLoseNothing) {
    auto& defaults = fd::UserDefaults::standard();
    std::vector<std::thread> writers;
    std::atomic<int> refused{0};
    // Six threads each set 20 keys. At i = 4, 9, 14 and 19 a thread removes the key one before,
    // which is 3, 8, 13 and 18. That leaves 16 keys each, 96 in all.
    for (int t = 0; t < 6; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                if (!defaults.set(key, i)) ++refused;
                // Each thread must read back its own key at once, even while the others write.
                if (defaults.get(key) != json(i)) ++refused;
                if (i % 5 == 4) defaults.remove("k" + std::to_string(t) + "_" + std::to_string(i - 1));
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(refused, 0);
    fd::UserDefaults restarted(defaults.file());
    // What reached disk must equal what this process holds in memory.
    EXPECT_EQ(restarted.dictionary(), defaults.dictionary());
    EXPECT_EQ(restarted.dictionary().size(), 6u * 16u);
    EXPECT_EQ(restarted.get("k5_19"), json(19));
    EXPECT_FALSE(restarted.contains("k5_18"));
}

TEST(KeyedArchiveTest, RoundTripKeepsKindsAndAbsentValues) {
    // uname is null, which the archive drops rather than stores.
    const json user = {{"uk", "K1"}, {"mobphone", "13812345678"}, {"email", "a@b.cn"}, {"zkzh", 12345},
                       {"uname", nullptr}, {"picture", "host/p.jpg"}, {"pw_MD5", "900150983cd24fb0d6963f7d28e17f72"}};
    std::optional<std::string> archived = fd::KeyedArchive::archive("UserModel", user);
    ASSERT_TRUE(archived);
    std::optional<json> back = fd::KeyedArchive::unarchive(*archived, "UserModel");
    ASSERT_TRUE(back);
    // Six of the seven keys come back, all but the null one.
    EXPECT_FALSE(back->contains("uname"));
    EXPECT_EQ(back->size(), 6u);
    EXPECT_EQ((*back)["zkzh"], json(12345));
    EXPECT_EQ((*back)["mobphone"], json("13812345678"));
    EXPECT_EQ((*back)["pw_MD5"], user["pw_MD5"]);

    // A record archived under one class name does not unarchive under another.
    EXPECT_FALSE(fd::KeyedArchive::unarchive(*archived, "OtherModel"));
    // An empty dictionary is a valid record, but an array is not.
    EXPECT_TRUE(fd::KeyedArchive::unarchive(*fd::KeyedArchive::archive("UserModel", json::object()), "UserModel"));
    EXPECT_FALSE(fd::KeyedArchive::archive("UserModel", json::array()));
}

TEST(KeyedArchiveTest, GarbageUnarchivesToNoRecord) {
    // A valid archive, used as the source of the truncated and damaged variants.
    std::string good = *fd::KeyedArchive::archive("UserModel", {{"uk", "K1"}});
    struct Garbage {
        const char* what;
        std::string bytes;
    };
    std::vector<Garbage> garbage = {
        {"empty", ""},
        {"plain text", "garbage"},
        {"binary header alone", "bplist00"},
        {"first half of an archive", good.substr(0, good.size() / 2)},
        {"archive without its last byte", good.substr(0, good.size() - 1)},
        {"XML property list", *fd::PropertyList::toXml(json{{"$class", "UserModel"}, {"$values", json::object()}})},
        {"array at the top", *fd::PropertyList::toBinary(json::array({"UserModel"}))},
        {"values not a dictionary",
         *fd::PropertyList::toBinary(json{{"$class", "UserModel"}, {"$values", "not a dictionary"}})},
        {"class not a text", *fd::PropertyList::toBinary(json{{"$class", 7}, {"$values", json::object()}})},
    };
    // Flip each byte of a good archive in turn: damaged archives give no record or some record, never a crash.
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string damaged = good;
        // XOR with a fixed mask changes every bit pattern of that one byte.
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        garbage.push_back({"a byte flipped", damaged});
    }
    // The first nine entries are the fixed garbage, and each must give no record.
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(garbage[i].what);
        EXPECT_FALSE(fd::KeyedArchive::unarchive(garbage[i].bytes, "UserModel"));
    }
    // A flipped byte may still decode into some record, so only the absence of a crash is checked.
    for (std::size_t i = 9; i < garbage.size(); ++i) (void)fd::KeyedArchive::unarchive(garbage[i].bytes, "UserModel");
}

TEST_F(PersistenceTest, PropertyListWriteRefusesNullAndLeavesTheFileUntouched) {
    fs::path file = fd::AppFolders::documents() / "init.json";
    // ratio holds a whole number as a float, and vc a numeric-looking string. Both must keep their
    // kinds.
    const json document = {{"update", 1}, {"vc", "13.5"}, {"ratio", 13.0}, {"menus", json::array({{{"t", "新闻"}}})}};
    ASSERT_TRUE(fd::PropertyList::writeDictionary(file, document));
    std::optional<std::string> before = fd::readFile(file);
    ASSERT_TRUE(before);
    // writeDictionary writes the text form.
    EXPECT_NE(before->find("<plist"), std::string::npos);

    const json withNull = {{"update", 2}, {"menus", json::array({{{"t", nullptr}}})}};
    // Both refusals, a nested null and a non-dictionary, must leave the earlier bytes exactly as
    // they were.
    EXPECT_FALSE(fd::PropertyList::writeDictionary(file, withNull));
    EXPECT_FALSE(fd::PropertyList::writeDictionary(file, json::array({1})));
    EXPECT_EQ(fd::readFile(file), before);

    std::optional<json> back = fd::PropertyList::readDictionary(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, document);
    EXPECT_TRUE((*back)["update"].is_number_integer());
    EXPECT_TRUE((*back)["ratio"].is_number_float());
    EXPECT_TRUE((*back)["vc"].is_string());
}

TEST_F(PersistenceTest, PropertyListReadGivesNothingForWhatIsNotADictionary) {
    fs::path dir = fd::AppFolders::documents();
    // An array, plain JSON, an empty file and an XML dictionary cut at 60 bytes are all refused,
    // along with a missing file.
    ASSERT_TRUE(fd::writeFileAtomically(dir / "array.plist", *fd::PropertyList::toXml(json::array({1}))));
    ASSERT_TRUE(fd::writeFileAtomically(dir / "json.txt", R"({"a": 1})"));
    ASSERT_TRUE(fd::writeFileAtomically(dir / "empty", ""));
    ASSERT_TRUE(fd::writeFileAtomically(dir / "cut.plist", fd::PropertyList::toXml(json{{"a", 1}})->substr(0, 60)));
    for (const char* name : {"array.plist", "json.txt", "empty", "cut.plist", "missing.plist"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fd::PropertyList::readDictionary(dir / name));
    }
    // A directory path is refused as well.
    EXPECT_FALSE(fd::PropertyList::readDictionary(dir));
}

// The one gate every file is read through: a regular file within its limit is read whole; anything else is refused
// without waiting on it (a FIFO nobody writes), reading from it (a device), or reading it whole (a file past the
// limit, however its size reads), and says why.
TEST_F(PersistenceTest, TheGateReadsOnlyRegularFilesWithinTheirLimit) {
    using Outcome = fd::BoundedRead::Outcome;
    const fs::path dir = root / "kinds";
    fs::create_directories(dir);
    ASSERT_TRUE(fd::writeFileAtomically(dir / "ten", "0123456789"));
    // A link lets each links mode be checked on the same ten bytes.
    fs::create_symlink(dir / "ten", dir / "link");
    struct Case {
        std::string name;
        fs::path path;
        std::uintmax_t limit;
        fd::Links links;
        Outcome outcome;
        std::string problem; // a part of the message; "" when read
    };
    std::vector<Case> cases = {
        {"within the limit", dir / "ten", 11, fd::Links::Follow, Outcome::Read, ""},
        {"at the limit", dir / "ten", 10, fd::Links::Follow, Outcome::Read, ""},
        {"one byte past the limit", dir / "ten", 9, fd::Links::Follow, Outcome::TooLarge, "ten is 10 bytes, over the limit of 9"},
        {"a link to a file, followed", dir / "link", 10, fd::Links::Follow, Outcome::Read, ""},
        {"a link to a file, refused", dir / "link", 10, fd::Links::Refuse, Outcome::NotRegular, "link is not a regular file"},
        {"missing", dir / "missing", 10, fd::Links::Follow, Outcome::Unreadable, "cannot read"},
        // Its size reads 0, its bytes are more: the read stops one byte past the limit.
        {"a system file whose size lies", "/proc/self/status", 16, fd::Links::Follow, Outcome::TooLarge, "over the limit of 16"},
    };
    // Every odd kind is tried with a 64 << 20 = 67,108,864 byte limit. The 2 GiB sparse file
    // exceeds it by size, and all other kinds are refused as not regular.
    for (const support::OddFile kind : support::kOddFiles) {
        const fs::path odd = dir / ("odd-" + std::to_string(static_cast<int>(kind)));
        ASSERT_TRUE(support::makeOddFile(odd, kind)) << support::nameOf(kind);
        const bool sparse = kind == support::OddFile::Sparse2GB;
        cases.push_back({support::nameOf(kind), odd, std::uintmax_t{64} << 20, fd::Links::Follow,
                         sparse ? Outcome::TooLarge : Outcome::NotRegular,
                         sparse ? "is 2147483648 bytes, over the limit of 67108864" : "is not a regular file"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fd::BoundedRead read = fd::readFileWithin(c.path, c.limit, c.links);
        // problem(path) builds the message with the path, so a failure prints why.
        EXPECT_EQ(read.outcome, c.outcome) << read.problem(c.path);
        if (c.outcome == Outcome::Read) {
            EXPECT_EQ(read.bytes, "0123456789");
            continue;
        }
        // A refused read returns no bytes at all, not a prefix.
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_NE(read.problem(c.path).find(c.problem), std::string::npos) << read.problem(c.path);
    }
    // With the default links mode, a missing file reports the errno from the failed open.
    EXPECT_EQ(fd::readFileWithin(dir / "missing", 10).error, ENOENT);
}

// The user defaults in a file of any other kind (a FIFO, a link to a device, a folder, a sparse file of 2 GB) are
// not waited on nor read: they start empty with a line saying why, and the next change writes a sound file in the
// odd one's place.
TEST_F(PersistenceTest, DefaultsOfAnyOtherKindStartEmptyAndTheNextChangeReplacesThem) {
    for (const support::OddFile kind : support::kOddFiles) {
        SCOPED_TRACE(support::nameOf(kind));
        const fs::path file = root / "odd" / "qirv.plist";
        ASSERT_TRUE(support::makeOddFile(file, kind));
        // Collects console output while in scope, so the log line about the odd file can be
        // checked.
        fd::ConsoleCapture console;
        {
            fd::UserDefaults defaults(file);
            EXPECT_EQ(defaults.dictionary(), json::object());
            // The defaults store reads through the gate with a 16 << 20 = 16,777,216 byte limit,
            // below the sparse file's 2 GiB.
            EXPECT_TRUE(console.contains(kind == support::OddFile::Sparse2GB ? "bytes, over the limit of 16777216"
                                                                            : "is not a regular file"));
            EXPECT_TRUE(console.contains("the user defaults start empty"));
            // continue leaves the for loop body, so for a folder both the write and the later
            // check are skipped.
            if (kind == support::OddFile::Folder) continue;  // a folder is never replaced by a file
            EXPECT_TRUE(defaults.set("a", 1));
            // synchronize writes at once, without waiting for the run loop's turn to end.
            EXPECT_TRUE(defaults.synchronize());
        }
        // Checked after the instance is gone, so what counts is the file it wrote.
        EXPECT_EQ(fd::PropertyList::readDictionary(file), (json{{"a", 1}}));
    }
}

TEST(PropertyListTest, ValuesKeepTheirKindsThroughBothEncodings) {
    // big is 2^53 + 1, which a double cannot represent exactly, so it only compares equal if kept
    // as an integer. whole is 2.0 and must stay a float.
    const json value = {{"neg", -5},  {"big", 9007199254740993LL}, {"real", 0.1}, {"whole", 2.0},
                        {"flag", false}, {"text", "会计 <&>"},        {"data", bytes(std::string("\0\1", 2))},
                        {"list", json::array({json::object(), json::array()})}};
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        std::optional<std::string> encoded = binary ? fd::PropertyList::toBinary(value) : fd::PropertyList::toXml(value);
        ASSERT_TRUE(encoded);
        std::optional<json> back = fd::PropertyList::fromBytes(*encoded);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, value);
        EXPECT_TRUE((*back)["whole"].is_number_float());
        EXPECT_TRUE((*back)["neg"].is_number_integer());
    }
    // Text with an embedded zero and a uint64 beyond the signed range are not property-list
    // values.
    EXPECT_FALSE(fd::PropertyList::isPropertyListValue(json(std::string("a\0b", 3))));
    EXPECT_FALSE(fd::PropertyList::isPropertyListValue(json(std::numeric_limits<std::uint64_t>::max())));
}
