#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kit {

// The image loader's pictures on disk: one file per address, in a folder of their own (the home's
// Library/Caches/images), within a budget. At most byteLimit bytes of files are kept and none unused for longer
// than maxAge; the least recently used go first. A read is a use (it sets the file's time to now), so the
// pictures of a page a person keeps reading stay, and the page shows them at a launch without a network.
//
// The folder is trimmed once when a process first uses it (picture work on the background pool, so neither the
// launch nor the picture that asked waits for it) and whenever a write takes it past its budget. The pool's
// workers may call it at once: files are written atomically outside the lock, and one lock keeps the account of
// what the folder holds, each file with its size and time of last use, from which a trim knows what to drop
// without reading the folder again. Only one process uses a home at a time, so the account stays true.
//
// The cache never reaches past its folder: the folder is opened once, as a folder of its own (a link in its place,
// or a file, and the cache is not used for the process: pictures are then downloaded each time, and a line says
// so), and every file is named relative to it. Only names the cache makes are read, counted or removed (a
// picture's name, and the temporary name of a write of one): a foreign file, a sub-folder, a link or a dotfile of
// someone else's stays as it is, and a link is never followed.
class ImageDiskCache : public std::enable_shared_from_this<ImageDiskCache> {
public:
    // An image loader's usual bounds: a hundred megabytes and a week.
    static constexpr std::uint64_t kDefaultByteLimit = std::uint64_t{100} << 20;
    static constexpr std::chrono::seconds kDefaultMaxAge{7 * 24 * 60 * 60};
    // The most of a kept file read back: no download is larger (a body past 32 MB ends the transfer).
    static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{32} << 20;

    explicit ImageDiskCache(std::filesystem::path folder, std::uint64_t byteLimit = kDefaultByteLimit,
                            std::chrono::seconds maxAge = kDefaultMaxAge);
    ~ImageDiskCache();
    ImageDiskCache(const ImageDiskCache&) = delete;
    ImageDiskCache& operator=(const ImageDiskCache&) = delete;

    // The cache of the current home's folder; a new one (whose trim starts at once) the first time in a process
    // and whenever the home, or the folder in it, has changed since the last call.
    static std::shared_ptr<ImageDiskCache> shared();
    // Tests: the next shared() starts afresh, as the next launch of the process would.
    static void forgetShared();
    // The current home's folder of pictures, and the file there that keeps the picture of an address.
    static std::filesystem::path homeFolder();
    static std::filesystem::path fileFor(const std::string& url);
    // The name of the file that keeps the picture of an address (32 hexadecimal digits).
    static std::string nameFor(const std::string& url);

    const std::filesystem::path& folder() const { return m_folder; }
    // False when the folder is no folder of its own (a link, a file): nothing is kept or read on disk.
    bool usable() const { return m_folderFd >= 0; }
    // Whether the folder's path still names what the cache opened (shared() makes a new cache when the folder was
    // removed, made again or put right since).
    bool holdsItsFolder() const;
    std::uint64_t byteLimit() const { return m_byteLimit; }

    // The bytes kept as file (a file of this folder, as fileFor names it), or nothing when it is not kept.
    std::optional<std::string> read(const std::filesystem::path& file);
    // Keeps bytes as file, then drops what the folder holds past its budget. False when they are not kept: a
    // failed write, or more bytes than the whole budget (then no older version of the file stays either).
    bool write(const std::filesystem::path& file, std::string_view bytes);
    // Reads the folder afresh and drops what is past the budget: files unused for longer than the age bound,
    // then the least recently used until the rest fits the byte bound; and the temporary files of writes that a
    // kill cut short. Only the cache's own names are looked at.
    void trim();
    // trim() as picture work on the background pool.
    void trimInBackground();
    // Removes every picture of the folder (the cache's own names only).
    void clear();

    // What the account holds: the bytes of the files kept, and their names, least recently used first (tests).
    std::uint64_t byteCount() const;
    std::vector<std::string> namesByUse() const;

private:
    struct Entry {
        std::uint64_t bytes = 0;
        std::int64_t used = 0; // nanoseconds since 1970
    };

    bool owns(const std::filesystem::path& file) const;
    // Calls visit(name, its status) for each regular file of the folder under a name the cache makes.
    template <typename Visit>
    void forEachOwnName(const Visit& visit) const;
    void countFolderLocked();
    // Sets the file's time to now and enters it in the account; a file gone meanwhile leaves the account.
    void useLocked(const std::string& name);
    void forgetLocked(const std::string& name);
    void dropPastBudgetLocked(std::int64_t now);

    const std::filesystem::path m_folder;
    // The folder itself, opened once without following a link; -1 when it is not usable.
    int m_folderFd = -1;
    const std::uint64_t m_byteLimit;
    const std::int64_t m_maxAgeNanoseconds;
    // Temporary files older than this are no write of this process.
    const std::int64_t m_created;

    mutable std::mutex m_mutex;
    // Whether the account below holds what the folder holds (it is read at the first trim or write).
    bool m_counted = false;
    std::unordered_map<std::string, Entry> m_entries;
    std::set<std::pair<std::int64_t, std::string>> m_byUse;
    std::uint64_t m_bytes = 0;
};

} // namespace kit
