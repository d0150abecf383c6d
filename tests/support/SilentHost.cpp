/*
 * Serves a loopback port that accepts connections and never replies. The constructor binds and
 * listens, then starts a thread running acceptLoop. That loop polls the listener and each accepted
 * connection, drops what clients send, and counts accepts and client closes under m_mutex,
 * notifying m_changed so the waits wake. close() only sets the mark and closes connections; the
 * loop thread then closes the listener and ends, and the destructor joins it.
 */
#include "support/SilentHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace support {

SilentHost::SilentHost() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then
    // reads back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 128) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the silent host could not listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { acceptLoop(); });
}

SilentHost::~SilentHost() {
    close();
    m_thread.join();
}

std::string SilentHost::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

std::size_t SilentHost::accepted() const {
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

bool SilentHost::waitForAccepted(std::size_t count, double limitSeconds) const {
    std::unique_lock lock(m_mutex);
    // Returns false when limitSeconds pass first; a count already reached returns at once.
    return m_changed.wait_for(lock, std::chrono::duration<double>(limitSeconds), [&] { return m_accepted >= count; });
}

std::size_t SilentHost::closedByClient() const {
    std::lock_guard lock(m_mutex);
    return m_closedByClient;
}

bool SilentHost::waitForClosedByClient(std::size_t count, double limitSeconds) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                              [&] { return m_closedByClient >= count; });
}

void SilentHost::close() {
    std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_closed = true;
    // The accept loop closes the listener; connections still in its queue are refused then.
    for (int connection : m_connections)
        ::close(connection);
}

void SilentHost::acceptLoop() {
    std::vector<pollfd> ready;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed) break;
            // The descriptors are copied under the lock and polled without it, so close() and the
            // counters never wait on poll; index 0 is always the listener.
            ready.assign(1, pollfd{m_listener, POLLIN, 0});
            for (int connection : m_connections)
                ready.push_back(pollfd{connection, POLLIN, 0});
        }
        // A short turn, so that close() never has to wake it.
        if (::poll(ready.data(), ready.size(), 50) <= 0) continue;
        std::lock_guard lock(m_mutex);
        // close() may have run during the poll and closed the polled connections, so the mark is
        // checked again.
        if (m_closed) break;
        // What a client sends is read and dropped; the end of its stream is the client closing.
        for (std::size_t i = 1; i < ready.size(); ++i) {
            if (ready[i].revents == 0) continue;
            char scratch[4096];
            const ssize_t got = ::read(ready[i].fd, scratch, sizeof scratch);
            // Data, EAGAIN and EINTR keep the connection; end of stream or any other error counts
            // as the client closing.
            if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) continue;
            ::close(ready[i].fd);
            m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), ready[i].fd),
                                m_connections.end());
            ++m_closedByClient;
            m_changed.notify_all();
        }
        if (ready[0].revents == 0) continue;
        // Non-blocking connections return EAGAIN instead of stalling the loop on a read.
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) continue;
        m_connections.push_back(connection);
        ++m_accepted;
        m_changed.notify_all();
    }
    ::close(m_listener);
}

} // namespace support
