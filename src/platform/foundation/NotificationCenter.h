#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace foundation {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the poster; only compared, never used
    nlohmann::json userInfo;
};

// Broadcasts by name. Delivery is synchronous on the posting thread, in order of registration. Observers are
// held weakly through their owner: once the owner is gone its observers are skipped and dropped, so a
// screen that never unregisters cannot be called after it died.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using ObserverId = std::uint64_t;

    static NotificationCenter& defaultCenter();

    // object nullptr: every poster; otherwise only notifications posted with that object.
    ObserverId addObserver(std::weak_ptr<void> owner, std::string name, Handler handler,
                           const void* object = nullptr);
    void removeObserver(ObserverId id);
    // Removes every observer whose owner is owner.
    void removeObservers(const std::shared_ptr<void>& owner);

    // Observers added while a post is delivered hear only later posts; observers removed during it are
    // not called any more.
    void post(const std::string& name, const void* object = nullptr, nlohmann::json userInfo = nullptr);

    // Live observers of name (owners alive).
    std::size_t observerCount(const std::string& name) const;
    // Tests start from an empty centre.
    void removeAll();

private:
    struct Entry {
        ObserverId id;
        std::weak_ptr<void> owner;
        std::string name;
        std::shared_ptr<Handler> handler;
        const void* object;
    };

    bool isRegistered(ObserverId id) const;

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    ObserverId m_nextId = 1;
};

} // namespace foundation
