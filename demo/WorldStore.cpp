#include "demo/WorldStore.h"

#include "foundation/Files.h"
#include "foundation/Values.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>

namespace demo {

WorldStore::WorldStore(std::string stateDir, Notice notice)
    : m_stateDir(std::move(stateDir)), m_notice(std::move(notice)) {}

WorldStore::~WorldStore() {
    if (m_world) {
        std::lock_guard lock(m_world->mutex());
        m_world->setChangeObserver({});
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // The thread writes what is left before it ends.
    if (m_thread.joinable()) m_thread.join();
}

std::string WorldStore::path() const {
    return (std::filesystem::path(m_stateDir) / kFileName).string();
}

bool WorldStore::load(World& world) {
    const std::filesystem::path file = path();
    // A write cut short by a kill leaves its temporary file behind.
    foundation::removeLeftoverTemporaryFiles(m_stateDir, [](std::string_view name) { return name == kFileName; });
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, missing))) return true;

    std::string problem;
    if (std::optional<std::string> text = foundation::readFile(file)) {
        // Read as every stored document is: nothing nested deeper than the common limit gets a value, since every
        // walk over one (the copies of the restore, the writes) recurses as deep as it nests.
        const std::optional<Json> kept = foundation::parseJson(*text);
        if (!kept) {
            problem = "not JSON, or nested deeper than " + std::to_string(foundation::kMaxNestingDepth) + " levels";
        } else {
            try {
                std::lock_guard lock(world.mutex());
                if (world.restore(*kept, &problem)) return true;
            } catch (const std::exception& e) {
                problem = e.what();
            }
        }
    } else {
        problem = "cannot be read";
    }
    const std::filesystem::path aside = std::filesystem::path(m_stateDir) / kDamagedFileName;
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    m_notice("the demo world kept in " + file.string() + " cannot be used (" + problem + "); " +
             (error ? "it could not be set aside (" + error.message() + ")" : "it is set aside as " + aside.string()) +
             " and the sample world starts");
    return false;
}

void WorldStore::watch(std::shared_ptr<World> world) {
    if (m_world) return;
    m_world = std::move(world);
    {
        std::lock_guard lock(m_world->mutex());
        m_world->setChangeObserver([this] { changed(); });
    }
    m_thread = std::thread([this] { run(); });
}

void WorldStore::changed() {
    {
        std::lock_guard lock(m_mutex);
        ++m_changes;
    }
    m_wake.notify_one();
}

bool WorldStore::flush() {
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable()) return true;
    const std::uint64_t wanted = m_changes;
    m_flushWanted = std::max(m_flushWanted, wanted);
    m_wake.notify_one();
    m_written.wait(lock, [&] { return m_writtenUpTo >= wanted; });
    return !m_failed;
}

void WorldStore::run() {
    std::unique_lock lock(m_mutex);
    auto nextWrite = std::chrono::steady_clock::now();
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_changes > m_writtenUpTo; });
        if (m_changes == m_writtenUpTo) return;
        m_wake.wait_until(lock, nextWrite, [&] { return m_stopping || m_flushWanted > m_writtenUpTo; });
        // Every change counted so far is in the world the write reads.
        const std::uint64_t upTo = m_changes;
        const bool wasFailing = m_failed;
        lock.unlock();
        const bool written = write();
        // One notice for a run of failed writes, not one a change.
        if (!written && !wasFailing)
            m_notice("cannot write the demo world to " + path() + "; changes live only in memory until a write succeeds");
        lock.lock();
        nextWrite = std::chrono::steady_clock::now() + kWriteInterval;
        m_writtenUpTo = upTo;
        m_failed = !written;
        m_written.notify_all();
    }
}

bool WorldStore::write() {
    Json kept;
    {
        std::lock_guard lock(m_world->mutex());
        kept = m_world->keptState();
    }
    // Text that came in with broken UTF-8 is kept with replacement characters, as the replies send it.
    const std::string text = kept.dump(-1, ' ', false, Json::error_handler_t::replace);
    ::mkdir(m_stateDir.c_str(), 0700);
    return foundation::writeFileAtomically(path(), text, 0600);
}

} // namespace demo
