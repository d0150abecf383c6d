#pragma once

#include "demo/World.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace demo {

// Keeps what people changed in a world (World::keptState) in the state folder, so that the next start has it
// again. "world.json" (mode 0600, replaced as a whole through a temporary file) holds the kept state as of its
// last write; every change since is appended to "world.journal" beside it and synced to the disk before the
// server answers it, so that whatever ends the process (a kill included) the change is there at the next start.
// Changes that arrive while a sync is under way go to disk together with the next one. A change costs an append
// of what it changed, never a write of the whole world: the journal is folded into world.json (and emptied) on
// a thread of its own once it is as large as world.json, and at every end (flush(), the destructor), so that
// after an end world.json alone holds the world.
//
// The journal names the world.json it belongs to (the digest of its bytes) in its first line; each entry is its
// length and checksum on a line, then the change. At the start the entries are put over world.json; a journal
// that belongs to no world.json beside it (world.json removed to start afresh, or set aside) is removed, and a
// last entry cut short by the end of the process (it was never answered) is dropped. A fold writes world.json
// (synced, the folder synced) before it renews the journal: a power loss leaves the old world.json with its
// journal, or the new one alone.
class WorldStore {
public:
    static constexpr const char* kFileName = "world.json";
    static constexpr const char* kJournalFileName = "world.journal";
    // Where a kept world that cannot be used is set aside (its journal beside it).
    static constexpr const char* kDamagedFileName = "world.json.damaged";
    static constexpr const char* kDamagedJournalFileName = "world.journal.damaged";
    // The largest world.json read back (far beyond what the servers' requests make of a world: uploaded pictures
    // are its bulk, each under a megabyte); its journal may grow to about as much again before it is folded.
    static constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{256} << 20;
    // The journal is folded into world.json once it is this large, or as large as world.json if that is more.
    static constexpr std::uintmax_t kMinFoldBytes = 256u << 10;
    using Notice = std::function<void(const std::string&)>;

    WorldStore(std::string stateDir, Notice notice);
    // Writes what is not in world.json yet into it, then ends its thread.
    ~WorldStore();
    WorldStore(const WorldStore&) = delete;
    WorldStore& operator=(const WorldStore&) = delete;

    // Puts the kept changes into `world`, made just now. A kept world that cannot be used is set aside, with a
    // notice saying so, and false comes back: `world` is then to be made anew from the sample.
    bool load(World& world);
    // Keeps every change `world` reports from now on; the servers' answers wait until it is on disk.
    void watch(std::shared_ptr<World> world);
    // Returns once world.json alone holds every change reported before it; false when that write failed.
    bool flush();
    std::string path() const;
    std::string journalPath() const;

private:
    // Called by the world, holding its mutex: the change goes into the queue of the next sync.
    void record(std::uint64_t change, const Json& edit);
    // Returns once the change numbered `change` is on disk (or could not be written): written by this caller,
    // with every change queued beside it, unless a write under way or the next one covers it.
    void waitKept(std::uint64_t change);
    // The thread: folds the journal into world.json when asked (flush(), a journal grown large, the end).
    void run();
    // By whoever holds m_busy: appends a batch of entries to the journal and syncs it; folds instead when there
    // is no sound journal to append to.
    bool append(const std::string& entries, std::uint64_t count);
    // By whoever holds m_busy: writes the world as it stands into world.json and starts an empty journal for it.
    bool fold();
    bool startJournal();
    // Every change up to `upTo` is on disk (or failed to get there): its answers may leave.
    void settle(std::uint64_t upTo, bool written);
    void setAside(const std::string& problem, bool withJournal);

    std::string m_stateDir;
    Notice m_notice;
    std::shared_ptr<World> m_world;

    std::mutex m_mutex;
    std::condition_variable m_wake;    // the thread: something to write
    std::condition_variable m_settled; // the waiters: something was written
    std::string m_queue;               // entries not written yet
    std::uint64_t m_queuedEntries = 0;
    std::uint64_t m_queuedUpTo = 0;  // the last change queued
    std::uint64_t m_keptUpTo = 0;    // the last change on disk
    std::uint64_t m_foldsWanted = 0; // folds asked for by flush() (or the start)
    std::uint64_t m_foldsDone = 0;
    bool m_failed = false;
    bool m_busy = false; // a batch or a fold is being written: the files below are its writer's
    bool m_stopping = false;
    bool m_ended = false;
    std::thread m_thread;

    // The files as they stand; once the servers run, only the holder of m_busy touches them.
    std::optional<std::string> m_worldDigest; // of world.json's bytes, when there is one
    std::uintmax_t m_worldBytes = 0;
    bool m_journalSound = false; // world.journal belongs to world.json and ends with a whole entry
    int m_journalFd = -1;
    std::uintmax_t m_journalBytes = 0;
    std::uint64_t m_journalEntries = 0; // entries not folded into world.json yet
};

} // namespace demo
