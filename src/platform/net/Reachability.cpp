/*
 * Keeps the shared monitor's state under one mutex: the device's network, the reported status and
 * whether the first report has happened. startMonitoring posts the first report to the main run
 * loop unless it is withheld. report copies the network into the status and, when that changes it,
 * queues the handler on the main queue. Before the first report, setNetwork only tells Transport;
 * after it, each setNetwork reports at once.
 */
#include "net/Reachability.h"

#include "foundation/RunLoop.h"
#include "net/Transport.h"

namespace net {

const char* toString(ReachabilityStatus status) {
    switch (status) {
    case ReachabilityStatus::Unknown:
        return "unknown";
    case ReachabilityStatus::NotReachable:
        return "not reachable";
    case ReachabilityStatus::ViaMobile:
        return "mobile";
    case ReachabilityStatus::ViaWiFi:
        return "Wi-Fi";
    }
    return "unknown";
}

Reachability& Reachability::shared() {
    // Never destroyed: screens that die at exit still switch it off, post to it or read it.
    static Reachability& monitor = *new Reachability;
    return monitor;
}

void Reachability::startMonitoring() {
    unsigned generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_monitoring) {
            return;
        }
        m_monitoring = true;
        // Monitoring is marked on but nothing is posted; deliverFirstReport sends the report
        // later.
        if (m_withhold) {
            return;
        }
        // The generation captured here lets the posted report see a reset that happened between
        // posting and running.
        generation = m_generation;
    }
    foundation::RunLoop::main().post([this, generation] {
        {
            std::lock_guard lock(m_mutex);
            // Skipped after a reset, after deliverFirstReport already reported, or when monitoring
            // was stopped.
            if (generation != m_generation || m_reported || !m_monitoring) {
                return;
            }
        }
        report();
    });
}

bool Reachability::isMonitoring() const {
    std::lock_guard lock(m_mutex);
    return m_monitoring;
}

ReachabilityStatus Reachability::status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

bool Reachability::isReachable() const {
    const ReachabilityStatus current = status();
    return current == ReachabilityStatus::ViaMobile || current == ReachabilityStatus::ViaWiFi;
}

void Reachability::setNetwork(ReachabilityStatus network) {
    bool reportNow = false;
    bool reachable = false;
    {
        std::lock_guard lock(m_mutex);
        // Unknown is the monitor's own state, never a network.
        m_network = network == ReachabilityStatus::Unknown ? ReachabilityStatus::NotReachable : network;
        reachable = m_network != ReachabilityStatus::NotReachable;
        reportNow = m_reported;
    }
    // The requests hold to the device's network whether or not the monitor has reported yet.
    Transport::networkChanged(reachable);
    if (reportNow) {
        report();
    }
}

ReachabilityStatus Reachability::network() const {
    std::lock_guard lock(m_mutex);
    return m_network;
}

void Reachability::setWithholdFirstReport(bool withhold) {
    std::lock_guard lock(m_mutex);
    m_withhold = withhold;
}

void Reachability::deliverFirstReport() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_monitoring || m_reported) {
            return;
        }
    }
    report();
}

void Reachability::setChangeHandler(ChangeHandler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void Reachability::reset() {
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_monitoring = false;
        m_reported = false;
        m_withhold = false;
        m_status = ReachabilityStatus::Unknown;
        m_network = ReachabilityStatus::ViaWiFi;
        m_handler = nullptr;
    }
    // Matches the Wi-Fi default above, so requests may go out again.
    Transport::networkChanged(true);
}

void Reachability::report() {
    ChangeHandler handler;
    ReachabilityStatus status;
    {
        std::lock_guard lock(m_mutex);
        // Set even when the status does not change, so every later setNetwork reports at once.
        // Example: Unknown with network ViaWiFi → status ViaWiFi and the handler hears it; setting
        // ViaWiFi again changes nothing and calls nothing.
        m_reported = true;
        if (m_status == m_network) {
            return;
        }
        m_status = m_network;
        status = m_status;
        handler = m_handler;
    }
    if (handler) {
        // The handler and status are copies taken under the lock, so a later change never alters
        // what this call delivers.
        foundation::MainQueue::async([handler, status] { handler(status); });
    }
}

} // namespace net
