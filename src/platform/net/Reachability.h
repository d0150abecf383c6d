#pragma once

#include <functional>
#include <mutex>

namespace net {

enum class ReachabilityStatus {
    Unknown,       // no report yet since monitoring started
    NotReachable,
    ViaMobile,
    ViaWiFi,
};

const char* toString(ReachabilityStatus status);

// The shared network reachability monitor. Its status stays Unknown until the first report after
// startMonitoring(); that report is queued on the main thread and says what the device's network is (Wi-Fi
// unless told otherwise). Afterwards every change of the network is reported at once. Callable from any
// thread.
class Reachability {
public:
    using ChangeHandler = std::function<void(ReachabilityStatus)>;

    static Reachability& shared();

    void startMonitoring();
    bool isMonitoring() const;

    // The reported status.
    ReachabilityStatus status() const;
    // True only for the two reachable statuses; Unknown and NotReachable are false.
    bool isReachable() const;

    // The device's network (the shell's `network off` / `network on`, tests). Once the first report is in,
    // the status follows at once. Every request follows it at once, reported or not (see net::Transport).
    void setNetwork(ReachabilityStatus network);
    ReachabilityStatus network() const;

    // While withheld, starting the monitor queues no first report; deliverFirstReport() sends it later.
    void setWithholdFirstReport(bool withhold);
    void deliverFirstReport();

    // Runs on the main thread after every report that changes the status.
    void setChangeHandler(ChangeHandler handler);

    // Back to a fresh monitor: not monitoring, Unknown, network Wi-Fi, nothing withheld, no handler.
    void reset();

private:
    Reachability() = default;
    void report();

    mutable std::mutex m_mutex;
    bool m_monitoring = false;
    bool m_reported = false;
    bool m_withhold = false;
    // Counts resets, so that a first report queued before a reset never lands after it.
    unsigned m_generation = 0;
    ReachabilityStatus m_status = ReachabilityStatus::Unknown;
    ReachabilityStatus m_network = ReachabilityStatus::ViaWiFi;
    ChangeHandler m_handler;
};

} // namespace net
