#include "foundation/UserDefaults.h"

#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>

using nlohmann::json;

namespace foundation {

namespace {

// Every instance, so that a reader of a file first writes what another instance still holds for it, and the
// end of a turn or of the process writes them all.
std::mutex& registryMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::set<UserDefaults*>& registry() {
    static std::set<UserDefaults*>* instances = new std::set<UserDefaults*>;
    return *instances;
}

std::atomic<bool> g_writePosted{false};

// Clears the posted mark when the write task ends, or is dropped unrun (a test resetting the loop), so that
// the next change posts again.
struct PostedMark {
    ~PostedMark() { g_writePosted = false; }
};

void writeEverythingAtExit() { UserDefaults::synchronizeAll(); }

} // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults;
    defaults.followHome();
    return defaults;
}

UserDefaults::UserDefaults() {
    std::lock_guard lock(registryMutex());
    registry().insert(this);
}

UserDefaults::UserDefaults(std::filesystem::path file) : m_file(std::move(file)) {
    std::lock_guard lock(registryMutex());
    for (UserDefaults* other : registry()) {
        std::lock_guard otherLock(other->m_mutex);
        if (other->m_file == m_file) other->synchronizeLocked();
    }
    registry().insert(this);
    std::lock_guard own(m_mutex);
    loadLocked();
}

UserDefaults::~UserDefaults() {
    std::lock_guard lock(registryMutex());
    registry().erase(this);
    std::lock_guard own(m_mutex);
    synchronizeLocked();
}

void UserDefaults::followHome() {
    std::filesystem::path file = AppFolders::preferences() / (std::string(kStandardName) + ".plist");
    std::lock_guard lock(m_mutex);
    if (file == m_file) return;
    // The changes made under the old home go to the old home's file.
    synchronizeLocked();
    m_file = std::move(file);
    loadLocked();
}

void UserDefaults::loadLocked() {
    // A missing or damaged file starts empty; the next change writes a sound one. So does anything but a regular
    // file within its bound (never waited on nor read whole), with a line that says so.
    BoundedRead read = readFileWithin(m_file, PropertyList::kMaxFileBytes);
    if (read.outcome == BoundedRead::Outcome::NotRegular || read.outcome == BoundedRead::Outcome::TooLarge)
        Console::log(read.problem(m_file) + "; the user defaults start empty");
    std::optional<json> stored =
        read.outcome == BoundedRead::Outcome::Read ? PropertyList::dictionaryFromBytes(read.bytes) : std::nullopt;
    m_values = stored ? std::move(*stored) : json::object();
    m_unwritten = false;
}

bool UserDefaults::saveLocked(const json& values) {
    std::optional<std::string> xml = PropertyList::toXml(values);
    return xml && writeFileIfChanged(m_file, *xml, 0600);
}

bool UserDefaults::synchronizeLocked() {
    if (!m_unwritten) return true;
    if (!saveLocked(m_values)) {
        Console::log("the user defaults could not be written to " + m_file.string());
        return false;
    }
    m_unwritten = false;
    return true;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(m_mutex);
    return synchronizeLocked();
}

void UserDefaults::synchronizeAll() {
    std::lock_guard lock(registryMutex());
    for (UserDefaults* defaults : registry()) defaults->synchronize();
}

void UserDefaults::changedLocked() {
    m_unwritten = true;
    static const bool atExit = [] { return std::atexit(writeEverythingAtExit) == 0; }();
    (void)atExit;
    if (g_writePosted.exchange(true)) return;
    auto mark = std::make_shared<PostedMark>();
    RunLoop::main().post([mark] {
        g_writePosted = false;
        synchronizeAll();
    });
}

std::optional<json> UserDefaults::get(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    return *it;
}

bool UserDefaults::contains(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

bool UserDefaults::set(std::string_view key, const json& value) {
    if (!PropertyList::isPropertyListValue(value)) return false;
    std::lock_guard lock(m_mutex);
    m_values[std::string(key)] = value;
    changedLocked();
    return true;
}

void UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) return;
    m_values.erase(it);
    changedLocked();
}

bool UserDefaults::setData(std::string_view key, std::string_view bytes) {
    return set(key, json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}

std::optional<std::string> UserDefaults::data(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end() || !it->is_binary()) return std::nullopt;
    const auto& bytes = it->get_binary();
    return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

json UserDefaults::dictionary() const {
    std::lock_guard lock(m_mutex);
    return m_values;
}

std::filesystem::path UserDefaults::file() const {
    std::lock_guard lock(m_mutex);
    return m_file;
}

void UserDefaults::reloadFromDisk() {
    std::lock_guard lock(registryMutex());
    // Changes of this instance or another one for the file are written first, so nothing is lost.
    for (UserDefaults* other : registry()) {
        if (other == this) continue;
        std::lock_guard otherLock(other->m_mutex);
        if (other->m_file == m_file) other->synchronizeLocked();
    }
    std::lock_guard own(m_mutex);
    synchronizeLocked();
    loadLocked();
}

void UserDefaults::reset() {
    std::lock_guard lock(m_mutex);
    m_values = json::object();
    m_unwritten = false;
    removeFile(m_file);
}

} // namespace foundation
