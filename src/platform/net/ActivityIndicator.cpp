/*
 * Keeps the shared visibility flag and a bounded record of every value set, all under one mutex.
 * setVisible records each call and notifies observers only when the value actually changes.
 * Observers are copied out under the lock and called after it is released. An observer may
 * therefore read the indicator, or add and remove observers, without blocking on the mutex.
 */
#include "net/ActivityIndicator.h"

namespace net {

ActivityIndicator& ActivityIndicator::shared() {
    // Never destroyed: screens released while the process exits still switch it off.
    static ActivityIndicator* indicator = new ActivityIndicator;
    return *indicator;
}

bool ActivityIndicator::isVisible() const {
    std::lock_guard lock(m_mutex);
    return m_visible;
}

void ActivityIndicator::setVisible(bool visible) {
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_mutex);
        m_history.push_back(visible);
        // The deque drops its oldest entry once past kHistoryLimit, so it holds at most 256
        // values.
        if (m_history.size() > kHistoryLimit) m_history.pop_front();
        // A repeat is still recorded above, but no observer hears of it.
        if (m_visible == visible) {
            return;
        }
        m_visible = visible;
        for (const auto& [id, observer] : m_observers) {
            observers.push_back(observer);
        }
    }
    for (const auto& observer : observers) {
        observer(visible);
    }
}

std::vector<bool> ActivityIndicator::history() const {
    std::lock_guard lock(m_mutex);
    return {m_history.begin(), m_history.end()};
}

ActivityIndicator::ObserverId ActivityIndicator::addObserver(Observer observer) {
    std::lock_guard lock(m_mutex);
    const ObserverId id = m_nextId++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void ActivityIndicator::removeObserver(ObserverId id) {
    std::lock_guard lock(m_mutex);
    m_observers.erase(id);
}

void ActivityIndicator::reset() {
    std::lock_guard lock(m_mutex);
    m_visible = false;
    m_history.clear();
    m_observers.clear();
}

} // namespace net
