#include "foundation/UserDefaults.h"

#include "foundation/Files.h"
#include "foundation/PropertyList.h"

using nlohmann::json;

namespace foundation {

UserDefaults& UserDefaults::standard() {
    // Never destroyed: screens that die at exit still switch it off, post to it or read it.
    static UserDefaults& defaults = *new UserDefaults;
    defaults.followHome();
    return defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : m_file(std::move(file)) {
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void UserDefaults::followHome() {
    std::filesystem::path file = AppFolders::preferences() / (std::string(kStandardName) + ".plist");
    std::lock_guard lock(m_mutex);
    if (file == m_file) return;
    m_file = std::move(file);
    loadLocked();
}

void UserDefaults::loadLocked() {
    // A missing or damaged file starts empty; the next change writes a sound one.
    std::optional<json> stored = PropertyList::readDictionary(m_file);
    m_values = stored ? std::move(*stored) : json::object();
}

bool UserDefaults::saveLocked(const json& values) {
    std::optional<std::string> xml = PropertyList::toXml(values);
    return xml && writeFileAtomically(m_file, *xml, 0600);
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
    json changed = m_values;
    changed[std::string(key)] = value;
    if (!saveLocked(changed)) return false;
    m_values = std::move(changed);
    return true;
}

void UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) return;
    json changed = m_values;
    changed.erase(std::string(key));
    if (saveLocked(changed)) m_values = std::move(changed);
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
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void UserDefaults::reset() {
    std::lock_guard lock(m_mutex);
    m_values = json::object();
    removeFile(m_file);
}

} // namespace foundation
