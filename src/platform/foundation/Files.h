#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// The application's home folder and its standard folders. The home holds the user's secrets (the user
// defaults with the user key and password hash), so it is kept at mode 0700.
class AppFolders {
public:
    // Makes path the home: creates it (and Documents/, Library/Preferences/, Library/Caches/) and sets it to
    // mode 0700. False when the folders cannot be made.
    static bool setHome(const std::filesystem::path& path);
    // The home set last, or the default home (made on first use).
    static std::filesystem::path home();
    static std::filesystem::path documents();
    static std::filesystem::path preferences();
    static std::filesystem::path caches();
    // $XDG_DATA_HOME/qirv, else ~/.local/share/qirv (the home folder from $HOME, else the password
    // database), else a new private folder under the temporary directory.
    static std::filesystem::path defaultHome();
};

// Replaces the file at path as a whole: writes a temporary file in the same folder, flushes it to disk and
// renames it over path, so that a reader sees the old file or the new one, never half of one. The file
// gets the given mode. False (and path untouched) on any failure.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);
// The same inside the folder open as the descriptor folder (name is a plain name in it): what the folder's path
// names meanwhile does not matter.
bool writeFileAtomicallyIn(int folder, std::string_view name, std::string_view bytes, mode_t mode = 0644);
// The same file result as writeFileAtomically, but a file that already holds exactly these bytes (a regular
// file of this process's user, with this mode and no other name) is left untouched: no new inode, no new
// modification time, no rewrite. True when path holds the bytes afterwards.
bool writeFileIfChanged(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// Whether a read follows a symbolic link at the path itself. Where a link has no business being (a cache's
// entries) it is refused as not a regular file.
enum class Links { Follow, Refuse };

// A file read whole only when it is a regular file of at most limit bytes: the one way the application reads a
// file. The file is opened without waiting (a FIFO, a device or a socket in its place is refused, never waited
// on), checked on the descriptor opened (so a file replaced after a check is not read past the limit, and a
// larger one is not read at all), and never more than limit + 1 bytes are read whatever its size said (a file
// that grows while it is read, or a system file whose size says 0, is refused past the limit).
struct BoundedRead {
    enum class Outcome { Read, Unreadable, NotRegular, TooLarge };
    Outcome outcome = Outcome::Unreadable;
    // The file's size (read, or too large: at least the limit plus one).
    std::uintmax_t size = 0;
    std::uintmax_t limit = 0;
    // Why a file could not be opened or read (errno; ENOENT for a missing file).
    int error = 0;
    std::string bytes;

    // Why the file at path was not read, for a message: "FILE is not a regular file", "FILE is N bytes, over
    // the limit of L", "cannot read FILE: why".
    std::string problem(const std::filesystem::path& path) const;
};
BoundedRead readFileWithin(const std::filesystem::path& path, std::uintmax_t limit, Links links = Links::Follow);
// The same for name in the folder open as the descriptor folder.
BoundedRead readFileWithinIn(int folder, const std::string& name, std::uintmax_t limit, Links links = Links::Follow);
// A generous bound for the small files a person writes or the application makes of a few lines (settings,
// secrets, keys, the demo servers' ports).
inline constexpr std::uintmax_t kSmallFileLimit = std::uintmax_t{1} << 20;
// The whole file through readFileWithin without a bound on its size (tests look at what the application wrote
// with it); a file the application reads has a limit and goes through readFileWithin. Nothing when it is missing,
// unreadable or not a regular file.
std::optional<std::string> readFile(const std::filesystem::path& path);
bool fileExists(const std::filesystem::path& path);
// True when path is a regular file this process may read; nothing is read.
bool isReadableFile(const std::filesystem::path& path);

// What tells one version of a file from another without reading it: a replaced file (an atomic write
// renames a new file over the old one) has another inode, an edited one another size or modification time.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};
// Nothing when path is not a regular file.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);
// True when the file is gone afterwards (missing counts).
bool removeFile(const std::filesystem::path& path);

// True when name is the temporary name writeFileAtomically gives a new version of the file fileName while
// it writes it (".<fileName>.XXXXXX").
bool isTemporaryNameOf(std::string_view name, std::string_view fileName);
// A write cut short by a kill leaves its temporary file behind for good. Removes, in folder, the temporary
// files of the files whose names owned accepts; returns how many were removed. Other files are left alone.
std::size_t removeLeftoverTemporaryFiles(const std::filesystem::path& folder,
                                         const std::function<bool(std::string_view fileName)>& owned);

// One process at a time in a folder whose files it rewrites as a whole (a home, the demo world's folder): two
// would each write back their own version and undo the other's changes. The lock is the kernel's advisory lock
// on a file in the folder, so it goes with the process however it ends, a kill -9 included; the file also
// names the holder's process id, for the message of whoever is refused.
class FolderLock {
public:
    static constexpr const char* kFileName = "qirv.lock";

    // Takes the lock of folder (which must exist). Nothing, and why in *problem ("FOLDER is in use by process
    // N", or what failed), when another process holds it or the lock file cannot be had; the refused caller
    // writes nothing into the folder.
    static std::optional<FolderLock> take(const std::filesystem::path& folder, std::string* problem);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Lets the lock go; the file stays (removing it would let a third process lock a file nobody else sees).
    ~FolderLock();

private:
    explicit FolderLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

} // namespace foundation
