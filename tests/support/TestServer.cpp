/*
 * Runs a real cpp-httplib server on a loopback port in a background thread, answers each request
 * from a per-path script of Reply values or a handler, and records every request for the test to
 * inspect. The serve lambda records the request under m_mutex, asks answerFor for the reply, and
 * may then wait out a delay or a hold on m_changed. It answers either through cpp-httplib's
 * Response or by writing bytes straight to the connection's socket. m_mutex guards the scripts,
 * the records, the held and released sets and m_stopping, and m_changed wakes delayed, held and
 * trickling workers and the waitFor loop. stop() sets m_stopping so all those waits end before the
 * listening thread is joined.
 */
#include "TestServer.h"

#include "foundation/PercentEscape.h"
#include "foundation/RunLoop.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>

namespace support {

namespace {

// Decodes one side of a query pair the way a form-reading server does.
std::string decodeQueryPart(std::string text) {
    // '+' becomes a space before percent-decoding, so an encoded "%2B" still ends up as a literal
    // '+' while a bare '+' reads as a space.
    for (char& c : text) {
        if (c == '+') {
            c = ' ';
        }
    }
    return foundation::percentDecode(text);
}

// Splits on '&', then on the first '=' of each piece. Empty pieces, as in "a=1&&b=2" or after a
// trailing '&', are skipped, and a piece without '=' gives its key an empty value: "a=1&b&c=x=y"
// gives (a,1), (b,""), (c,"x=y").
std::vector<std::pair<std::string, std::string>> decodeQuery(const std::string& raw) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // '<=' lets the piece after the last '&' be read; once end is raw.size(), start becomes size+1
    // and the loop ends. An empty query yields one empty piece and no pairs.
    while (start <= raw.size()) {
        std::size_t end = raw.find('&', start);
        if (end == std::string::npos) {
            end = raw.size();
        }
        std::string piece = raw.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            if (eq == std::string::npos) {
                pairs.emplace_back(decodeQueryPart(piece), "");
            } else {
                pairs.emplace_back(decodeQueryPart(piece.substr(0, eq)), decodeQueryPart(piece.substr(eq + 1)));
            }
        }
        start = end + 1;
    }
    return pairs;
}

// Any family other than IPv4 or IPv6 gives -1, which never equals a real port.
int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return -1;
}

// cpp-httplib does not hand its socket to handlers; the server side of a connection is found by its two
// ports. -1 when it is gone.
int connectionSocket(int localPort, int remotePort) {
    std::error_code ignored;
    // Walks this process's open descriptors. Names that are not numbers are skipped, and so is any
    // descriptor that is not a connected socket, because getsockname or getpeername fails on it.
    // With the error_code overload, an unreadable directory gives an empty walk and -1.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
            continue;
        }
        // Both ports must match, which picks the server end: the listening socket has no peer, and
        // a client end in this same process has the two ports the other way round.
        if (portOf(local) == localPort && portOf(peer) == remotePort) {
            return fd;
        }
    }
    return -1;
}

// Writes a whole reply straight to the connection and closes it for both directions; cpp-httplib's own
// reply that follows then goes nowhere. Used where cpp-httplib would add a header of its own.
void writeRawAndClose(const httplib::Request& req, const std::string& bytes) {
    const int fd = connectionSocket(req.local_port, req.remote_port);
    if (fd < 0) {
        return;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE. A failed or zero-length send
        // ends the loop, and the socket is shut down all the same.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    // shutdown rather than close leaves the descriptor number in cpp-httplib's hands.
    shutdown(fd, SHUT_RDWR);
}

} // namespace

void TestServer::trickle(const httplib::Request& req, const Reply& reply) {
    const int fd = connectionSocket(req.local_port, req.remote_port);
    if (fd < 0) {
        return;
    }
    // The head carries the scripted status, a fixed reason phrase, no Content-Length and
    // Connection: close, so the client can only read until the connection ends.
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Trickling\r\n";
    if (!reply.contentType.empty()) {
        head += "Content-Type: " + reply.contentType + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "Connection: close\r\n\r\n" + reply.body;
    auto sendAll = [fd](const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    };
    // Each round sends this one piece; trickled() keeps trickleBytes at 1 or more.
    const std::string piece(reply.trickleBytes, ' ');
    bool open = sendAll(head);
    // Each round waits trickleSeconds on m_changed and wakes early only when stop() sets
    // m_stopping. The lock is dropped before sending, so a slow client never blocks other workers
    // or the test. With 0 seconds the rounds run back to back until a send fails.
    while (open) {
        {
            std::unique_lock lock(m_mutex);
            if (reply.trickleSeconds > 0) {
                m_changed.wait_for(lock, std::chrono::duration<double>(reply.trickleSeconds),
                                   [this] { return m_stopping; });
            }
            if (m_stopping) {
                break;
            }
        }
        open = sendAll(piece);
    }
    shutdown(fd, SHUT_RDWR);
}

// contentType keeps its application/json default.
Reply Reply::json(const nlohmann::json& body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

Reply Reply::text(std::string body, std::string contentType, int status) {
    Reply reply;
    reply.status = status;
    reply.contentType = std::move(contentType);
    reply.body = std::move(body);
    return reply;
}

// Only drop is set; serve checks it before writing anything.
Reply Reply::dropped() {
    Reply reply;
    reply.drop = true;
    return reply;
}

// A byte count of 0 becomes 1 so every round sends something: trickled(0.5, 0) sends one space
// every half second.
Reply Reply::trickled(double everySeconds, std::size_t bytes) const {
    Reply copy = *this;
    copy.trickle = true;
    copy.trickleSeconds = everySeconds;
    copy.trickleBytes = bytes == 0 ? 1 : bytes;
    return copy;
}

Reply Reply::held() const {
    Reply copy = *this;
    copy.hold = true;
    return copy;
}

Reply Reply::delayed(double seconds) const {
    Reply copy = *this;
    copy.delaySeconds = seconds;
    return copy;
}

Reply Reply::withHeader(std::string name, std::string value) const {
    Reply copy = *this;
    copy.headers.emplace_back(std::move(name), std::move(value));
    return copy;
}

// The scan runs in the order sent, so a repeated key yields its first value. A key sent without
// '=' yields an empty string, not nullopt.
std::optional<std::string> RecordedRequest::param(const std::string& key) const {
    for (const auto& [k, v] : pairs) {
        if (k == key) {
            return v;
        }
    }
    return std::nullopt;
}

std::size_t RecordedRequest::paramCount(const std::string& key) const {
    std::size_t count = 0;
    for (const auto& pair : pairs) {
        count += pair.first == key ? 1 : 0;
    }
    return count;
}

// strcasecmp ignores ASCII case only; when a header repeats, the first one wins.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (strcasecmp(k.c_str(), name.c_str()) == 0) {
            return v;
        }
    }
    return std::nullopt;
}

TestServer::TestServer() : m_server(std::make_unique<httplib::Server>()) {
    // A client that gives up (a time-out, a dropped reply) must not take the test process down with it.
    std::signal(SIGPIPE, SIG_IGN);
    // Held replies each occupy a worker; leave room for many at once.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(24); };

    // One handler serves all four methods.
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.target = req.target;
        recorded.remotePort = req.remote_port;
        // The path is everything before the first '?'. A target ending in a bare '?' still sets
        // hasQuery, with an empty rawQuery and no pairs.
        const std::size_t question = req.target.find('?');
        recorded.path = req.target.substr(0, question);
        if (question != std::string::npos) {
            recorded.hasQuery = true;
            recorded.rawQuery = req.target.substr(question + 1);
            recorded.pairs = decodeQuery(recorded.rawQuery);
        }
        for (const auto& [name, value] : req.headers) {
            // cpp-httplib adds the peer's address as a header of its own.
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
                recorded.headers.emplace_back(name, value);
            }
        }
        {
            // Index and record are taken together under the lock, so indexes follow the order of
            // m_requests. clearRequests does not reset m_arrivals, so indexes keep rising after
            // it.
            std::lock_guard lock(m_mutex);
            recorded.index = m_arrivals++;
            m_requests.push_back(recorded);
        }
        // Wakes waitFor loops watching the request count.
        m_changed.notify_all();

        // Called without the lock, because a handler may read the records.
        Reply reply = answerFor(recorded);

        // A delay ends early if stop() sets m_stopping.
        std::unique_lock lock(m_mutex);
        if (reply.delaySeconds > 0) {
            m_changed.wait_for(lock, std::chrono::duration<double>(reply.delaySeconds), [this] { return m_stopping; });
        }
        // The index enters m_held, and waiters are woken, before this worker sleeps, so
        // waitForHeld and held() can see it. The worker sleeps until release() puts its index in
        // m_released or stop() is called. Afterwards both sets drop the index, so a later
        // release() of it returns false.
        if (reply.hold) {
            m_held.insert(recorded.index);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_stopping || m_released.count(recorded.index) > 0; });
            m_held.erase(recorded.index);
            m_released.erase(recorded.index);
        }
        // Unlocked before any socket work so a slow client cannot stall other workers or the test.
        lock.unlock();

        if (reply.drop) {
            writeRawAndClose(req, "");
            return;
        }
        if (reply.trickle) {
            trickle(req, reply);
            return;
        }
        // A body without a type is written by hand with its own length. The reason phrase is "OK"
        // for 200 and "Scripted" otherwise. An empty body with an empty type still goes through
        // cpp-httplib below.
        if (reply.contentType.empty() && !reply.body.empty()) {
            // cpp-httplib names a content type for every body it sends; this reply must have none.
            std::string raw = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                              std::string(reply.status == 200 ? "OK" : "Scripted") + "\r\n";
            for (const auto& [name, value] : reply.headers) {
                raw += name + ": " + value + "\r\n";
            }
            raw += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
            writeRawAndClose(req, raw + reply.body);
            return;
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            res.set_header(name, value);
        }
        // An empty body with a type still sends the Content-Type header. Reply::text("", "", 204),
        // as answerFor uses, sends neither.
        if (!reply.body.empty()) {
            res.set_content(reply.body, reply.contentType);
        } else if (!reply.contentType.empty()) {
            res.set_header("Content-Type", reply.contentType);
        }
    };
    // ".*" sends every path of these four methods to serve; answerFor looks the path up among the
    // scripts.
    m_server->Get(".*", serve);
    m_server->Post(".*", serve);
    m_server->Put(".*", serve);
    m_server->Delete(".*", serve);

    // A result of 0 or less means no port was bound.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("the test server could not bind a port on 127.0.0.1");
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() before the accept loop runs would be lost and leave the thread listening for ever.
    while (!m_server->is_running()) {
        std::this_thread::yield();
    }
}

TestServer::~TestServer() { stop(); }

// m_stopping is set under the lock before the notify, so a worker between its predicate check and
// its wait cannot miss it. Delayed, held and trickling workers then return, letting the server's
// stop complete. The joinable check makes a second call, such as the destructor after an explicit
// stop(), skip the join.
void TestServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

std::string TestServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

// Only one leading '/' is dropped: url("/a?b=1") and url("a?b=1") both give baseUrl() followed by
// "a?b=1".
std::string TestServer::url(const std::string& pathAndQuery) const {
    if (!pathAndQuery.empty() && pathAndQuery.front() == '/') {
        return baseUrl() + pathAndQuery.substr(1);
    }
    return baseUrl() + pathAndQuery;
}

void TestServer::reply(const std::string& path, Reply reply) { replySequence(path, {std::move(reply)}); }

// Replacing a script starts its sequence again from the first reply.
void TestServer::replySequence(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(m_mutex);
    m_scripts[path] = Script{std::move(replies), 0, nullptr};
}

void TestServer::handle(const std::string& path, Handler handler) {
    std::lock_guard lock(m_mutex);
    m_scripts[path] = Script{{}, 0, std::move(handler)};
}

void TestServer::unscript(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_scripts.erase(path);
}

// Scripts are found by path without the query. An unscripted path gets a 404 text reply, and a
// sequence script with no replies gets 204 with neither body nor type.
Reply TestServer::answerFor(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_scripts.find(request.path);
        if (found == m_scripts.end()) {
            return Reply::text("no script for " + request.path, "text/plain", 404);
        }
        Script& script = found->second;
        if (!script.handler) {
            if (script.sequence.empty()) {
                return Reply::text("", "", 204);
            }
            // next keeps counting past the end while at is clamped to the last reply: with two
            // replies, requests get replies 0, 1, 1, 1.
            const std::size_t at = std::min(script.next, script.sequence.size() - 1);
            ++script.next;
            return script.sequence[at];
        }
        // The handler is copied so it can run without the lock; a script replaced meanwhile does
        // not affect this call.
        handler = script.handler;
    }
    // Outside the lock: a handler may look at the recorded requests.
    return handler(request);
}

std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> TestServer::requestsTo(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> found;
    for (const auto& request : m_requests) {
        if (request.path == path) {
            found.push_back(request);
        }
    }
    return found;
}

std::size_t TestServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

RecordedRequest TestServer::lastRequest() const {
    std::lock_guard lock(m_mutex);
    // With no requests yet, the result has index 0 and empty strings.
    return m_requests.empty() ? RecordedRequest{} : m_requests.back();
}

// Held and released indexes and the arrival counter are left as they are.
void TestServer::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// On the main thread the run loop does the waiting, so queued main-thread work keeps running.
// Elsewhere done() is checked with the lock released, because helpers such as requestCount take
// m_mutex themselves. Between checks the loop waits on m_changed for at most 10 ms. done() runs at
// least once even with a limit of 0, and the result is false only once the deadline passes with it
// still false.
bool TestServer::waitFor(const std::function<bool()>& done, double limitSeconds) {
    if (foundation::RunLoop::isMainThread()) {
        return foundation::RunLoop::main().runUntil(done, limitSeconds);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    std::unique_lock lock(m_mutex);
    while (true) {
        // done() takes the lock itself; a change that slips between the check and the wait is seen within
        // the short cap.
        lock.unlock();
        const bool ok = done();
        lock.lock();
        if (ok) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        m_changed.wait_for(lock, std::chrono::milliseconds(10));
    }
}

bool TestServer::waitForRequests(std::size_t count, double limitSeconds) {
    return waitFor([this, count] { return requestCount() >= count; }, limitSeconds);
}

bool TestServer::waitForHeld(std::size_t count, double limitSeconds) {
    return waitFor([this, count] { return held().size() >= count; }, limitSeconds);
}

std::vector<std::size_t> TestServer::held() const {
    std::lock_guard lock(m_mutex);
    return {m_held.begin(), m_held.end()};
}

// Only an index now in m_held is accepted. Marking it in m_released and notifying wakes its
// worker, which removes it from both sets.
bool TestServer::release(std::size_t requestIndex) {
    {
        std::lock_guard lock(m_mutex);
        if (m_held.count(requestIndex) == 0) {
            return false;
        }
        m_released.insert(requestIndex);
    }
    m_changed.notify_all();
    return true;
}

void TestServer::releaseAll() {
    {
        std::lock_guard lock(m_mutex);
        // Only replies held at this moment are let go; a reply held later waits for its own
        // release.
        m_released.insert(m_held.begin(), m_held.end());
    }
    m_changed.notify_all();
}

} // namespace support
