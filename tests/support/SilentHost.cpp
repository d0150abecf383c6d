#include "support/SilentHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace support {

SilentHost::SilentHost() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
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
    return m_connections.size();
}

bool SilentHost::waitForAccepted(std::size_t count, double limitSeconds) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<double>(limitSeconds),
                              [&] { return m_connections.size() >= count; });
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
    for (;;) {
        // A short turn, so that close() never has to wake it.
        pollfd ready{m_listener, POLLIN, 0};
        const bool waiting = ::poll(&ready, 1, 50) > 0;
        std::lock_guard lock(m_mutex);
        if (m_closed) break;
        if (!waiting) continue;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) continue;
        m_connections.push_back(connection);
        m_changed.notify_all();
    }
    ::close(m_listener);
}

} // namespace support
