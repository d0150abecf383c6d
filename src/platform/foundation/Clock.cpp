/*
 * Supplies time in seconds as doubles. RealClock reads the steady clock for monotonic time and the
 * system clock for wall time; ManualClock guards both with a mutex and derives wall time as an
 * offset plus its monotonic value.
 */
#include "foundation/Clock.h"

#include <chrono>

namespace foundation {

double RealClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double RealClock::wallNow() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(double wallStart) : m_wallAtZero(wallStart) {}

double ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

double ManualClock::wallNow() const {
    std::lock_guard lock(m_mutex);
    return m_wallAtZero + m_now;
}

void ManualClock::setWall(double secondsSince1970) {
    std::lock_guard lock(m_mutex);
    // m_now is kept and the offset shifted, so wallNow returns the value given and moves forward
    // with it.
    m_wallAtZero = secondsSince1970 - m_now;
}

void ManualClock::moveTo(double monotonic) {
    std::lock_guard lock(m_mutex);
    // A move backward, or to the same time, is ignored.
    if (monotonic > m_now) m_now = monotonic;
}

} // namespace foundation
