#include "demo/HttpServerBase.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace demo {

namespace {

// The library's connection pool per request: the request line and headers must fit in it beside the reply's
// headers. The library clears a kept connection's whole pool before each next request and touches it page by
// page, so its size is paid at every request: the longest target and room for the rest, no more.
constexpr std::size_t kConnectionMemory = HttpServerBase::kMaxTargetBytes + 64 * 1024;

// A connection left idle this long is closed; a request being answered or held is never cut short.
constexpr unsigned int kIdleSeconds = 60;

} // namespace

// The library's callbacks, which reach the server's private members.
struct ServerCallbacks {
    // What the library keeps for one request between its calls: the target as it came on the request line (the
    // library hands the handler the path alone, decoded), whether the headers have been seen, and the request
    // once it has arrived (kept while a knob holds it).
    struct Pending {
        std::string target;
        bool seen = false;
        std::optional<HttpServerBase::Arrival> arrival;
    };

    // Beyond kMaxConnections a new connection is closed at once, so that the client learns at once (the
    // library's own limit would leave it waiting, unaccepted, in the listen queue).
    static MHD_Result admit(void* cls, const sockaddr*, socklen_t) {
        auto* server = static_cast<HttpServerBase*>(cls);
        return server->m_connections.load() < HttpServerBase::kMaxConnections ? MHD_YES : MHD_NO;
    }

    static void connectionChanged(void* cls, MHD_Connection*, void**, MHD_ConnectionNotificationCode change) {
        auto* server = static_cast<HttpServerBase*>(cls);
        if (change == MHD_CONNECTION_NOTIFY_STARTED)
            ++server->m_connections;
        else if (change == MHD_CONNECTION_NOTIFY_CLOSED)
            --server->m_connections;
    }

    static void* requestLine(void*, const char* uri, MHD_Connection*) {
        return new Pending{uri ? uri : "", false, std::nullopt};
    }

    static void completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        delete static_cast<Pending*>(*state);
        *state = nullptr;
    }

    static MHD_Result answer(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                             const char*, size_t* uploadSize, void** state) {
        auto* pending = static_cast<Pending*>(*state);
        if (!pending) return MHD_NO;
        // The first call brings the headers; a body comes in the calls after it and is left aside; the last
        // call, with nothing more to read, is answered (or, after a hold, the call that follows it).
        if (!pending->seen) {
            pending->seen = true;
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            *uploadSize = 0;
            return MHD_YES;
        }
        auto* server = static_cast<HttpServerBase*>(cls);
        const std::string verb = method ? method : "";
        Reply reply;
        // Nothing may leave the handlers into the library: a handler that fails answers like a failed server.
        try {
            // HEAD is answered as GET, its body left out by the library.
            if (verb != "GET" && verb != "POST" && verb != "HEAD") {
                reply = Reply::notFound();
            } else {
                if (!pending->arrival) {
                    pending->arrival = server->arrive(verb, pending->target);
                    const std::optional<Knob>& knob = pending->arrival->knob;
                    if (knob && knob->delaySeconds > 0) {
                        // Suspended before the hold starts, so that the holder's resume always finds it
                        // suspended; once resumed (at once when the server is stopping) it is answered.
                        MHD_suspend_connection(connection);
                        if (!server->hold(knob->delaySeconds, [connection] { MHD_resume_connection(connection); }))
                            MHD_resume_connection(connection);
                        return MHD_YES;
                    }
                }
                reply = server->answer(*pending->arrival);
            }
        } catch (...) {
            reply = Reply::page("text/html;charset=UTF-8", kServerErrorPage);
            reply.status = 500;
        }
        MHD_Response* response =
            MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        if (!reply.contentType.empty())
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
        // No connection is kept after its answer: the library clears a kept connection's whole memory (the
        // longest target) for its next request, so every kept connection would hold that much for good.
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned int>(reply.status), response);
        MHD_destroy_response(response);
        return queued;
    }
};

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
    // Subclasses call stop() in their own destructors, while their handlers can still run; this is the last line
    // of defence for the library's thread, the holders and the socket.
    stop();
}

bool HttpServerBase::bind(int port) {
    if (m_listenSocket >= 0 || m_daemon || port < 0 || port > 65535) return false;
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return false;
    // Only SO_REUSEADDR: SO_REUSEPORT would let a second server bind a port that is in use and take a share of
    // its requests instead of failing.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(sock, SOMAXCONN) != 0 ||
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(sock);
        return false;
    }
    {
        std::lock_guard lock(m_holdMutex);
        m_stopping = false;
    }
    m_listenSocket = sock;
    m_port = ntohs(address.sin_port);
    return true;
}

bool HttpServerBase::run() {
    if (m_listenSocket < 0 || m_daemon) return false;
    // The library gets a copy of the socket and closes that copy itself; the port stays ours until stop()
    // closes the original, whatever the library did with its copy when it could not start.
    const int copy = ::fcntl(m_listenSocket, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    // One thread polls every connection: a new connection costs no thread of its own. Requests queued before
    // now are accepted as soon as that thread runs.
    // The library's own connection limit stays one above the servers' (refused by admit()), never reached.
    m_connections = 0;
    m_daemon =
        MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, &ServerCallbacks::admit, this,
                         &ServerCallbacks::answer, this, MHD_OPTION_LISTEN_SOCKET, copy, MHD_OPTION_CONNECTION_LIMIT,
                         kMaxConnections + 1, MHD_OPTION_NOTIFY_CONNECTION, &ServerCallbacks::connectionChanged, this,
                         MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT,
                         kIdleSeconds, MHD_OPTION_URI_LOG_CALLBACK, &ServerCallbacks::requestLine, nullptr,
                         MHD_OPTION_NOTIFY_COMPLETED, &ServerCallbacks::completed, nullptr, MHD_OPTION_END);
    return m_daemon != nullptr;
}

void HttpServerBase::stop() {
    std::vector<std::thread> holders;
    {
        std::lock_guard lock(m_holdMutex);
        m_stopping = true;
        ++m_releaseGeneration;
        holders.swap(m_holders);
    }
    m_holdChanged.notify_all();
    // Every held request is resumed before the library stops: it may not stop with a connection suspended.
    for (auto& holder : holders)
        holder.join();
    if (m_daemon) MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    if (m_listenSocket >= 0) ::close(m_listenSocket);
    m_listenSocket = -1;
    m_port = 0;
}

bool HttpServerBase::running() const {
    return m_daemon != nullptr;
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

void HttpServerBase::recordRequests(bool on) {
    std::lock_guard lock(m_mutex);
    m_recording = on;
    if (!on) m_requests.clear();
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

bool HttpServerBase::waitForOpenConnections(unsigned int count, double timeoutSeconds) const {
    // The library's thread counts connections; nothing tells another thread when it does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (m_connections.load() != count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::size_t HttpServerBase::heldCount() const {
    std::lock_guard lock(m_holdMutex);
    return m_held;
}

bool HttpServerBase::waitForHeld(std::size_t count, double timeoutSeconds) {
    std::unique_lock lock(m_holdMutex);
    return m_holdChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return m_held >= count; });
}

void HttpServerBase::releaseHeld() {
    {
        std::lock_guard lock(m_holdMutex);
        ++m_releaseGeneration;
    }
    m_holdChanged.notify_all();
}

bool HttpServerBase::hold(double seconds, std::function<void()> resume) {
    std::lock_guard lock(m_holdMutex);
    if (m_stopping) return false;
    ++m_held;
    m_holdChanged.notify_all();
    m_holders.emplace_back([this, seconds, resume = std::move(resume), generation = m_releaseGeneration] {
        {
            std::unique_lock held(m_holdMutex);
            m_holdChanged.wait_for(held, std::chrono::duration<double>(seconds),
                                   [&] { return m_stopping || m_releaseGeneration != generation; });
            --m_held;
        }
        m_holdChanged.notify_all();
        resume();
    });
    return true;
}

std::optional<Knob> HttpServerBase::takeKnob(const std::string& operation) {
    std::lock_guard lock(m_mutex);
    auto it = m_knobs.find(operation);
    if (it == m_knobs.end()) return std::nullopt;
    Knob knob = it->second;
    if (it->second.times > 0 && --it->second.times == 0) m_knobs.erase(it);
    return knob;
}

HttpServerBase::Arrival HttpServerBase::arrive(const std::string& method, const std::string& target) {
    RecordedRequest request;
    request.method = method;
    request.target = target;
    const std::size_t question = target.find('?');
    const std::string rawPath = target.substr(0, question);
    request.path = percentDecode(rawPath);
    if (question != std::string::npos) {
        request.hasQuery = true;
        request.rawQuery = target.substr(question + 1);
        // A fragment never reaches a server, but a hand-typed target might carry one.
        const std::size_t hash = request.rawQuery.find('#');
        if (hash != std::string::npos) request.rawQuery.resize(hash);
    }
    request.pairs = parseQuery(request.rawQuery);
    request.operation = operationFor(request.path);
    {
        std::lock_guard lock(m_mutex);
        if (m_recording) m_requests.push_back(request);
    }
    std::optional<Knob> knob;
    if (!request.operation.empty()) knob = takeKnob(request.operation);
    return Arrival{std::move(request), std::move(knob)};
}

Reply HttpServerBase::answer(const Arrival& arrival) {
    const RecordedRequest& request = arrival.request;
    const std::optional<Knob>& knob = arrival.knob;
    Reply reply;
    if (request.operation.empty()) {
        reply = Reply::notFound();
    } else {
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
    return reply;
}

} // namespace demo
