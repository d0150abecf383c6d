/*
 * Runs the object store against a fresh temporary folder for each test. Saving creates the
 * database file once and leaves it in place. Concurrent open and save calls from several threads
 * settle on one open store. Failures come back as error values. SetUp makes the folder with
 * mkdtemp, and TearDown restores owner permissions before removing it, so the read-only test
 * cannot block cleanup.
 */
#include "services/ObjectStore.h"

#include "foundation/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using services::ObjectStore;

namespace {

class ObjectStoreTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the path of
        // the created folder.
        std::string pattern = (fs::temp_directory_path() / "qirv-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Errors are ignored so that cleanup never fails a test. Permissions are restored first,
        // because a read-only folder's entries cannot be removed.
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(ObjectStoreTest, SavingTwiceCreatesTheFileOnceAndStoresNoObject) {
    auto file = dir / "Korvel.sqlite";
    {
        ObjectStore store("Korvel", file);
        // Constructing the store creates no file; only save() does.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(store.save().has_value());
        EXPECT_TRUE(fs::exists(file));
    }
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    {
        ObjectStore store("Korvel", file);
        EXPECT_FALSE(store.save().has_value());
        EXPECT_FALSE(store.hasChanges());
        EXPECT_EQ(store.objectCount(), 0);
    }
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // The same inode shows that the second store reopened the existing file rather than creating a
    // new one.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// The application opens the store on a worker at launch while the main thread may already save it.
TEST_F(ObjectStoreTest, OpeningOnSeveralThreadsAtOnceMakesOneStore) {
    auto file = dir / "Korvel.sqlite";
    ObjectStore store("Korvel", file);
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Each bool adds 0 or 1, and each thread writes only its own slot, so a nonzero slot
            // marks a failing thread without any shared writes.
            failures[i] += store.open().has_value();
            failures[i] += store.save().has_value();
            failures[i] += store.objectCount() != 0;
        });
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(failures[i], 0) << "thread " << i;
    EXPECT_TRUE(store.isOpen());
    store.close();
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.save().has_value()) << "a closed store opens again";
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(ObjectStoreTest, FailuresAreReportedAsValues) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> prepare;
    };
    const Case cases[] = {
        {"folder missing", [](const fs::path& d) { return d / "missing" / "Korvel.sqlite"; }},
        {"not a database",
         [](const fs::path& d) {
             std::ofstream(d / "Korvel.sqlite") << std::string(4096, 'x');
             return d / "Korvel.sqlite";
         }},
        {"store of another model",
         [](const fs::path& d) {
             ObjectStore other("Other", d / "Korvel.sqlite");
             EXPECT_FALSE(other.open().has_value());
             return d / "Korvel.sqlite";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file, so each prepare step starts from a folder without it.
        fs::remove_all(dir / "Korvel.sqlite");
        ObjectStore store("Korvel", c.prepare(dir));
        auto error = store.save();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->domain, "YOUR_ERROR_DOMAIN");
        EXPECT_EQ(error->code, 9999);
        EXPECT_EQ(error->description, "Failed to initialize the application's saved data");
        EXPECT_FALSE(error->underlying.empty());
        EXPECT_FALSE(store.isOpen());
    }
}

TEST_F(ObjectStoreTest, ReadOnlyFolderFailsWithoutCreatingAnything) {
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    ObjectStore store("Korvel", dir / "Korvel.sqlite");
    // Only the fact that save() failed is checked here, together with the absence of any created
    // file.
    EXPECT_TRUE(store.save().has_value());
    EXPECT_FALSE(fs::exists(dir / "Korvel.sqlite"));
}

} // namespace
