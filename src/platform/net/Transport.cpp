#include "net/Transport.h"

#include "foundation/RunLoop.h"
#include "net/Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <strings.h>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace net {

namespace {

// The shared engine and its settings are never destroyed: a request worker may still be sending while the
// process exits, and must not meet a destroyed engine or mutex.
struct SharedState {
    std::mutex mutex;
    std::shared_ptr<Transport> engine;
    Transport::Observer observer;
    CurlTransport::Limits limits;
};

SharedState& sharedState() {
    static auto* state = new SharedState;
    return *state;
}

// The requests out through begin() and send(), so that cancelAll() and the network going off reach them, and
// the device's network. Never destroyed, for the same reason as the shared state.
struct Outstanding {
    std::mutex mutex;
    std::unordered_set<std::shared_ptr<Cancellation>> requests;
    bool networkUp = true;
};

Outstanding& outstandingRequests() {
    static auto* state = new Outstanding;
    return *state;
}

struct Exchange {
    std::string body;
    Response response;
    std::shared_ptr<Cancellation> cancellation;
    double timeoutSeconds = 60.0;
    std::size_t maxBodyBytes = 0;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    bool idleTimedOut = false;
    bool tooLarge = false;
    char message[CURL_ERROR_SIZE] = {};
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    if (size * count > exchange->maxBodyBytes - std::min(exchange->maxBodyBytes, exchange->body.size())) {
        // Returning less than was given makes libcurl stop the transfer.
        exchange->tooLarge = true;
        return 0;
    }
    exchange->body.append(data, size * count);
    return size * count;
}

std::string_view trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line: a redirect or an interim reply came before; only the last reply's headers count.
        exchange->response.headers.clear();
        exchange->body.clear();
        return size * count;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        exchange->response.headers.emplace_back(name, value);
        // A body of known length is received into room made once: growing it step by step would copy a
        // large reply over and over and, while copying, hold it twice.
        std::size_t length = 0;
        if (name.size() == 14 && strncasecmp(name.data(), "Content-Length", 14) == 0 &&
            std::from_chars(value.data(), value.data() + value.size(), length).ec == std::errc())
            exchange->body.reserve(std::min(length, exchange->maxBodyBytes));
    }
    return size * count;
}

// Each thread keeps one easy handle and resets it after every request, which spares the set-up and
// tear-down of a handle per request. Connections are not kept: every request opens its own and closes it
// at the end (FORBID_REUSE), exactly as a fresh handle would. What a reset keeps besides connections (name
// lookups, TLS sessions) is what a long-lived handle may keep; cookies are never turned on.
class ThreadHandle {
public:
    ThreadHandle() = default;
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
    ~ThreadHandle() {
        if (m_curl != nullptr) curl_easy_cleanup(m_curl);
    }

    // The thread's handle, reset; a fresh one when the thread's handle is already sending (a callback of
    // one request sending another). nullptr when libcurl cannot make one.
    CURL* acquire() {
        if (m_busy) return curl_easy_init();
        if (m_curl == nullptr) m_curl = curl_easy_init();
        m_busy = m_curl != nullptr;
        return m_curl;
    }

    // The handle goes back reset, so it points at nothing of the finished request.
    void release(CURL* curl) {
        if (curl == m_curl) {
            curl_easy_reset(curl);
            m_busy = false;
        } else {
            curl_easy_cleanup(curl);
        }
    }

private:
    CURL* m_curl = nullptr;
    bool m_busy = false;
};

ThreadHandle& threadHandle() {
    static thread_local ThreadHandle handle;
    return handle;
}

// The time-out counts seconds without data, as the phone's does, not the length of the whole transfer.
// libcurl calls this at least about once a second while a transfer is idle.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* exchange = static_cast<Exchange*>(user);
    // What ends a blocking perform() that is called off; the network thread drops its transfers itself.
    if (exchange->cancellation && exchange->cancellation->isCancelled()) return 1;
    const auto now = std::chrono::steady_clock::now();
    if (downloaded != exchange->lastDown || uploaded != exchange->lastUp) {
        exchange->lastDown = downloaded;
        exchange->lastUp = uploaded;
        exchange->lastActivity = now;
        return 0;
    }
    if (std::chrono::duration<double>(now - exchange->lastActivity).count() >= exchange->timeoutSeconds) {
        exchange->idleTimedOut = true;
        return 1;
    }
    return 0;
}

ErrorKind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorKind::TimedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ErrorKind::CannotConnect;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return ErrorKind::ConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
        return ErrorKind::BadServerResponse;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ErrorKind::UnsupportedUrl;
    case CURLE_URL_MALFORMAT:
        return ErrorKind::InvalidUrl;
    default:
        return ErrorKind::Other;
    }
}

Result failure(ErrorKind kind, std::string message) {
    Result result;
    result.error = Error{kind, std::move(message)};
    return result;
}

Result failure(const Error& error) {
    return failure(error.kind, error.message);
}

Error notConnected() {
    return Error{ErrorKind::NotConnected, toString(ErrorKind::NotConnected)};
}

// A completion about to run: a request called off before then ends with the reason it was called off for.
Result outcomeFor(const std::shared_ptr<Cancellation>& cancellation, Result result) {
    if (cancellation) {
        if (auto reason = cancellation->reason()) return failure(*reason);
    }
    return result;
}

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<Result> refuseAddress(const Request& request) {
    const std::optional<Url> url = Url::parse(request.url);
    if (!url) {
        return failure(ErrorKind::InvalidUrl, "invalid URL: " + request.url);
    }
    if (!url->isHttp()) {
        return failure(ErrorKind::UnsupportedUrl, "unsupported URL: " + request.url);
    }
    return std::nullopt;
}

CurlTransport::Limits currentLimits() {
    std::lock_guard lock(sharedState().mutex);
    return sharedState().limits;
}

// Everything one exchange asks of a reset easy handle, whichever engine drives it.
void configure(CURL* curl, const Request& request, const CurlTransport::Limits& bounds, Exchange& exchange) {
    exchange.cancellation = request.cancellation;
    exchange.timeoutSeconds = request.timeoutSeconds;
    exchange.maxBodyBytes = bounds.maxBodyBytes;
    // Silence counts from the moment the exchange starts, not from a wait for its turn.
    exchange.lastActivity = std::chrono::steady_clock::now();
    const long timeoutMs = std::max(1L, std::lround(request.timeoutSeconds * 1000.0));
    const long deadlineMs = std::max(1L, std::lround(bounds.deadlineSeconds * 1000.0));

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method == "GET" ? nullptr : request.method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, deadlineMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, deadlineMs);
    // A declared length over the limit is refused before any of the body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bounds.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, exchange.message);
}

// The outcome of a finished exchange on curl.
Result conclude(CURL* curl, CURLcode code, const Request& request, Exchange& exchange) {
    Result result;
    if (code != CURLE_OK && exchange.cancellation) {
        if (auto reason = exchange.cancellation->reason()) return failure(*reason);
    }
    if (code != CURLE_OK) {
        const ErrorKind kind = exchange.idleTimedOut                                  ? ErrorKind::TimedOut
                               : exchange.tooLarge || code == CURLE_FILESIZE_EXCEEDED ? ErrorKind::TooLarge
                                                                                      : kindOf(code);
        const std::string detail = exchange.message[0] != '\0' ? exchange.message : curl_easy_strerror(code);
        return failure(kind, std::string(toString(kind)) + " (" + detail + ")");
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    char* contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    exchange.response.status = static_cast<int>(status);
    exchange.response.url = effective != nullptr ? effective : request.url;
    if (contentType != nullptr) {
        exchange.response.contentType = contentType;
    }
    result.response = std::move(exchange.response);
    result.body = std::move(exchange.body);
    return result;
}

// One request on its way through the network thread.
struct Transfer {
    explicit Transfer(foundation::Background::Deferred counted) : deferred(std::move(counted)) {}
    foundation::Background::Deferred deferred;
    Request request;
    Transport::Completion completion;
    bool picture = false;
    bool cancelled() const { return request.cancellation && request.cancellation->isCancelled(); }
    CURL* curl = nullptr;
    Exchange exchange;
};

// The thread that drives every transfer started with start(): it sleeps in curl_multi_poll until a socket
// is ready, a transfer's silence runs out or a new transfer arrives (curl_multi_wakeup), and hands each
// outcome to the pool, so no pool worker ever waits on the network. Never destroyed: transfers may still be
// on their way while the process exits, and their callers' threads must not meet a destroyed engine.
class NetworkThread {
public:
    static NetworkThread& shared() {
        static NetworkThread* engine = new NetworkThread;
        return *engine;
    }

    void add(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(m_mutex);
            m_arrived.push_back(std::move(transfer));
        }
        curl_multi_wakeup(m_multi);
    }

    // A transfer was called off: the thread looks for it (and any other) at its next turn.
    void noteCancel() {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        curl_multi_wakeup(m_multi);
    }

    CurlTransport::Load load() const {
        std::lock_guard lock(m_mutex);
        return m_load;
    }

private:
    using Steady = std::chrono::steady_clock;
    // How long the thread sleeps at most when nothing falls due sooner.
    static constexpr int kLongestPollMs = 1000;

    NetworkThread() : m_multi((initialiseCurl(), curl_multi_init())) {
        std::thread([this] { serve(); }).detach();
    }

    void serve() {
        for (;;) {
            admitArrived();
            publishLoad();
            int running = 0;
            curl_multi_perform(m_multi, &running);
            collectFinished();
            endSilent();
            // A picture whose turn came with an end starts now, not after the next sleep.
            if (admitWaitingPictures()) continue;
            publishLoad();
            curl_multi_poll(m_multi, nullptr, 0, pollMs(), nullptr);
        }
    }

    void admitArrived() {
        std::deque<std::unique_ptr<Transfer>> arrived;
        bool cancelled = false;
        {
            std::lock_guard lock(m_mutex);
            arrived.swap(m_arrived);
            cancelled = std::exchange(m_cancelled, false);
        }
        for (auto& transfer : arrived) {
            if (transfer->cancelled()) {
                complete(std::move(transfer), Result{});
            } else if (transfer->picture) {
                m_waitingPictures.push_back(std::move(transfer));
            } else {
                open(std::move(transfer));
            }
        }
        // Before any waiting picture opens: the pictures of a screen that was left give up their turns.
        if (cancelled) endCancelled();
        admitWaitingPictures();
    }

    void endCancelled() {
        for (auto it = m_waitingPictures.begin(); it != m_waitingPictures.end();) {
            if ((*it)->cancelled()) {
                complete(std::move(*it), Result{});
                it = m_waitingPictures.erase(it);
            } else {
                ++it;
            }
        }
        std::vector<Transfer*> cancelled;
        for (const auto& [key, transfer] : m_open) {
            if (transfer->cancelled()) cancelled.push_back(key);
        }
        for (Transfer* key : cancelled) {
            // Taken off the multi handle mid-transfer, its connection is closed.
            if (auto transfer = detach(key)) complete(std::move(transfer), Result{});
        }
    }

    // Whether a waiting picture transfer was opened.
    bool admitWaitingPictures() {
        bool opened = false;
        while (!m_waitingPictures.empty() && m_openPictures < CurlTransport::kMostPictureTransfers) {
            auto transfer = std::move(m_waitingPictures.front());
            m_waitingPictures.pop_front();
            // Called off since the last look: it ends here rather than connect.
            if (transfer->cancelled()) {
                complete(std::move(transfer), Result{});
                continue;
            }
            open(std::move(transfer));
            opened = true;
        }
        return opened;
    }

    void open(std::unique_ptr<Transfer> transfer) {
        CURL* curl = takeHandle();
        if (curl == nullptr) {
            complete(std::move(transfer), failure(ErrorKind::Other, "could not start a request"));
            return;
        }
        transfer->curl = curl;
        configure(curl, transfer->request, currentLimits(), transfer->exchange);
        curl_easy_setopt(curl, CURLOPT_PRIVATE, transfer.get());
        if (curl_multi_add_handle(m_multi, curl) != CURLM_OK) {
            giveBack(curl);
            complete(std::move(transfer), failure(ErrorKind::Other, "could not start a request"));
            return;
        }
        if (transfer->picture) ++m_openPictures;
        Transfer* key = transfer.get();
        m_open.emplace(key, std::move(transfer));
    }

    void collectFinished() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            void* key = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &key);
            close(static_cast<Transfer*>(key), message->data.result);
        }
    }

    // The time-out counts silence; libcurl's own timers do not, so the thread checks it itself.
    void endSilent() {
        const auto now = Steady::now();
        std::vector<Transfer*> silent;
        for (const auto& [key, transfer] : m_open) {
            if (now - transfer->exchange.lastActivity >= silence(*transfer)) silent.push_back(key);
        }
        for (Transfer* key : silent) {
            key->exchange.idleTimedOut = true;
            close(key, CURLE_OPERATION_TIMEDOUT);
        }
    }

    void close(Transfer* key, CURLcode code) {
        auto it = m_open.find(key);
        if (it == m_open.end()) return;
        Result result = conclude(key->curl, code, key->request, key->exchange);
        if (auto transfer = detach(key)) complete(std::move(transfer), std::move(result));
    }

    // Takes an open transfer off the multi handle; its handle goes back to the idle ones.
    std::unique_ptr<Transfer> detach(Transfer* key) {
        auto it = m_open.find(key);
        if (it == m_open.end()) return nullptr;
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        m_open.erase(it);
        curl_multi_remove_handle(m_multi, transfer->curl);
        if (transfer->picture) --m_openPictures;
        giveBack(transfer->curl);
        transfer->curl = nullptr;
        return transfer;
    }

    // A transfer called off before its completion runs gets the reason it was called off for instead.
    static void complete(std::unique_ptr<Transfer> transfer, Result result) {
        Transport::Completion completion = std::move(transfer->completion);
        transfer->deferred.finish([completion = std::move(completion), cancellation = transfer->request.cancellation,
                                   result = std::move(result)]() mutable {
            if (completion) completion(outcomeFor(cancellation, std::move(result)));
        });
    }

    static Steady::duration silence(const Transfer& transfer) {
        return std::chrono::duration_cast<Steady::duration>(
            std::chrono::duration<double>(std::max(0.001, transfer.exchange.timeoutSeconds)));
    }

    // Until the next silence runs out, at most kLongestPollMs; libcurl shortens it to its own timers.
    int pollMs() const {
        auto wait = std::chrono::milliseconds(kLongestPollMs);
        const auto now = Steady::now();
        for (const auto& [key, transfer] : m_open) {
            const auto left = transfer->exchange.lastActivity + silence(*transfer) - now;
            wait =
                std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(std::max(left, Steady::duration::zero())));
        }
        return static_cast<int>(wait.count());
    }

    void publishLoad() {
        std::lock_guard lock(m_mutex);
        m_load = {m_open.size(), m_openPictures, m_waitingPictures.size()};
    }

    // Finished handles are kept, reset, for the next transfers: a handle's set-up costs more than a reset.
    CURL* takeHandle() {
        if (m_idleHandles.empty()) return curl_easy_init();
        CURL* curl = m_idleHandles.back();
        m_idleHandles.pop_back();
        return curl;
    }

    void giveBack(CURL* curl) {
        curl_easy_reset(curl);
        if (m_idleHandles.size() < kKeptHandles) {
            m_idleHandles.push_back(curl);
        } else {
            curl_easy_cleanup(curl);
        }
    }

    static constexpr std::size_t kKeptHandles = 8;

    CURLM* m_multi;
    mutable std::mutex m_mutex;
    std::deque<std::unique_ptr<Transfer>> m_arrived; // under m_mutex
    bool m_cancelled = false;                        // under m_mutex
    CurlTransport::Load m_load;                      // under m_mutex
    // The network thread's own.
    std::map<Transfer*, std::unique_ptr<Transfer>> m_open;
    std::deque<std::unique_ptr<Transfer>> m_waitingPictures;
    std::size_t m_openPictures = 0;
    std::vector<CURL*> m_idleHandles;
};

} // namespace

const char* toString(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::InvalidUrl:
        return "invalid URL";
    case ErrorKind::UnsupportedUrl:
        return "unsupported URL";
    case ErrorKind::TimedOut:
        return "the request timed out";
    case ErrorKind::CannotConnect:
        return "could not connect to the server";
    case ErrorKind::ConnectionLost:
        return "the network connection was lost";
    case ErrorKind::BadServerResponse:
        return "bad server response";
    case ErrorKind::TooLarge:
        return "the reply is too large";
    case ErrorKind::NotConnected:
        return "the device has no network connection";
    case ErrorKind::Cancelled:
        return "cancelled";
    case ErrorKind::Other:
        return "network error";
    case ErrorKind::UnacceptableStatus:
        return "unacceptable status code";
    case ErrorKind::UnacceptableContentType:
        return "unacceptable content type";
    case ErrorKind::CannotParseResponse:
        return "the reply could not be parsed";
    }
    return "network error";
}

void Cancellation::cancel() {
    cancelWith(Error{ErrorKind::Cancelled, toString(ErrorKind::Cancelled)});
}

void Cancellation::cancelWith(Error reason) {
    if (auto handler = markCancelled(std::move(reason))) handler();
}

std::function<void()> Cancellation::markCancelled(Error reason) {
    std::lock_guard lock(m_mutex);
    if (m_reason) return nullptr;
    m_reason = std::move(reason);
    m_cancelled.store(true, std::memory_order_release);
    return std::exchange(m_handler, nullptr);
}

void Cancellation::cancelTogether(const std::vector<std::shared_ptr<Cancellation>>& requests,
                                  const std::optional<Error>& reason) {
    const Error why = reason.value_or(Error{ErrorKind::Cancelled, toString(ErrorKind::Cancelled)});
    std::vector<std::function<void()>> handlers;
    for (const auto& cancellation : requests)
        if (auto handler = cancellation->markCancelled(why)) handlers.push_back(std::move(handler));
    for (const auto& handler : handlers)
        handler();
}

std::optional<Error> Cancellation::reason() const {
    std::lock_guard lock(m_mutex);
    return m_reason;
}

void Cancellation::setHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_reason) {
            m_handler = std::move(handler);
            return;
        }
    }
    if (handler) handler();
}

std::optional<std::string> Response::mimeType() const {
    if (!contentType) {
        return std::nullopt;
    }
    std::string mime(trim(std::string_view(*contentType).substr(0, contentType->find(';'))));
    for (char& c : mime) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return mime;
}

std::optional<std::string> Response::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::shared_ptr<Transport> Transport::shared() {
    std::lock_guard lock(sharedState().mutex);
    if (!sharedState().engine) {
        sharedState().engine = std::make_shared<CurlTransport>();
    }
    return sharedState().engine;
}

void Transport::setShared(std::shared_ptr<Transport> transport) {
    std::lock_guard lock(sharedState().mutex);
    sharedState().engine = std::move(transport);
}

void Transport::setObserver(Observer observer) {
    std::lock_guard lock(sharedState().mutex);
    sharedState().observer = std::move(observer);
}

void Transport::start(const Request& request, Completion completion) {
    // The engine stays alive until its request is done when it is shared-owned, as engines are.
    std::shared_ptr<Transport> self = weak_from_this().lock();
    foundation::Background::run([self, engine = this, request, completion = std::move(completion)] {
        if (request.cancellation && request.cancellation->isCancelled()) {
            completion(outcomeFor(request.cancellation, Result{}));
            return;
        }
        completion(outcomeFor(request.cancellation, engine->perform(request)));
    });
}

namespace {

void tellObserver(const Request& request) {
    Transport::Observer observer;
    {
        std::lock_guard lock(sharedState().mutex);
        observer = sharedState().observer;
    }
    if (observer) {
        observer(request);
    }
}

// Counts the request among those out, or says why it cannot go: no network, or called off already.
std::optional<Error> enlist(const std::shared_ptr<Cancellation>& cancellation) {
    auto& state = outstandingRequests();
    std::lock_guard lock(state.mutex);
    if (auto reason = cancellation->reason()) return reason;
    if (!state.networkUp) return notConnected();
    state.requests.insert(cancellation);
    return std::nullopt;
}

void discharge(const std::shared_ptr<Cancellation>& cancellation) {
    auto& state = outstandingRequests();
    std::lock_guard lock(state.mutex);
    state.requests.erase(cancellation);
}

// The request as an engine gets it: with a Cancellation of its own when the sender gave none.
Request withCancellation(const Request& request) {
    Request sent = request;
    if (!sent.cancellation) sent.cancellation = std::make_shared<Cancellation>();
    return sent;
}

} // namespace

void Transport::begin(const Request& request, Completion completion) {
    tellObserver(request);
    Request sent = withCancellation(request);
    if (auto refused = enlist(sent.cancellation)) {
        foundation::Background::Deferred deferred;
        deferred.finish([completion = std::move(completion), result = failure(*refused)]() mutable {
            completion(std::move(result));
        });
        return;
    }
    auto cancellation = sent.cancellation;
    shared()->start(sent, [cancellation, completion = std::move(completion)](Result result) {
        discharge(cancellation);
        completion(outcomeFor(cancellation, std::move(result)));
    });
}

Result Transport::send(const Request& request) {
    tellObserver(request);
    Request sent = withCancellation(request);
    if (auto refused = enlist(sent.cancellation)) return failure(*refused);
    Result result = shared()->perform(sent);
    discharge(sent.cancellation);
    return outcomeFor(sent.cancellation, std::move(result));
}

void Transport::cancelOutstanding(const Error& reason) {
    std::vector<std::shared_ptr<Cancellation>> out;
    {
        auto& state = outstandingRequests();
        std::lock_guard lock(state.mutex);
        out.assign(state.requests.begin(), state.requests.end());
    }
    Cancellation::cancelTogether(out, reason);
}

void Transport::cancelAll() {
    cancelOutstanding(Error{ErrorKind::Cancelled, toString(ErrorKind::Cancelled)});
}

void Transport::networkChanged(bool reachable) {
    {
        auto& state = outstandingRequests();
        std::lock_guard lock(state.mutex);
        const bool wentDown = state.networkUp && !reachable;
        state.networkUp = reachable;
        if (!wentDown) return;
    }
    cancelOutstanding(Error{ErrorKind::ConnectionLost,
                            std::string(toString(ErrorKind::ConnectionLost)) + " (the device's network went off)"});
}

std::size_t Transport::outstanding() {
    auto& state = outstandingRequests();
    std::lock_guard lock(state.mutex);
    return state.requests.size();
}

void CurlTransport::setLimits(const Limits& limits) {
    std::lock_guard lock(sharedState().mutex);
    sharedState().limits = limits;
}

CurlTransport::Limits CurlTransport::limits() {
    return currentLimits();
}

CurlTransport::CurlTransport() {
    initialiseCurl();
}

Result CurlTransport::perform(const Request& request) {
    if (auto refused = refuseAddress(request)) return std::move(*refused);
    CURL* curl = threadHandle().acquire();
    if (curl == nullptr) {
        return failure(ErrorKind::Other, "could not start a request");
    }
    Exchange exchange;
    configure(curl, request, limits(), exchange);
    const CURLcode code = curl_easy_perform(curl);
    Result result = conclude(curl, code, request, exchange);
    threadHandle().release(curl);
    return result;
}

CurlTransport::Load CurlTransport::load() {
    return NetworkThread::shared().load();
}

void CurlTransport::start(const Request& request, Completion completion) {
    // Counted from here in the lane of the work that asked, so the lane's settle waits for the transfer.
    foundation::Background::Deferred deferred;
    if (auto refused = refuseAddress(request)) {
        deferred.finish(
            [completion = std::move(completion), cancellation = request.cancellation,
             result = std::move(*refused)]() mutable { completion(outcomeFor(cancellation, std::move(result))); });
        return;
    }
    auto transfer = std::make_unique<Transfer>(std::move(deferred));
    transfer->request = request;
    transfer->completion = std::move(completion);
    transfer->picture =
        request.origin == "image" || transfer->deferred.lane() == foundation::Background::Lane::Pictures;
    if (request.cancellation) request.cancellation->setHandler([] { NetworkThread::shared().noteCancel(); });
    NetworkThread::shared().add(std::move(transfer));
}

} // namespace net
