#include "demo/HttpServerBase.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace demo {

namespace {

// The library's own pool starts all its threads (8 or more per server) the moment a server starts. This one
// starts a thread only when a connection finds none idle, and keeps idle ones for the next: no connection
// ever waits behind a busy (or held) one, and a server nobody asks starts none.
class GrowingPool : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> task) override {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // Each idle thread takes one task; tasks beyond them get a thread of their own.
        if (m_tasks.size() > m_idle)
            m_threads.emplace_back([this] { work(); });
        else
            m_wake.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(m_mutex);
            m_shutdown = true;
        }
        m_wake.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

private:
    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_shutdown || !m_tasks.empty(); });
            --m_idle;
            // As the library's pool: the tasks queued before the shutdown still run.
            if (m_tasks.empty()) return;
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_shutdown = false;
};

} // namespace

std::optional<std::string> RecordedRequest::value(const std::string& key) const {
    for (const auto& [k, v] : pairs) {
        if (k == key) return v;
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::values(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : pairs) {
        if (k == key) out.push_back(v);
    }
    return out;
}

std::size_t RecordedRequest::count(const std::string& key) const {
    std::size_t n = 0;
    for (const auto& pair : pairs) {
        if (pair.first == key) ++n;
    }
    return n;
}

std::string RecordedRequest::text(const std::string& key) const {
    return value(key).value_or(std::string());
}

Reply Reply::page(std::string contentType, std::string body) {
    Reply reply;
    reply.contentType = std::move(contentType);
    reply.body = std::move(body);
    return reply;
}

Reply Reply::notFound() {
    Reply reply;
    reply.status = 404;
    reply.contentType = "text/html;charset=UTF-8";
    reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
    return reply;
}

HttpServerBase::HttpServerBase() = default;

HttpServerBase::~HttpServerBase() {
    // Subclasses call stop() in their own destructors; this is the last line of defence for the thread.
    if (m_thread.joinable()) {
        releaseHeld();
        stopListening();
        m_thread.join();
    }
}

bool HttpServerBase::bind(int port) {
    if (m_server) return false;
    m_server = std::make_unique<httplib::Server>();
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->new_task_queue = [] { return new GrowingPool; };
    // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which lets a second server bind a port that
    // is in use and take a share of its requests instead of failing.
    m_server->set_socket_options([this](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&yes), sizeof yes);
        m_listenSocket = sock;
    });
    {
        std::lock_guard lock(m_holdMutex);
        m_stopping = false;
    }
    if (port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
    } else {
        m_port = m_server->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (m_port <= 0) {
        m_listenSocket = -1; // closed by the library when it could not bind
        m_server.reset();
        m_port = 0;
        return false;
    }
    return true;
}

bool HttpServerBase::run() {
    if (!m_server || m_thread.joinable()) return false;
    httplib::Server* server = m_server.get();
    m_listenEnded = false;
    // Requests wait in the listen queue until the thread reaches its accept loop; nobody waits for that here
    // (on a busy machine a new thread may take milliseconds to first run). stop() does.
    m_thread = std::thread([this, server] {
        server->listen_after_bind();
        m_listenEnded = true;
    });
    return true;
}

void HttpServerBase::stopListening() {
    if (!m_server) return;
    // The library's stop() reaches only a server that has entered its accept loop: wait for the listening
    // thread to get there (or to have ended) first.
    if (m_thread.joinable()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_server->is_running() && !m_listenEnded && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    m_server->stop();
}

void HttpServerBase::stop() {
    {
        std::lock_guard lock(m_holdMutex);
        m_stopping = true;
        ++m_releaseGeneration;
    }
    m_holdChanged.notify_all();
    // The library closes only the socket of a server that runs: one bound and never run (its start given up)
    // would keep the port, and the requests waiting on it, for good.
    if (m_server && !m_thread.joinable() && m_listenSocket >= 0) {
        ::shutdown(m_listenSocket, SHUT_RDWR);
        ::close(m_listenSocket);
    }
    m_listenSocket = -1;
    stopListening();
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
    m_port = 0;
}

bool HttpServerBase::running() const {
    return m_server && m_thread.joinable();
}

std::string HttpServerBase::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

void HttpServerBase::setKnob(const std::string& operation, Knob knob) {
    std::lock_guard lock(m_mutex);
    m_knobs[operation] = std::move(knob);
}

void HttpServerBase::clearKnob(const std::string& operation) {
    std::lock_guard lock(m_mutex);
    m_knobs.erase(operation);
}

void HttpServerBase::clearKnobs() {
    std::lock_guard lock(m_mutex);
    m_knobs.clear();
}

std::vector<RecordedRequest> HttpServerBase::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> HttpServerBase::requestsTo(const std::string& operation) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> out;
    for (const auto& request : m_requests) {
        if (request.operation == operation) out.push_back(request);
    }
    return out;
}

std::optional<RecordedRequest> HttpServerBase::lastRequestTo(const std::string& operation) const {
    std::lock_guard lock(m_mutex);
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
        if (it->operation == operation) return *it;
    }
    return std::nullopt;
}

void HttpServerBase::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

std::size_t HttpServerBase::heldCount() const {
    std::lock_guard lock(m_holdMutex);
    return m_held;
}

bool HttpServerBase::waitForHeld(std::size_t count, double timeoutSeconds) {
    std::unique_lock lock(m_holdMutex);
    return m_holdChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                  [&] { return m_held >= count; });
}

void HttpServerBase::releaseHeld() {
    {
        std::lock_guard lock(m_holdMutex);
        ++m_releaseGeneration;
    }
    m_holdChanged.notify_all();
}

void HttpServerBase::hold(double seconds) {
    std::unique_lock lock(m_holdMutex);
    if (m_stopping) return;
    const std::size_t generation = m_releaseGeneration;
    ++m_held;
    m_holdChanged.notify_all();
    m_holdChanged.wait_for(lock, std::chrono::duration<double>(seconds),
                           [&] { return m_stopping || m_releaseGeneration != generation; });
    --m_held;
    m_holdChanged.notify_all();
}

std::optional<Knob> HttpServerBase::takeKnob(const std::string& operation) {
    std::lock_guard lock(m_mutex);
    auto it = m_knobs.find(operation);
    if (it == m_knobs.end()) return std::nullopt;
    Knob knob = it->second;
    if (it->second.times > 0 && --it->second.times == 0) m_knobs.erase(it);
    return knob;
}

void HttpServerBase::serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest request;
    request.method = req.method;
    request.target = req.target;
    const std::size_t question = req.target.find('?');
    const std::string rawPath = req.target.substr(0, question);
    request.path = percentDecode(rawPath);
    if (question != std::string::npos) {
        request.hasQuery = true;
        request.rawQuery = req.target.substr(question + 1);
        // A fragment never reaches a server, but a hand-typed target might carry one.
        const std::size_t hash = request.rawQuery.find('#');
        if (hash != std::string::npos) request.rawQuery.resize(hash);
    }
    request.pairs = parseQuery(request.rawQuery);
    request.operation = operationFor(request.path);
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }

    Reply reply;
    if (request.operation.empty()) {
        reply = Reply::notFound();
    } else {
        const std::optional<Knob> knob = takeKnob(request.operation);
        if (knob && knob->delaySeconds > 0) hold(knob->delaySeconds);
        const Fault fault = knob ? knob->fault : Fault::None;
        switch (fault) {
        case Fault::Refuse: {
            auto [status, msg] = refusalFor(request.operation);
            nlohmann::ordered_json body;
            body["status"] = knob->status.value_or(status);
            body["msg"] = knob->msg.empty() ? msg : knob->msg;
            reply.contentType = jsonContentType();
            reply.json = std::move(body);
            break;
        }
        case Fault::NotJson:
            reply = Reply::page(jsonContentType(), kServerErrorPage);
            break;
        case Fault::EmptyBody:
            reply = Reply::page(jsonContentType(), "");
            break;
        default:
            reply = handle(request);
            break;
        }
        if (fault == Fault::WrongContentType) reply.contentType = wrongContentType();
        if (fault == Fault::Http500Json) reply.status = 500;
        if (fault == Fault::StatusText1 && reply.json && reply.json->is_object()) (*reply.json)["status"] = "1";
    }
    // Text that came in with broken UTF-8 is replaced rather than failing the whole reply.
    if (reply.json) reply.body = reply.json->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    res.status = reply.status;
    res.set_content(reply.body, reply.contentType.c_str());
}

} // namespace demo
