#pragma once

#include "demo/World.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace demo {

// Keeps what people changed in a world (World::keptState) in the state folder as "world.json" (mode 0600,
// replaced as a whole through a temporary file), so that the next start has it again. The file is read once,
// into the world made at the start; after that a thread of its own writes it after changes, so no request waits
// for the disk. A write follows the last by kWriteInterval at the least: changes that come closer together go to
// disk together, so a burst of changes to a large world costs a few writes, not one a change. flush(), and so
// stopping the servers, writes at once and returns once every change made before it is on disk.
class WorldStore {
public:
    static constexpr const char* kFileName = "world.json";
    // Where a kept world that cannot be used is set aside.
    static constexpr const char* kDamagedFileName = "world.json.damaged";
    using Notice = std::function<void(const std::string&)>;
    static constexpr std::chrono::milliseconds kWriteInterval{200};

    WorldStore(std::string stateDir, Notice notice);
    // Writes what is not written yet, then ends its thread.
    ~WorldStore();
    WorldStore(const WorldStore&) = delete;
    WorldStore& operator=(const WorldStore&) = delete;

    // Puts the kept changes into `world`, made just now. A kept file that cannot be used is set aside, with a
    // notice saying so, and false comes back: `world` is then to be made anew from the sample.
    bool load(World& world);
    // Writes `world` after every change it reports from now on.
    void watch(std::shared_ptr<World> world);
    // Returns once every change reported before it has been written; false when the last write failed.
    bool flush();
    std::string path() const;

private:
    void changed();
    void run();
    bool write();

    std::string m_stateDir;
    Notice m_notice;
    std::shared_ptr<World> m_world;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::uint64_t m_changes = 0;      // changes reported
    std::uint64_t m_writtenUpTo = 0;  // changes the last finished write held
    std::uint64_t m_flushWanted = 0;  // changes a flush() waits for
    bool m_failed = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace demo
