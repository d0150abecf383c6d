#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace net {

// The network activity indicator: one boolean, not a counter. The first "off" hides it even while other
// requests run. Set from any thread (request-helper callers switch it off on their completion's thread).
class ActivityIndicator {
public:
    using Observer = std::function<void(bool visible)>;
    using ObserverId = std::size_t;

    static ActivityIndicator& shared();

    bool isVisible() const;
    void setVisible(bool visible);

    // The values set, in order (repeats included), since the last reset: the latest kHistoryLimit of them,
    // so that a long run does not keep one entry per request.
    static constexpr std::size_t kHistoryLimit = 256;
    std::vector<bool> history() const;

    // Called on the setting thread whenever the value changes.
    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);

    // Hidden, empty history, no observers.
    void reset();

private:
    ActivityIndicator() = default;

    mutable std::mutex m_mutex;
    bool m_visible = false;
    std::deque<bool> m_history;
    std::map<ObserverId, Observer> m_observers;
    ObserverId m_nextId = 1;
};

} // namespace net
