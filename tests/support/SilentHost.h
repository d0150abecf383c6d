#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace support {

// A host on 127.0.0.1 that accepts every connection and never answers: the picture server that has gone
// quiet. It counts the connections it accepts and those the client closes again; close() (or the end of the
// host) drops the rest, which ends the transfers waiting on them.
class SilentHost {
public:
    SilentHost();
    ~SilentHost();
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    std::string url(const std::string& path) const;
    // Connections accepted so far.
    std::size_t accepted() const;
    // Waits (real time, at most limitSeconds) until at least count connections were accepted.
    bool waitForAccepted(std::size_t count, double limitSeconds = 30.0) const;
    // Connections the client closed (a transfer called off), and the wait for them.
    std::size_t closedByClient() const;
    bool waitForClosedByClient(std::size_t count, double limitSeconds = 30.0) const;
    // Stops listening and closes every connection it holds.
    void close();

private:
    void acceptLoop();

    int m_listener = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<int> m_connections;
    std::size_t m_accepted = 0;
    std::size_t m_closedByClient = 0;
    bool m_closed = false;
    std::thread m_thread;
};

} // namespace support
