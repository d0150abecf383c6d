#pragma once

#include <memory>
#include <mutex>

namespace foundation {

// Where the run loop takes its time from. Two scales: a monotonic one for timers, delays, time-outs and
// animations, and the wall clock ("now", seconds since 1970) that screens read for today's date.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual double wallNow() const = 0;
    virtual bool isManual() const { return false; }
};

class RealClock : public Clock {
public:
    double now() const override;
    double wallNow() const override;
};

// The clock of tests and scripts: time moves only when the run loop is advanced; the wall clock can be set.
class ManualClock : public Clock {
public:
    // 2016-04-05 00:00:00 UTC unless told otherwise.
    explicit ManualClock(double wallStart = 1459814400.0);
    double now() const override;
    double wallNow() const override;
    bool isManual() const override { return true; }
    void setWall(double secondsSince1970);
    // Moves the monotonic time (and the wall clock with it); only the run loop calls this.
    void moveTo(double monotonic);

private:
    mutable std::mutex m_mutex;
    double m_now = 0;
    double m_wallAtZero;
};

} // namespace foundation
