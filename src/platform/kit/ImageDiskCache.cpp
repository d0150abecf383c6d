#include "kit/ImageDiskCache.h"

#include "foundation/Digest.h"
#include "foundation/Files.h"
#include "foundation/RunLoop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <system_error>

namespace fs = std::filesystem;

namespace kit {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

timespec timespecOf(std::int64_t nanoseconds) {
    timespec time{};
    time.tv_sec = static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    time.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    return time;
}

// The wall clock, as file times are: the cache's ages are those of its files, whatever clock the run loop keeps.
std::int64_t wallNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// writeFileAtomically writes a new version as ".<name>.XXXXXX" and renames it; no picture's name starts so.
bool isTemporaryName(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

// Never destroyed: a pool worker may still ask for the cache while the process ends.
std::mutex& sharedMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<ImageDiskCache>& sharedCache() {
    static auto* cache = new std::shared_ptr<ImageDiskCache>;
    return *cache;
}

} // namespace

ImageDiskCache::ImageDiskCache(fs::path folder, std::uint64_t byteLimit, std::chrono::seconds maxAge)
    : m_folder(std::move(folder)), m_byteLimit(byteLimit),
      m_maxAgeNanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(maxAge).count()),
      // The kernel stamps a new file from a coarse clock that may lag the wall clock by a tick.
      m_created(wallNow() - kNanosecondsPerSecond) {}

std::shared_ptr<ImageDiskCache> ImageDiskCache::shared() {
    const fs::path folder = homeFolder();
    std::shared_ptr<ImageDiskCache> made;
    {
        std::lock_guard lock(sharedMutex());
        auto& cache = sharedCache();
        if (cache && cache->folder() == folder) return cache;
        cache = made = std::make_shared<ImageDiskCache>(folder);
    }
    made->trimInBackground();
    return made;
}

void ImageDiskCache::forgetShared() {
    std::lock_guard lock(sharedMutex());
    sharedCache().reset();
}

fs::path ImageDiskCache::homeFolder() {
    return foundation::AppFolders::caches() / "images";
}

fs::path ImageDiskCache::fileFor(const std::string& url) {
    return homeFolder() / foundation::hex(foundation::md5(url));
}

bool ImageDiskCache::owns(const fs::path& file) const {
    return file.parent_path() == m_folder && !isTemporaryName(file.filename().string());
}

std::optional<std::string> ImageDiskCache::read(const fs::path& file) {
    // A file of another folder is one of a home left since it was named: not this cache's to give.
    if (!owns(file)) return std::nullopt;
    auto bytes = foundation::readFile(file);
    if (!bytes) return std::nullopt;
    std::lock_guard lock(m_mutex);
    useLocked(file.filename().string());
    return bytes;
}

bool ImageDiskCache::write(const fs::path& file, std::string_view bytes) {
    if (!owns(file)) return false;
    const std::string name = file.filename().string();
    if (bytes.size() > m_byteLimit) {
        // It would push out every other picture and then itself; an older version must not stand in for it.
        std::lock_guard lock(m_mutex);
        ::unlink(file.c_str());
        forgetLocked(name);
        return false;
    }
    std::error_code error;
    fs::create_directories(m_folder, error);
    if (!foundation::writeFileAtomically(file, bytes, 0600)) return false;
    std::lock_guard lock(m_mutex);
    if (!m_counted) countFolderLocked();
    useLocked(name);
    dropPastBudgetLocked(wallNow());
    return m_entries.count(name) > 0;
}

void ImageDiskCache::trim() {
    std::lock_guard lock(m_mutex);
    countFolderLocked();
    dropPastBudgetLocked(wallNow());
}

void ImageDiskCache::trimInBackground() {
    foundation::Background::run(foundation::Background::Lane::Pictures, [self = shared_from_this()] { self->trim(); });
}

void ImageDiskCache::clear() {
    std::lock_guard lock(m_mutex);
    std::error_code error;
    fs::remove_all(m_folder, error);
    m_entries.clear();
    m_byUse.clear();
    m_bytes = 0;
    m_counted = true;
}

std::uint64_t ImageDiskCache::byteCount() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::vector<std::string> ImageDiskCache::namesByUse() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& [used, name] : m_byUse)
        names.push_back(name);
    return names;
}

void ImageDiskCache::countFolderLocked() {
    m_entries.clear();
    m_byUse.clear();
    m_bytes = 0;
    m_counted = true;
    std::error_code error;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const std::int64_t modified = nanoseconds(info.st_mtim);
        if (isTemporaryName(name)) {
            // A write of this process may be under way on a newer one.
            if (modified < m_created) ::unlink(it->path().c_str());
            continue;
        }
        const auto bytes = static_cast<std::uint64_t>(info.st_size);
        m_entries[name] = Entry{bytes, modified};
        m_byUse.emplace(modified, name);
        m_bytes += bytes;
    }
}

void ImageDiskCache::useLocked(const std::string& name) {
    forgetLocked(name);
    const fs::path file = m_folder / name;
    const std::int64_t now = wallNow();
    const timespec times[2] = {timespecOf(now), timespecOf(now)};
    struct stat info {};
    // Gone since it was read (a trim, a clear): it is not kept any more.
    if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 || ::lstat(file.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return;
    const auto bytes = static_cast<std::uint64_t>(info.st_size);
    m_entries[name] = Entry{bytes, now};
    m_byUse.emplace(now, name);
    m_bytes += bytes;
}

void ImageDiskCache::forgetLocked(const std::string& name) {
    auto found = m_entries.find(name);
    if (found == m_entries.end()) return;
    m_bytes -= found->second.bytes;
    m_byUse.erase({found->second.used, name});
    m_entries.erase(found);
}

void ImageDiskCache::dropPastBudgetLocked(std::int64_t now) {
    while (!m_byUse.empty()) {
        const auto& [used, name] = *m_byUse.begin();
        if (m_bytes <= m_byteLimit && now - used <= m_maxAgeNanoseconds) break;
        const std::string dropped = name;
        ::unlink((m_folder / dropped).c_str());
        forgetLocked(dropped);
    }
}

} // namespace kit
