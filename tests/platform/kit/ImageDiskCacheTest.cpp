// The pictures on disk stay within their budget of bytes and age, the least recently used going first, a read
// counting as a use; the pool's workers may use the cache at once.
#include "ExtendedKitFixture.h"

#include "kit/ImageDiskCache.h"

#include "foundation/Console.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kit::ImageDiskCache;
using namespace std::chrono_literals;

constexpr std::size_t kKB = 1024;

// The name the cache gives the picture of an address labelled so; a label ".b.Xq3Tz9" names the temporary file of
// a write of b's picture.
std::string onDisk(const std::string& label) {
    if (label.empty() || label[0] != '.') return ImageDiskCache::nameFor(label);
    const std::size_t dot = label.find('.', 1);
    return "." + ImageDiskCache::nameFor(label.substr(1, dot - 1)) + label.substr(dot);
}
std::vector<std::string> onDisk(const std::vector<std::string>& labels) {
    std::vector<std::string> names;
    for (const auto& label : labels)
        names.push_back(onDisk(label));
    return names;
}

struct StoredFile {
    std::string name;
    std::size_t bytes;
    std::chrono::minutes age; // since its last use
};

class ImageDiskCacheTest : public kitx::ExtendedKitTest {
protected:
    void SetUp() override {
        ExtendedKitTest::SetUp();
        folder = m_home / "pictures";
        fs::create_directories(folder);
    }

    // A picture file last used age ago.
    static void store(const fs::path& folder, const StoredFile& file) {
        std::string bytes(file.bytes, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>('a' + (i * 7 + file.bytes) % 26);
        ASSERT_TRUE(foundation::writeFileAtomically(folder / onDisk(file.name), bytes, 0600));
        setAge(folder / onDisk(file.name), file.age);
    }
    static void setAge(const fs::path& file, std::chrono::minutes age) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    }
    // The names in the folder, sorted.
    static std::vector<std::string> listed(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::uint64_t bytesIn(const fs::path& folder) {
        std::uint64_t total = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            total += entry.file_size();
        return total;
    }
    static std::vector<std::string> sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

struct TrimCase {
    const char* name;
    std::vector<StoredFile> files;
    std::uint64_t byteLimit;
    std::vector<std::string> kept; // least recently used first
    friend void PrintTo(const TrimCase& c, std::ostream* out) { *out << c.name; }
};

class ImageDiskCacheTrim : public ImageDiskCacheTest, public testing::WithParamInterface<TrimCase> {};

TEST_P(ImageDiskCacheTrim, KeepsTheMostRecentlyUsedWithinTheBytesAndTheWeek) {
    const auto& c = GetParam();
    for (const auto& file : c.files)
        store(folder, file);
    ImageDiskCache cache(folder, c.byteLimit);
    cache.trim();
    EXPECT_EQ(cache.namesByUse(), onDisk(c.kept));
    EXPECT_EQ(listed(folder), sorted(onDisk(c.kept))) << "what the account holds is what the folder holds";
    EXPECT_EQ(cache.byteCount(), bytesIn(folder));
    EXPECT_LE(cache.byteCount(), c.byteLimit);
}

const auto kWeek = std::chrono::duration_cast<std::chrono::minutes>(ImageDiskCache::kDefaultMaxAge);

INSTANTIATE_TEST_SUITE_P(
    Kit, ImageDiskCacheTrim,
    testing::Values(
        TrimCase{"WithinBothBoundsEverythingStays",
                 {{"a", 10 * kKB, 180min}, {"b", 10 * kKB, 120min}, {"c", 10 * kKB, 60min}},
                 100 * kKB,
                 {"a", "b", "c"}},
        TrimCase{"ExactlyTheByteBoundStays",
                 {{"a", 10 * kKB, 180min}, {"b", 10 * kKB, 120min}, {"c", 10 * kKB, 60min}},
                 30 * kKB,
                 {"a", "b", "c"}},
        TrimCase{"OneByteOverDropsTheLeastRecentlyUsed",
                 {{"a", 10 * kKB, 180min}, {"b", 10 * kKB, 120min}, {"c", 10 * kKB, 60min}},
                 30 * kKB - 1,
                 {"b", "c"}},
        // The order is that of use, not of size: the large file used more recently than the small one outlives it
        // until the rest no longer fits.
        TrimCase{"OverTheByteBoundTheOldestGoUntilTheRestFits",
                 {{"d", 5 * kKB, 60min}, {"a", 10 * kKB, 240min}, {"c", 5 * kKB, 120min}, {"b", 20 * kKB, 180min}},
                 12 * kKB,
                 {"c", "d"}},
        TrimCase{"UnusedForMoreThanAWeekGoesWellUnderTheByteBound",
                 {{"old", 1 * kKB, kWeek + 1min}, {"new", 1 * kKB, 60min}},
                 100 * kKB,
                 {"new"}},
        TrimCase{"UsedJustInsideAWeekStays",
                 {{"old", 1 * kKB, kWeek - 1min}, {"new", 1 * kKB, 60min}},
                 100 * kKB,
                 {"old", "new"}},
        TrimCase{"BothBounds",
                 {{"a", 1 * kKB, 10 * 24 * 60min},
                  {"b", 10 * kKB, 3 * 24 * 60min},
                  {"c", 10 * kKB, 2 * 24 * 60min},
                  {"d", 10 * kKB, 60min}},
                 25 * kKB,
                 {"c", "d"}},
        TrimCase{
            "TheLeftoverOfAKilledWriteGoes", {{".b.Xq3Tz9", 5 * kKB, 120min}, {"b", 1 * kKB, 60min}}, 100 * kKB, {"b"}},
        TrimCase{"AnEmptyFolder", {}, 100 * kKB, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A read sets the file's time, so the file outlives those used before it.
TEST_F(ImageDiskCacheTest, AReadIsAUse) {
    for (const StoredFile& file :
         std::vector<StoredFile>{{"a", 10 * kKB, 180min}, {"b", 10 * kKB, 120min}, {"c", 10 * kKB, 60min}})
        store(folder, file);
    ImageDiskCache cache(folder, 30 * kKB);
    cache.trim();
    ASSERT_EQ(cache.namesByUse(), onDisk(std::vector<std::string>{"a", "b", "c"}));
    const auto before = fs::file_time_type::clock::now() - 1s;
    auto bytes = cache.read(folder / onDisk("a"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 10 * kKB);
    EXPECT_GE(fs::last_write_time(folder / onDisk("a")), before);
    EXPECT_EQ(cache.namesByUse(), onDisk(std::vector<std::string>{"b", "c", "a"}));

    // The next write passes the bound: b, the least recently used now, goes.
    EXPECT_TRUE(cache.write(folder / onDisk("d"), std::string(10 * kKB, 'd')));
    EXPECT_EQ(cache.namesByUse(), onDisk(std::vector<std::string>{"c", "a", "d"}));
    EXPECT_EQ(listed(folder), sorted(onDisk(std::vector<std::string>{"a", "c", "d"})));

    EXPECT_FALSE(cache.read(folder / onDisk("b"))) << "dropped";
    EXPECT_FALSE(cache.read(folder / onDisk("missing")));
    store(m_home, {"elsewhere", 1 * kKB, 1min});
    EXPECT_FALSE(cache.read(m_home / "elsewhere")) << "not a file of its folder";
}

// A page's pictures read at a launch before the launch's trim are kept by it, however long ago they were used
// before.
TEST_F(ImageDiskCacheTest, AReadBeforeTheLaunchsTrimKeepsTheFile) {
    store(folder, {"shown", 1 * kKB, kWeek + 60min});
    store(folder, {"unshown", 1 * kKB, kWeek + 60min});
    ImageDiskCache cache(folder);
    ASSERT_TRUE(cache.read(folder / onDisk("shown")));
    cache.trim();
    EXPECT_EQ(listed(folder), sorted(onDisk(std::vector<std::string>{"shown"})));
}

// A write that takes the folder past its budget drops the least recently used, the folder counted first when no
// trim has yet; a file rewritten counts once, at its new size; a file larger than the whole budget is not kept
// and pushes nothing out.
TEST_F(ImageDiskCacheTest, AWritePastTheBoundDropsTheLeastRecentlyUsed) {
    for (const StoredFile& file : std::vector<StoredFile>{{"a", 10 * kKB, 180min}, {"b", 10 * kKB, 120min}})
        store(folder, file);
    ImageDiskCache cache(folder, 25 * kKB);
    ASSERT_TRUE(cache.write(folder / onDisk("c"), std::string(5 * kKB, 'c')));
    EXPECT_EQ(cache.namesByUse(), onDisk(std::vector<std::string>{"a", "b", "c"}))
        << "25 KB: at the bound, nothing goes";
    ASSERT_TRUE(cache.write(folder / onDisk("d"), std::string(1, 'd')));
    EXPECT_EQ(cache.namesByUse(), onDisk(std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(listed(folder), sorted(onDisk(std::vector<std::string>{"b", "c", "d"})));

    ASSERT_TRUE(cache.write(folder / onDisk("c"), std::string(2 * kKB, 'c')));
    EXPECT_EQ(cache.byteCount(), 10 * kKB + 2 * kKB + 1);
    EXPECT_EQ(cache.byteCount(), bytesIn(folder));

    EXPECT_FALSE(cache.write(folder / onDisk("huge"), std::string(25 * kKB + 1, 'h')));
    EXPECT_EQ(listed(folder), sorted(onDisk(std::vector<std::string>{"b", "c", "d"})));
    EXPECT_FALSE(cache.write(m_home / "elsewhere", "x")) << "not a file of its folder";
    EXPECT_FALSE(fs::exists(m_home / "elsewhere"));
}

// A write under way at the launch's trim (its temporary file made after the cache) is left to finish.
TEST_F(ImageDiskCacheTest, TheTrimLeavesAWriteUnderWayAlone) {
    store(folder, {".a.Old123", 1 * kKB, 60min});
    ImageDiskCache cache(folder);
    ASSERT_TRUE(foundation::writeFileAtomically(folder / onDisk(".b.New456"), "under way", 0600));
    cache.trim();
    EXPECT_EQ(listed(folder), sorted(onDisk(std::vector<std::string>{".b.New456"})));
    EXPECT_EQ(cache.byteCount(), 0u) << "no picture yet";
}

// Workers writing, reading and rewriting at once leave a folder within the bound and an account that matches it.
TEST_F(ImageDiskCacheTest, WorkersWritingAndReadingAtOnceKeepTheBound) {
    constexpr int kWorkers = 8;
    constexpr int kWrites = 12;
    constexpr std::size_t kBytes = 1000;
    ImageDiskCache cache(folder, 20 * kBytes);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&cache, w, this] {
            for (int i = 0; i < kWrites; ++i) {
                // Every worker also writes the names the others write, and reads what may have gone.
                cache.write(folder / onDisk("own-" + std::to_string(w) + "-" + std::to_string(i)),
                            std::string(kBytes, 'o'));
                cache.write(folder / onDisk("common-" + std::to_string(i % 4)), std::string(kBytes / 2 + w, 'c'));
                cache.read(folder / onDisk("own-" + std::to_string((w + 1) % kWorkers) + "-" + std::to_string(i)));
                if (i == kWrites / 2 && w == 0) cache.trim();
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_LE(bytesIn(folder), 20 * kBytes);
    EXPECT_EQ(cache.byteCount(), bytesIn(folder));
    EXPECT_EQ(sorted(cache.namesByUse()), listed(folder));
    EXPECT_FALSE(listed(folder).empty());
}

// The home's cache trims its folder once, as picture work, when the process first uses it; a home changed since
// has a cache of its own.
TEST_F(ImageDiskCacheTest, TheHomesCacheTrimsAtItsFirstUse) {
    const fs::path pictures = ImageDiskCache::homeFolder();
    fs::create_directories(pictures);
    store(pictures, {"stale", 1 * kKB, kWeek + 1min});
    store(pictures, {"fresh", 1 * kKB, 1min});
    EXPECT_EQ(ImageDiskCache::fileFor("http://example.com/a.png").parent_path(), pictures);
    EXPECT_EQ(kit::ImageLoader::diskCachePath("http://example.com/a.png"),
              ImageDiskCache::fileFor("http://example.com/a.png"));

    ImageDiskCache::forgetShared();
    auto cache = ImageDiskCache::shared();
    EXPECT_EQ(cache->folder(), pictures);
    EXPECT_EQ(cache->byteLimit(), ImageDiskCache::kDefaultByteLimit);
    settle();
    EXPECT_EQ(listed(pictures), sorted(onDisk(std::vector<std::string>{"fresh"})));
    EXPECT_EQ(ImageDiskCache::shared(), cache);

    ASSERT_TRUE(foundation::AppFolders::setHome(m_home / "another"));
    auto other = ImageDiskCache::shared();
    EXPECT_NE(other, cache);
    EXPECT_EQ(other->folder(), m_home / "another" / "Library" / "Caches" / "images");
    EXPECT_FALSE(other->read(pictures / onDisk("fresh"))) << "the old home's file is not the new home's";
    settle();
}

// What is not the cache's in its folder stays, whatever its age or size: a foreign file, a dotfile, the temporary
// name of no picture, a sub-folder, and a link under a picture's name (never read through, and what it points at
// is never touched). A trim over both bounds and a clear remove only the cache's own pictures.
TEST_F(ImageDiskCacheTest, OnlyTheCachesOwnFilesAreEverRemoved) {
    const fs::path outside = m_home / "outside";
    fs::create_directories(outside);
    store(outside, {"target", 40 * kKB, kWeek + 3 * 24 * 60min});
    const fs::path target = outside / onDisk("target");
    const auto foreign = [&](const fs::path& file) {
        std::ofstream(file) << std::string(40 * kKB, 'f');
        setAge(file, kWeek + 3 * 24 * 60min);
    };
    const std::vector<fs::path> notOurs = {folder / "notes.txt", folder / ".hidden", folder / ".notes.txt.ABC123",
                                           folder / "sub" / "inside", folder / onDisk("dir") / "inside",
                                           folder / onDisk("linked")};
    fs::create_directories(folder / "sub");
    fs::create_directories(folder / onDisk("dir"));
    for (const auto& file : notOurs)
        if (file.filename() != onDisk("linked")) foreign(file);
    fs::create_symlink(target, folder / onDisk("linked"));
    store(folder, {"old", 10 * kKB, kWeek + 60min});
    store(folder, {"new", 10 * kKB, 1min});

    ImageDiskCache cache(folder, 15 * kKB);
    ASSERT_TRUE(cache.usable());
    cache.trim();
    EXPECT_EQ(cache.namesByUse(), onDisk(std::vector<std::string>{"new"}));
    EXPECT_EQ(cache.byteCount(), 10 * kKB) << "nothing foreign is counted";
    EXPECT_FALSE(cache.read(folder / onDisk("linked"))) << "a link is not read through";
    EXPECT_FALSE(cache.read(folder / "notes.txt"));
    ASSERT_TRUE(cache.write(folder / onDisk("more"), std::string(5 * kKB, 'm')));
    cache.clear();
    EXPECT_TRUE(cache.namesByUse().empty());
    EXPECT_FALSE(fs::exists(folder / onDisk("new")));
    for (const auto& file : notOurs)
        EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << file;
    EXPECT_EQ(fs::file_size(target), 40 * kKB) << "what a link points at stays";
    EXPECT_TRUE(fs::is_symlink(folder / onDisk("linked")));
}

// A cache folder that is a link to another folder, or a file, is not used for the run: nothing there is read,
// kept, counted or removed (the pictures are downloaded each time instead), and a line says so.
TEST_F(ImageDiskCacheTest, AFolderThatIsALinkOrAFileIsNotUsed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& place, const fs::path& other)> make;
    };
    const Case cases[] = {
        {"a link to another folder", [](const fs::path& place, const fs::path& other) { fs::create_directory_symlink(other, place); }},
        {"a file", [](const fs::path& place, const fs::path&) { std::ofstream(place) << "not a folder"; }},
        {"a link to nothing", [](const fs::path& place, const fs::path& other) { fs::create_directory_symlink(other / "gone", place); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path other = m_home / ("other-" + std::to_string(n));
        const fs::path place = m_home / ("images-" + std::to_string(n++));
        fs::create_directories(other);
        store(other, {"old", 40 * kKB, kWeek + 60min});
        store(other, {"big", 40 * kKB, 1min});
        store(other, {".a.Old123", 1 * kKB, 60min});
        std::ofstream(other / ".dotfile") << "someone's";
        const std::vector<std::string> before = listed(other);
        c.make(place, other);

        foundation::ConsoleCapture console;
        ImageDiskCache cache(place, 10 * kKB);
        EXPECT_FALSE(cache.usable());
        EXPECT_TRUE(console.contains("is not a folder of its own")) << place;
        cache.trim();
        EXPECT_FALSE(cache.read(place / onDisk("big")));
        EXPECT_FALSE(cache.write(place / onDisk("new"), "picture"));
        cache.clear();
        EXPECT_TRUE(cache.namesByUse().empty());
        EXPECT_EQ(listed(other), before);
        EXPECT_TRUE(fs::exists(fs::symlink_status(place)));
    }
}

} // namespace
