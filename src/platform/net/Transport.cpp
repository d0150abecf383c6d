#include "net/Transport.h"

#include "net/Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string_view>
#include <strings.h>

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

struct Exchange {
    std::string body;
    Response response;
    double timeoutSeconds = 60.0;
    std::size_t maxBodyBytes = 0;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    bool idleTimedOut = false;
    bool tooLarge = false;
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

Result Transport::send(const Request& request) {
    Observer observer;
    {
        std::lock_guard lock(sharedState().mutex);
        observer = sharedState().observer;
    }
    if (observer) {
        observer(request);
    }
    return shared()->perform(request);
}

void CurlTransport::setLimits(const Limits& limits) {
    std::lock_guard lock(sharedState().mutex);
    sharedState().limits = limits;
}

CurlTransport::Limits CurlTransport::limits() {
    std::lock_guard lock(sharedState().mutex);
    return sharedState().limits;
}

CurlTransport::CurlTransport() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result CurlTransport::perform(const Request& request) {
    const std::optional<Url> url = Url::parse(request.url);
    if (!url) {
        return failure(ErrorKind::InvalidUrl, "invalid URL: " + request.url);
    }
    if (!url->isHttp()) {
        return failure(ErrorKind::UnsupportedUrl, "unsupported URL: " + request.url);
    }

    CURL* curl = threadHandle().acquire();
    if (curl == nullptr) {
        return failure(ErrorKind::Other, "could not start a request");
    }
    const Limits bounds = limits();
    Exchange exchange;
    exchange.timeoutSeconds = request.timeoutSeconds;
    exchange.maxBodyBytes = bounds.maxBodyBytes;
    char message[CURL_ERROR_SIZE] = {};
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
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);

    const CURLcode code = curl_easy_perform(curl);
    Result result;
    if (code != CURLE_OK) {
        const ErrorKind kind = exchange.idleTimedOut                                  ? ErrorKind::TimedOut
                               : exchange.tooLarge || code == CURLE_FILESIZE_EXCEEDED ? ErrorKind::TooLarge
                                                                                      : kindOf(code);
        const std::string detail = message[0] != '\0' ? message : curl_easy_strerror(code);
        result = failure(kind, std::string(toString(kind)) + " (" + detail + ")");
    } else {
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
    }
    threadHandle().release(curl);
    return result;
}

} // namespace net
