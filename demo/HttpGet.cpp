#include "demo/HttpGet.h"

#include "net/Transport.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace demo {

std::shared_ptr<HttpCalls::Watch> HttpCalls::watch() {
    auto made = std::make_shared<Watch>();
    std::lock_guard lock(m_mutex);
    m_watches.push_back(made);
    return made;
}

void HttpCalls::forget(const std::shared_ptr<Watch>& watch) {
    std::lock_guard lock(m_mutex);
    std::erase(m_watches, watch);
}

void HttpCalls::callOff() {
    std::lock_guard lock(m_mutex);
    for (const auto& watch : m_watches) {
        std::lock_guard watchLock(watch->mutex);
        watch->calledOff = true;
        watch->changed.notify_all();
    }
}

std::optional<HttpAnswer> httpGet(const std::string& url, const QueryPairs& pairs, double limitSeconds,
                                  HttpCalls* calls) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    const std::size_t slash = url.find('/', scheme.size());
    const std::string hostPort =
        url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
    const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    const std::size_t colon = hostPort.rfind(':');
    const std::string host = hostPort.substr(0, colon);
    int port = 80;
    if (colon != std::string::npos) {
        try {
            port = std::stoi(hostPort.substr(colon + 1));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (host.empty() || port <= 0 || port > 65535) return std::nullopt;
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(limitSeconds, 0.001)));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    httplib::Client client(host, port);
    const auto limitMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    client.set_connection_timeout(limitMicroseconds / 1000000, limitMicroseconds % 1000000);
    client.set_read_timeout(limitMicroseconds / 1000000, limitMicroseconds % 1000000);
    client.set_write_timeout(limitMicroseconds / 1000000, limitMicroseconds % 1000000);
    // The pairs are escaped here; the client must not escape the target again.
    client.set_url_encode(false);
    // A compressed answer is asked for by nobody here: a small one can expand to gigabytes. The client would
    // otherwise offer every coding it was built with and expand what comes.
    client.set_decompress(false);

    // The client's own time-outs count silence only: a watch ends the call at its time limit, or when it is
    // called off, by shutting its connection (the one thing the client lets another thread do to a call).
    const std::shared_ptr<HttpCalls::Watch> watch = calls ? calls->watch() : std::make_shared<HttpCalls::Watch>();
    std::thread watcher([&client, &watch = *watch, deadline] {
        std::unique_lock lock(watch.mutex);
        watch.changed.wait_until(lock, deadline, [&] { return watch.done || watch.calledOff; });
        // Again until the call is over: a call that had not connected yet when it was stopped connects after.
        while (!watch.done) {
            lock.unlock();
            client.stop();
            lock.lock();
            watch.changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return watch.done; });
        }
    });
    const auto stillWanted = [&] {
        std::lock_guard lock(watch->mutex);
        return !watch->calledOff && std::chrono::steady_clock::now() < deadline;
    };

    const httplib::Headers headers = {{"Accept-Encoding", "identity"}};
    const std::string target = path + (path.find('?') == std::string::npos ? "?" : "&") + encodeQuery(pairs);
    // As much as the application's own client takes in one reply.
    const std::size_t maxBody = net::CurlTransport::Limits{}.maxBodyBytes;
    HttpAnswer answer;
    auto reply = client.Get(
        target, headers,
        [&](const httplib::Response& response) {
            // A body in a coding that was not asked for is not an answer this client can read.
            const std::string coding = response.get_header_value("Content-Encoding");
            if (!coding.empty() && coding != "identity") return false;
            answer.status = response.status;
            return stillWanted();
        },
        [&](const char* data, std::size_t length) {
            if (length > maxBody - answer.body.size()) return false;
            answer.body.append(data, length);
            return stillWanted();
        });
    {
        std::lock_guard lock(watch->mutex);
        watch->done = true;
        watch->changed.notify_all();
    }
    watcher.join();
    if (calls) calls->forget(watch);
    // An answer that ended just as its time ran out, or as it was called off, came whole: it stands.
    if (!reply) return std::nullopt;
    return answer;
}

} // namespace demo
