/*
 * Keeps one process-wide home folder, guarded by a mutex, and creates it with its three subfolders
 * at mode 0700, either when set or on first use. Writes go to a randomly named temporary file
 * beside the target, which is flushed and then renamed over the target. Reads go through one
 * bounded routine that looks at the entry first, checks the opened descriptor again, and never
 * reads more than one byte past the limit. Temporaries left behind by interrupted writes are found
 * by the same ".name.XXXXXX" pattern the writer produces. An exclusive flock on a file in a folder
 * keeps a second process out.
 */
#include "foundation/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace foundation {

namespace {

// A function-local static is built on its first call, so home() works even when it is reached
// while other statics are being initialised.
std::mutex& homeMutex() {
    static std::mutex mutex;
    return mutex;
}

// Empty until setHome or the first home() fills it; it is read and written only while homeMutex()
// is held.
std::optional<fs::path>& currentHome() {
    static std::optional<fs::path> home;
    return home;
}

// The is_directory check rejects a path that exists but is not a folder. Only the home itself is
// set to 0700; the subfolders keep the default mode but sit inside the private home.
bool makeFolders(const fs::path& home) {
    std::error_code error;
    fs::create_directories(home, error);
    if (error || !fs::is_directory(home, error)) return false;
    if (::chmod(home.c_str(), 0700) != 0) return false;
    for (const char* sub : {"Documents", "Library/Preferences", "Library/Caches"}) {
        fs::create_directories(home / sub, error);
        if (error) return false;
    }
    return true;
}

// The caller must hold homeMutex(). The result of makeFolders is not checked here. The fallback is
// stored either way, so the default is worked out once per process unless setHome replaces it.
fs::path homeLocked() {
    auto& home = currentHome();
    if (!home) {
        fs::path fallback = AppFolders::defaultHome();
        makeFolders(fallback);
        home = fallback;
    }
    return *home;
}

// write may accept fewer bytes than asked, so the loop drops what was written and tries again. A
// call interrupted by a signal (EINTR) is simply retried.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

// The folders are made before the lock is taken, so slow filesystem work does not block readers of
// home(); only the swap is locked. A relative path is resolved against the working directory at
// call time, so a later chdir does not move the home.
bool AppFolders::setHome(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error || !makeFolders(absolute)) return false;
    std::lock_guard lock(homeMutex());
    currentHome() = absolute;
    return true;
}

fs::path AppFolders::home() {
    std::lock_guard lock(homeMutex());
    return homeLocked();
}

fs::path AppFolders::documents() { return home() / "Documents"; }
fs::path AppFolders::preferences() { return home() / "Library" / "Preferences"; }
fs::path AppFolders::caches() { return home() / "Library" / "Caches"; }

// Only absolute values are used; a relative XDG_DATA_HOME or HOME is ignored. For example,
// XDG_DATA_HOME=/data gives /data/qirv, and HOME=/home/u gives /home/u/.local/share/qirv.
fs::path AppFolders::defaultHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        return fs::path(xdg) / "qirv";
    }
    const char* userHome = std::getenv("HOME");
    if (userHome == nullptr || userHome[0] != '/') {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr) userHome = entry->pw_dir;
    }
    if (userHome != nullptr && userHome[0] == '/') return fs::path(userHome) / ".local" / "share" / "qirv";
    // No home folder at all: a fresh private folder, never a predictable name in a shared directory.
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    std::string pattern = ((error ? fs::path("/tmp") : temporary) / "qirv-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700. If it fails, the
    // result is an empty path.
    if (::mkdtemp(pattern.data()) == nullptr) return fs::path();
    return fs::path(pattern);
}

bool writeFileAtomicallyIn(int folder, std::string_view name, std::string_view bytes, mode_t mode) {
    // A plain name keeps both the temporary file and the rename inside the folder that the
    // descriptor names.
    if (name.empty() || name.find('/') != std::string_view::npos) return false;
    // A fresh name beside the file, as mkstemp would make it, but relative to the folder's descriptor.
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string temporary;
    int fd = -1;
    // O_EXCL makes a taken name fail with EEXIST, which leads to a fresh try, up to 100 times; any
    // other error ends at once. O_NOFOLLOW refuses a link placed at the name. For the name
    // settings.json, a try looks like .settings.json.aB3xQ9.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = "." + std::string(name) + ".";
        for (int i = 0; i < 6; ++i)
            temporary += kLetters[random() % kLetters.size()];
        // Created as 0600, so the contents are never open to others before fchmod sets the final
        // mode.
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // The data is flushed before the rename, so the target is never replaced by a file whose bytes
    // have not reached the disk. Each step runs only if the one before it succeeded.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close always runs, and its failure counts, since an error from an earlier write can surface
    // at close.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::renameat(folder, temporary.c_str(), folder, std::string(name).c_str()) == 0;
    // On any failure the temporary file is removed, and the target keeps its old contents.
    if (!ok) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    // Make the rename itself durable.
    ::fsync(folder);
    return true;
}

// The parent folder is opened once, so the temporary file and the rename use the same directory. A
// bare file name uses the working directory.
bool writeFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool ok = writeFileAtomicallyIn(dir, path.filename().string(), bytes, mode);
    ::close(dir);
    return ok;
}

bool writeFileIfChanged(const fs::path& path, std::string_view bytes, mode_t mode) {
    // Only a plain file of ours, with this mode and one name, holding exactly these bytes is left as it
    // stands; anything else is replaced as writeFileAtomically does.
    // Opened without waiting: a FIFO in the file's place is replaced, not waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat info {};
        // Size, type, exact permission bits (07777 includes the setuid, setgid and sticky bits),
        // owner and link count are all compared before any bytes are read.
        bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == mode &&
                    info.st_uid == ::geteuid() && info.st_nlink == 1 &&
                    static_cast<std::uint64_t>(info.st_size) == bytes.size();
        if (same) {
            // Reads exactly the stated size, retrying on EINTR. A short read leaves got below the
            // size, and the file is rewritten.
            std::string held(bytes.size(), '\0');
            std::size_t got = 0;
            while (got < held.size()) {
                ssize_t n = ::read(fd, held.data() + got, held.size() - got);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            char extra = 0;
            // Not flushed again: our writes flush before they rename, and a flush of a clean file still
            // costs a flush of the disk's cache.
            same = got == held.size() && held == bytes && ::read(fd, &extra, 1) == 0;
        }
        ::close(fd);
        if (same) return true;
    }
    return writeFileAtomically(path, bytes, mode);
}

// With the largest possible limit, TooLarge cannot come from the size check. Any outcome other
// than Read becomes nothing.
std::optional<std::string> readFile(const fs::path& path) {
    BoundedRead read = readFileWithin(path, std::numeric_limits<std::uintmax_t>::max());
    if (read.outcome != BoundedRead::Outcome::Read) return std::nullopt;
    return std::move(read.bytes);
}

BoundedRead readFileWithinIn(int folder, const std::string& name, std::uintmax_t limit, Links links) {
    BoundedRead out;
    out.limit = limit;
    const bool refuseLinks = links == Links::Refuse;
    // A look first, which waits on nothing: what is no regular file is not even opened (opening a device may
    // act on it).
    struct stat info {};
    // Under Refuse, the link itself is examined, so a symbolic link fails S_ISREG and counts as
    // NotRegular. A missing file stays Unreadable, with errno (ENOENT) in error.
    if (::fstatat(folder, name.c_str(), &info, refuseLinks ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        out.error = errno;
        return out;
    }
    if (!S_ISREG(info.st_mode)) {
        out.outcome = BoundedRead::Outcome::NotRegular;
        return out;
    }
    // Then the file itself, opened without waiting, in case something else was put in its place meanwhile.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (refuseLinks ? O_NOFOLLOW : 0);
    int fd;
    while ((fd = ::openat(folder, name.c_str(), flags)) < 0 && errno == EINTR) {
    }
    if (fd < 0) {
        out.error = errno;
        // ELOOP, which O_NOFOLLOW gives for a link, and ENXIO are reported as NotRegular rather
        // than Unreadable.
        if (out.error == ELOOP || out.error == ENXIO) out.outcome = BoundedRead::Outcome::NotRegular;
        return out;
    }
    // Checked again on the descriptor, because the entry may have been replaced between fstatat
    // and openat.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        out.outcome = BoundedRead::Outcome::NotRegular;
        ::close(fd);
        return out;
    }
    out.size = static_cast<std::uintmax_t>(info.st_size);
    if (out.size > limit) {
        out.outcome = BoundedRead::Outcome::TooLarge;
        ::close(fd);
        return out;
    }
    // Read until the end, but never past limit + 1 bytes: the one byte more tells a file grown past the limit.
    const std::uintmax_t most = limit == std::numeric_limits<std::uintmax_t>::max() ? limit : limit + 1;
    constexpr std::size_t kStep = std::size_t{64} << 10;
    // One byte more than the stated size, so the read that meets the end of the file needs no
    // resize. For limit 100 and a 10-byte file, the buffer is 11 bytes: 10 bytes are read, then a
    // read of 0 ends the loop.
    std::string bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(out.size + 1, most)), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got >= most) break;
            // The buffer grows by its own size, but by at least 64 KiB, and never past most. With
            // got 11 and most 101, it becomes min(11 + 65536, 101) = 101.
            bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(got + std::max(got, kStep), most)));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.error = errno;
            ::close(fd);
            return out;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Only a file that grew while it was read gets here. For limit 100 and a stated size of 10,
    // got reaches 101, and size is reported as 101.
    if (got > limit) {
        out.size = std::max<std::uintmax_t>(out.size, got);
        out.outcome = BoundedRead::Outcome::TooLarge;
        return out;
    }
    bytes.resize(got);
    out.size = got;
    out.bytes = std::move(bytes);
    out.outcome = BoundedRead::Outcome::Read;
    return out;
}

BoundedRead readFileWithin(const fs::path& path, std::uintmax_t limit, Links links) {
    return readFileWithinIn(AT_FDCWD, path.string(), limit, links);
}

// Unreadable falls through to the last line. When error is 0, no reason is added.
std::string BoundedRead::problem(const fs::path& path) const {
    switch (outcome) {
    case Outcome::Read:
        return {};
    case Outcome::NotRegular:
        return path.string() + " is not a regular file";
    case Outcome::TooLarge:
        return path.string() + " is " + std::to_string(size) + " bytes, over the limit of " + std::to_string(limit);
    case Outcome::Unreadable:
        break;
    }
    return "cannot read " + path.string() + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
}

// Follows links. An error while checking is reported as false.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool isReadableFile(const fs::path& path) {
    struct stat info {};
    // stat follows links. access checks with the process's real user and group ids.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

std::optional<FileIdentity> fileIdentity(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    // Nanoseconds since the epoch; for example, 1 s and 500000000 ns give 1500000000.
    identity.modifiedNanoseconds =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return identity;
}

bool removeFile(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    return !fs::exists(path, error);
}

} // namespace foundation

namespace foundation {

namespace {
constexpr std::size_t kTemporarySuffix = 7; // "." and mkstemp's six letters and digits
} // namespace

// For fileName "a.txt", the name ".a.txt.Ab12Cd" has length 1 + 5 + 7 = 13 and matches.
// ".a.txt.Ab-2Cd" does not, because of the '-'.
bool isTemporaryNameOf(std::string_view name, std::string_view fileName) {
    if (fileName.empty() || name.size() != 1 + fileName.size() + kTemporarySuffix) return false;
    if (name[0] != '.' || name.substr(1, fileName.size()) != fileName) return false;
    std::string_view suffix = name.substr(1 + fileName.size());
    if (suffix[0] != '.') return false;
    for (char c : suffix.substr(1)) {
        bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alphanumeric) return false;
    }
    return true;
}

std::size_t removeLeftoverTemporaryFiles(const fs::path& folder,
                                         const std::function<bool(std::string_view fileName)>& owned) {
    std::size_t removed = 0;
    std::error_code error;
    std::vector<fs::path> leftovers;
    // The error_code form yields an empty loop when the folder cannot be listed, so the function
    // returns 0.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        // The shortest candidate has 9 characters, which leaves a fileName of at least one
        // character.
        if (name.size() < 1 + kTemporarySuffix + 1 || name[0] != '.') continue;
        // Strips the leading dot and the seven-character suffix; isTemporaryNameOf then checks the
        // whole pattern.
        std::string fileName = name.substr(1, name.size() - 1 - kTemporarySuffix);
        std::error_code kindError;
        if (isTemporaryNameOf(name, fileName) && owned(fileName) && entry.is_regular_file(kindError))
            leftovers.push_back(entry.path());
    }
    // Removal happens after the listing ends, so the directory iteration is not disturbed by its
    // own deletions.
    for (const auto& path : leftovers) {
        std::error_code removeError;
        if (fs::remove(path, removeError)) ++removed;
    }
    return removed;
}

std::optional<FolderLock> FolderLock::take(const fs::path& folder, std::string* problem) {
    const fs::path file = folder / kFileName;
    const auto fail = [&](std::string why) {
        if (problem) *problem = std::move(why);
        return std::nullopt;
    };
    // Opened without truncating: the holder's process id stays readable for the refused.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot open " + file.string() + ": " + std::strerror(errno));
    // flock, not a record lock: a record lock would go the moment any other descriptor of this file in the
    // process were closed, and it is not held by a descriptor a child inherits by mistake (O_CLOEXEC).
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        const int lockError = errno;
        std::string holder;
        // EWOULDBLOCK means another descriptor holds the lock. The holder's process id is read
        // from the start of the file, at most 31 bytes, into a buffer already zeroed.
        if (lockError == EWOULDBLOCK) {
            char text[32] = {};
            const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
            // Text that does not start with a number gives 0, and the message then says "another
            // process".
            long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
            holder = pid > 0 ? "process " + std::to_string(pid) : "another process";
        }
        ::close(fd);
        if (lockError != EWOULDBLOCK) return fail("cannot lock " + file.string() + ": " + std::strerror(lockError));
        return fail(folder.string() + " is in use by " + holder);
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Should this fail, the lock still holds; whoever is refused is only told less about the holder.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    // The descriptor now belongs to the FolderLock; closing it lets the lock go.
    return FolderLock(fd);
}

// The source is left at -1, so only one object closes the descriptor.
FolderLock::FolderLock(FolderLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    // A move into itself must not close the descriptor it is about to keep.
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
}

} // namespace foundation
