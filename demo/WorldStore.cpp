#include "demo/WorldStore.h"

#include "foundation/Digest.h"
#include "foundation/Files.h"
#include "foundation/Values.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <filesystem>
#include <vector>

namespace demo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJournalMagic = "qirv world journal 1 ";

std::string digestOf(std::string_view bytes) {
    return foundation::hex(foundation::sha1(bytes));
}

std::string journalHeader(const std::string& worldDigest) {
    return std::string(kJournalMagic) + worldDigest + "\n";
}

// An entry's checksum: the first eight bytes of its digest.
std::string checksumOf(std::string_view payload) {
    return digestOf(payload).substr(0, 16);
}

// What a journal holds for the world.json with digest `worldDigest`.
struct JournalRead {
    bool belongs = false;
    std::vector<Json> edits;
    std::size_t soundBytes = 0; // up to the end of the last whole entry
};

JournalRead readJournal(std::string_view bytes, const std::string& worldDigest) {
    JournalRead read;
    const std::string header = journalHeader(worldDigest);
    if (bytes.substr(0, header.size()) != header) return read;
    read.belongs = true;
    std::size_t at = header.size();
    read.soundBytes = at;
    // An entry that is not whole (a write cut short) ends what is read: nothing after it was ever answered.
    while (at < bytes.size()) {
        const std::size_t lineEnd = bytes.find('\n', at);
        if (lineEnd == std::string_view::npos || lineEnd - at > 64) break;
        const std::string_view line = bytes.substr(at, lineEnd - at);
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) break;
        std::size_t length = 0;
        const auto [end, problem] = std::from_chars(line.data(), line.data() + space, length);
        if (problem != std::errc() || end != line.data() + space) break;
        const std::size_t payloadAt = lineEnd + 1;
        if (length > bytes.size() - payloadAt || bytes.size() - payloadAt - length < 1 ||
            bytes[payloadAt + length] != '\n')
            break;
        const std::string_view payload = bytes.substr(payloadAt, length);
        if (line.substr(space + 1) != checksumOf(payload)) break;
        std::optional<Json> edit = foundation::parseJson(payload);
        if (!edit || !edit->is_object()) break;
        read.edits.push_back(std::move(*edit));
        at = payloadAt + length + 1;
        read.soundBytes = at;
    }
    return read;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool present(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

} // namespace

WorldStore::WorldStore(std::string stateDir, Notice notice)
    : m_stateDir(std::move(stateDir)), m_notice(std::move(notice)) {}

WorldStore::~WorldStore() {
    if (m_world) {
        std::lock_guard lock(m_world->mutex());
        m_world->setChangeObserver({});
        m_world->setKeptWaiter({});
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // The thread folds what is left into world.json before it ends.
    if (m_thread.joinable()) m_thread.join();
    if (m_journalFd >= 0) ::close(m_journalFd);
}

std::string WorldStore::path() const {
    return (fs::path(m_stateDir) / kFileName).string();
}

std::string WorldStore::journalPath() const {
    return (fs::path(m_stateDir) / kJournalFileName).string();
}

bool WorldStore::load(World& world) {
    const fs::path file = path();
    const fs::path journal = journalPath();
    // A write cut short by a kill leaves its temporary file behind.
    foundation::removeLeftoverTemporaryFiles(
        m_stateDir, [](std::string_view name) { return name == kFileName || name == kJournalFileName; });
    if (!present(file)) {
        // A journal without its world.json (removed to start afresh) belongs to no world.
        if (present(journal)) foundation::removeFile(journal);
        return true;
    }

    const foundation::BoundedRead text = foundation::readFileWithin(file, kMaxFileBytes);
    if (text.outcome != foundation::BoundedRead::Outcome::Read) {
        setAside(text.outcome == foundation::BoundedRead::Outcome::TooLarge
                     ? "larger than " + std::to_string(kMaxFileBytes >> 20) + " MB"
                     : "cannot be read",
                 false);
        return false;
    }
    const std::string digest = digestOf(text.bytes);
    JournalRead changes;
    bool tornEndStays = false;
    if (present(journal)) {
        // The journal grows to about world.json's size before it is folded; one much larger is no journal of ours.
        const foundation::BoundedRead held = foundation::readFileWithin(journal, 2 * kMaxFileBytes + kMinFoldBytes);
        if (held.outcome == foundation::BoundedRead::Outcome::Read) changes = readJournal(held.bytes, digest);
        if (!changes.belongs) foundation::removeFile(journal);
        // A torn end is cut off, so that the next entries follow the last whole one; a journal whose torn end
        // stays takes no more entries (the next change folds).
        else if (changes.soundBytes < held.bytes.size())
            tornEndStays = ::truncate(journal.c_str(), static_cast<off_t>(changes.soundBytes)) != 0;
    }

    std::string problem;
    // Read as every stored document is: nothing nested deeper than the common limit gets a value, since every
    // walk over one (the copies of the restore, the writes) recurses as deep as it nests.
    std::optional<Json> kept = foundation::parseJson(text.bytes);
    if (!kept) {
        problem = "not JSON, or nested deeper than " + std::to_string(foundation::kMaxNestingDepth) + " levels";
    } else {
        try {
            for (const Json& edit : changes.edits) {
                if (!World::applyEdit(*kept, edit, &problem)) break;
            }
            std::lock_guard lock(world.mutex());
            if (problem.empty() && world.restore(*kept, &problem)) {
                m_worldDigest = digest;
                m_worldBytes = text.bytes.size();
                m_journalSound = changes.belongs && !tornEndStays;
                m_journalBytes = changes.soundBytes;
                m_journalEntries = changes.edits.size();
                return true;
            }
        } catch (const std::exception& e) {
            problem = e.what();
        }
    }
    setAside(problem, changes.belongs);
    return false;
}

void WorldStore::setAside(const std::string& problem, bool withJournal) {
    const fs::path file = path();
    const fs::path aside = fs::path(m_stateDir) / kDamagedFileName;
    std::error_code error;
    fs::rename(file, aside, error);
    std::string journalNote;
    if (withJournal) {
        std::error_code ignored;
        fs::rename(journalPath(), fs::path(m_stateDir) / kDamagedJournalFileName, ignored);
        journalNote = " (its journal beside it as " + (fs::path(m_stateDir) / kDamagedJournalFileName).string() + ")";
    } else if (present(journalPath())) {
        foundation::removeFile(journalPath());
    }
    m_notice("the demo world kept in " + file.string() + " cannot be used (" + problem + "); " +
             (error ? "it could not be set aside (" + error.message() + ")"
                    : "it is set aside as " + aside.string() + journalNote) +
             " and the sample world starts");
}

void WorldStore::watch(std::shared_ptr<World> world) {
    if (m_world) return;
    m_world = std::move(world);
    {
        std::lock_guard lock(m_world->mutex());
        m_world->setChangeObserver([this](std::uint64_t change, const Json& edit) { record(change, edit); });
        m_world->setKeptWaiter([this](std::uint64_t change) { waitKept(change); });
    }
    // Changes put back from the journal go into world.json soon, beside the requests.
    if (m_journalEntries > 0) m_foldsWanted = 1;
    m_thread = std::thread([this] { run(); });
}

void WorldStore::record(std::uint64_t change, const Json& edit) {
    // Text that came in with broken UTF-8 is kept with replacement characters, as the replies send it.
    const std::string payload = edit.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string entry = std::to_string(payload.size()) + ' ' + checksumOf(payload) + '\n';
    entry += payload;
    entry += '\n';
    {
        std::lock_guard lock(m_mutex);
        m_queue += entry;
        ++m_queuedEntries;
        m_queuedUpTo = change;
    }
    m_wake.notify_one();
}

void WorldStore::waitKept(std::uint64_t change) {
    std::unique_lock lock(m_mutex);
    // The first to wait writes and syncs everything queued; whoever comes while it syncs waits for it and, if
    // that did not cover their change, writes the next batch: the changes that came meanwhile share one sync.
    while (m_keptUpTo < change && !m_ended) {
        if (m_busy) {
            m_settled.wait(lock);
            continue;
        }
        if (m_queue.empty()) break;
        m_busy = true;
        const std::string entries = std::exchange(m_queue, std::string());
        const std::uint64_t count = std::exchange(m_queuedEntries, 0);
        const std::uint64_t upTo = m_queuedUpTo;
        lock.unlock();
        const bool written = append(entries, count);
        // A journal as large as the world costs a start as much as the world: it is folded in beside the requests.
        const bool foldDue = written && m_journalBytes > std::max(kMinFoldBytes, m_worldBytes);
        settle(upTo, written);
        lock.lock();
        m_busy = false;
        if (foldDue) {
            ++m_foldsWanted;
            m_wake.notify_one();
        }
        m_settled.notify_all();
    }
}

bool WorldStore::flush() {
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable()) return true;
    const std::uint64_t ticket = ++m_foldsWanted;
    m_wake.notify_one();
    m_settled.wait(lock, [&] { return m_foldsDone >= ticket || m_ended; });
    return !m_failed;
}

void WorldStore::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_foldsDone < m_foldsWanted; });
        m_settled.wait(lock, [&] { return !m_busy; });
        m_busy = true;
        const bool ending = m_stopping && m_foldsDone >= m_foldsWanted;
        const std::uint64_t wanted = m_foldsWanted;
        const bool behind = m_journalEntries > 0 || m_failed || !m_queue.empty();
        lock.unlock();
        if (behind) fold();
        lock.lock();
        m_busy = false;
        m_foldsDone = std::max(m_foldsDone, wanted);
        m_ended = ending;
        m_settled.notify_all();
        if (ending) return;
    }
}

bool WorldStore::append(const std::string& entries, std::uint64_t count) {
    // No world.json to append to yet, or a journal that did not take the last batch whole: the world is
    // written whole, and the batch with it.
    if (!m_worldDigest || (!m_journalSound && (m_journalEntries > 0 || !startJournal()))) return fold();
    if (m_journalFd < 0) m_journalFd = ::open(journalPath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (m_journalFd >= 0 && writeAll(m_journalFd, entries) && ::fdatasync(m_journalFd) == 0) {
        m_journalBytes += entries.size();
        m_journalEntries += count;
        return true;
    }
    // Part of the batch may be in the file: nothing more may follow it there.
    m_journalSound = false;
    if (m_journalFd >= 0) ::close(m_journalFd);
    m_journalFd = -1;
    return fold();
}

bool WorldStore::fold() {
    Json kept;
    std::uint64_t upTo = 0;
    {
        // Every change queued so far is in the world as it is read here: the queue's entries are written with it.
        std::lock_guard worldLock(m_world->mutex());
        kept = m_world->keptState();
        std::lock_guard lock(m_mutex);
        upTo = m_queuedUpTo;
        m_queue.clear();
        m_queuedEntries = 0;
    }
    const std::string text = kept.dump(-1, ' ', false, Json::error_handler_t::replace);
    ::mkdir(m_stateDir.c_str(), 0700);
    // world.json first, synced with its folder: until the journal is renewed after it, the journal names the
    // world.json before and is ignored beside this one.
    bool written = foundation::writeFileAtomically(path(), text, 0600);
    if (written) {
        m_worldDigest = digestOf(text);
        m_worldBytes = text.size();
        m_journalEntries = 0;
        written = startJournal();
    }
    settle(upTo, written);
    return written;
}

bool WorldStore::startJournal() {
    if (m_journalFd >= 0) ::close(m_journalFd);
    m_journalFd = -1;
    const std::string header = journalHeader(*m_worldDigest);
    m_journalSound = foundation::writeFileAtomically(journalPath(), header, 0600);
    m_journalBytes = header.size();
    return m_journalSound;
}

void WorldStore::settle(std::uint64_t upTo, bool written) {
    bool failedNow = false;
    {
        std::lock_guard lock(m_mutex);
        m_keptUpTo = std::max(m_keptUpTo, upTo);
        failedNow = !written && !m_failed;
        m_failed = !written;
    }
    m_settled.notify_all();
    // One notice for a run of failed writes, not one a change.
    if (failedNow)
        m_notice("cannot write the demo world to " + path() +
                 "; changes live only in memory until a write succeeds");
}

} // namespace demo
