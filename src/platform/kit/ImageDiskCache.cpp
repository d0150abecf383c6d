#include "kit/ImageDiskCache.h"

#include "foundation/Console.h"
#include "foundation/Digest.h"
#include "foundation/Files.h"
#include "foundation/RunLoop.h"

#include <dirent.h>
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

constexpr std::size_t kPictureNameLength = 32; // an MD5 in hexadecimal

// A name the cache gives a picture: nothing else in the folder is the cache's.
bool isPictureName(std::string_view name) {
    if (name.size() != kPictureNameLength) return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The temporary name a write of a picture has until it is renamed: ".<picture name>.XXXXXX".
bool isTemporaryName(std::string_view name) {
    return name.size() > 1 + kPictureNameLength && isPictureName(name.substr(1, kPictureNameLength)) &&
           foundation::isTemporaryNameOf(name, name.substr(1, kPictureNameLength));
}

// The folder opened as a folder of its own (made when missing): a link or a file in its place is not used.
int openFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    ::mkdir(folder.c_str(), 0700);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        foundation::Console::log("the picture cache " + folder.string() +
                                 " is not a folder of its own (a link or a file): pictures are not kept on disk");
    return fd;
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
      m_created(wallNow() - kNanosecondsPerSecond) {
    m_folderFd = openFolder(m_folder);
}

bool ImageDiskCache::holdsItsFolder() const {
    struct stat now {};
    const bool found = ::lstat(m_folder.c_str(), &now) == 0;
    // Still something else than a folder in its place, or still the very folder it opened (not one removed since
    // and made again).
    if (!usable()) return found && !S_ISDIR(now.st_mode);
    struct stat held {};
    return found && S_ISDIR(now.st_mode) && ::fstat(m_folderFd, &held) == 0 && held.st_dev == now.st_dev &&
           held.st_ino == now.st_ino;
}

ImageDiskCache::~ImageDiskCache() {
    if (m_folderFd >= 0) ::close(m_folderFd);
}

std::shared_ptr<ImageDiskCache> ImageDiskCache::shared() {
    const fs::path folder = homeFolder();
    std::shared_ptr<ImageDiskCache> made;
    {
        std::lock_guard lock(sharedMutex());
        auto& cache = sharedCache();
        if (cache && cache->folder() == folder && cache->holdsItsFolder()) return cache;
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
    return homeFolder() / nameFor(url);
}

std::string ImageDiskCache::nameFor(const std::string& url) {
    return foundation::hex(foundation::md5(url));
}

bool ImageDiskCache::owns(const fs::path& file) const {
    return usable() && file.parent_path() == m_folder && isPictureName(file.filename().string());
}

std::optional<std::string> ImageDiskCache::read(const fs::path& file) {
    // A file of another folder is one of a home left since it was named: not this cache's to give.
    if (!owns(file)) return std::nullopt;
    const std::string name = file.filename().string();
    // A link in a picture's place is not followed, and nothing past the largest download is read.
    foundation::BoundedRead read =
        foundation::readFileWithinIn(m_folderFd, name, kMaxFileBytes, foundation::Links::Refuse);
    if (read.outcome != foundation::BoundedRead::Outcome::Read) return std::nullopt;
    std::lock_guard lock(m_mutex);
    useLocked(name);
    return std::move(read.bytes);
}

bool ImageDiskCache::write(const fs::path& file, std::string_view bytes) {
    if (!owns(file)) return false;
    const std::string name = file.filename().string();
    if (bytes.size() > m_byteLimit) {
        // It would push out every other picture and then itself; an older version must not stand in for it.
        std::lock_guard lock(m_mutex);
        ::unlinkat(m_folderFd, name.c_str(), 0);
        forgetLocked(name);
        return false;
    }
    if (!foundation::writeFileAtomicallyIn(m_folderFd, name, bytes, 0600)) return false;
    std::lock_guard lock(m_mutex);
    if (!m_counted) countFolderLocked();
    useLocked(name);
    dropPastBudgetLocked(wallNow());
    return m_entries.count(name) > 0;
}

void ImageDiskCache::trim() {
    if (!usable()) return;
    std::lock_guard lock(m_mutex);
    countFolderLocked();
    dropPastBudgetLocked(wallNow());
}

void ImageDiskCache::trimInBackground() {
    foundation::Background::run(foundation::Background::Lane::Pictures, [self = shared_from_this()] { self->trim(); });
}

void ImageDiskCache::clear() {
    std::lock_guard lock(m_mutex);
    forEachOwnName([this](const std::string& name, const struct stat&) { ::unlinkat(m_folderFd, name.c_str(), 0); });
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

template <typename Visit>
void ImageDiskCache::forEachOwnName(const Visit& visit) const {
    if (!usable()) return;
    // A descriptor of its own, so that listing the folder never moves another one's place in it.
    const int listing = ::openat(m_folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isPictureName(name) && !isTemporaryName(name)) continue;
        struct stat info {};
        // Regular files only, never followed: a link or a sub-folder under a picture's name is not the cache's.
        if (::fstatat(m_folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        visit(name, info);
    }
    ::closedir(dir);
}

void ImageDiskCache::countFolderLocked() {
    m_entries.clear();
    m_byUse.clear();
    m_bytes = 0;
    m_counted = true;
    forEachOwnName([this](const std::string& name, const struct stat& info) {
        const std::int64_t modified = nanoseconds(info.st_mtim);
        if (isTemporaryName(name)) {
            // A write of this process may be under way on a newer one.
            if (modified < m_created) ::unlinkat(m_folderFd, name.c_str(), 0);
            return;
        }
        const auto bytes = static_cast<std::uint64_t>(info.st_size);
        m_entries[name] = Entry{bytes, modified};
        m_byUse.emplace(modified, name);
        m_bytes += bytes;
    });
}

void ImageDiskCache::useLocked(const std::string& name) {
    forgetLocked(name);
    const std::int64_t now = wallNow();
    const timespec times[2] = {timespecOf(now), timespecOf(now)};
    struct stat info {};
    // Gone since it was read (a trim, a clear): it is not kept any more.
    if (::utimensat(m_folderFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstatat(m_folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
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
        ::unlinkat(m_folderFd, dropped.c_str(), 0);
        forgetLocked(dropped);
    }
}

} // namespace kit
