#include "foundation/NotificationCenter.h"

#include <algorithm>

namespace foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: screens that die at exit still switch it off, post to it or read it.
    static NotificationCenter& center = *new NotificationCenter;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(std::weak_ptr<void> owner, std::string name,
                                                               Handler handler, const void* object) {
    std::lock_guard lock(m_mutex);
    ObserverId id = m_nextId++;
    m_entries.push_back(
        Entry{id, std::move(owner), std::move(name), std::make_shared<Handler>(std::move(handler)), object});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) { return e.id == id; });
}

void NotificationCenter::removeObservers(const std::shared_ptr<void>& owner) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) {
        return !e.owner.owner_before(owner) && !owner.owner_before(e.owner);
    });
}

bool NotificationCenter::isRegistered(ObserverId id) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.id == id; });
}

void NotificationCenter::post(const std::string& name, const void* object, nlohmann::json userInfo) {
    std::vector<Entry> targets;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [](const Entry& e) { return e.owner.expired(); });
        for (const Entry& e : m_entries) {
            if (e.name == name && (e.object == nullptr || e.object == object)) targets.push_back(e);
        }
    }
    const Notification notification{name, object, std::move(userInfo)};
    for (const Entry& e : targets) {
        // Hold the owner for the length of the call so it cannot die under its own handler.
        std::shared_ptr<void> owner = e.owner.lock();
        if (!owner || !isRegistered(e.id)) continue;
        (*e.handler)(notification);
    }
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        return e.name == name && !e.owner.expired();
    }));
}

void NotificationCenter::removeAll() {
    std::vector<Entry> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_entries);
    }
    // Handlers are destroyed outside the lock: their captures may own things that post on destruction.
}

} // namespace foundation
