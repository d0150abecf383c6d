/*
 * Builds GET addresses from a JSON object of parameters, logs them with secret values masked and
 * long ones cut, and hands them to net::Transport. It turns the transport's result into the
 * helper's three-optional callback. The timeout and the message presenter are process-wide state
 * shared by every request: the timeout as an atomic, the presenter behind a mutex. The
 * reachability test reads the shared monitor and, on failure, shows its message on the main
 * thread, whichever thread asked.
 */
#include "core/HttpHelper.h"

#include "kit/Hud.h"

#include "foundation/Console.h"
#include "foundation/PercentEscape.h"
#include "foundation/RunLoop.h"
#include "foundation/Values.h"
#include "net/Reachability.h"

#include <atomic>
#include <mutex>
#include <string_view>

namespace {

// This is atomic because setTimeout may run on a different thread from the requests that read it.
std::atomic<double> g_timeout{15.0};
std::mutex g_presenterMutex;
HttpHelper::Presenter g_presenter;

// Only these exact, case-sensitive parameter names have their values hidden in the log.
bool isSecretKey(std::string_view key) { return key == "passwd" || key == "newpasswd" || key == "uk"; }

// An uploaded photo runs to thousands of characters; the console shows only how long it is.
bool isPictureKey(std::string_view key) { return key == "imageBase64"; }

// A long address (a long search text, typed or pasted) is logged as its beginning and its length; the cut
// never splits a character.
std::string cutForLog(std::string address) {
    if (address.size() <= HttpHelper::kMostLoggedBytes) {
        return address;
    }
    const std::size_t whole = address.size();
    std::size_t cut = HttpHelper::kMostLoggedBytes;
    // Backs up over UTF-8 continuation bytes (10xxxxxx) so the cut lands before a character's
    // first byte. If a three-byte character occupies bytes 4094 to 4096, cut moves from 4096 to
    // 4094 and the whole character is dropped.
    while (cut > 0 && (static_cast<unsigned char>(address[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    address.resize(cut);
    // The length reported is that of the whole text before cutting, which is the masked text when
    // maskedForLog calls this.
    address += "… (" + std::to_string(whole) + " bytes)";
    return address;
}

} // namespace

std::string HttpHelper::parseParams(const nlohmann::json& params) {
    std::string query;
    if (!params.is_object()) {
        return query;
    }
    // items() follows nlohmann::json's key-sorted order, so {"page":2,"cid":5} gives
    // "cid=5&page=2&". The trailing "&" is kept, because get appends this text straight after the
    // URL.
    for (const auto& [key, value] : params.items()) {
        const std::optional<std::string> text = foundation::textForm(value);
        // A value with no text form, such as null, is dropped together with its key.
        if (!text) {
            continue;
        }
        query += foundation::escapeQuery(key);
        query += '=';
        query += foundation::escapeQuery(*text);
        query += '&';
    }
    return query;
}

std::string HttpHelper::maskedForLog(const std::string& url) {
    const std::size_t question = url.find('?');
    if (question == std::string::npos) {
        return cutForLog(url);
    }
    std::string masked;
    masked.reserve(url.size());
    masked.append(url, 0, question + 1);
    const std::string_view query = std::string_view(url).substr(question + 1);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = query.find('&', start);
        const bool last = end == std::string_view::npos;
        if (last) {
            end = query.size();
        }
        const std::string_view pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            masked += pair;
        } else {
            // Keys are short; only an escaped one needs decoding before it is compared.
            const std::string_view rawKey = pair.substr(0, eq);
            // Only an escaped key is decoded, so an escaped spelling of "passwd" is still masked.
            // The original raw key is what gets written out.
            const bool escaped = rawKey.find('%') != std::string_view::npos;
            const std::string decoded = escaped ? foundation::percentDecode(rawKey) : std::string();
            const std::string_view key = escaped ? std::string_view(decoded) : rawKey;
            if (isSecretKey(key)) {
                masked.append(rawKey).append("=***");
            } else if (isPictureKey(key)) {
                // The count is of the escaped value's characters: "imageBase64=abcd" becomes
                // "imageBase64=(4 characters)".
                masked.append(rawKey).append("=(").append(std::to_string(pair.size() - eq - 1)).append(" characters)");
            } else {
                masked += pair;
            }
        }
        if (last) {
            break;
        }
        masked += '&';
        start = end + 1;
    }
    return cutForLog(std::move(masked));
}

void HttpHelper::get(const std::string& url, const nlohmann::json& params, FinishBlock finish,
                     std::shared_ptr<net::Cancellation> cancellation) {
    net::Request request;
    request.cancellation = std::move(cancellation);
    // Leaves room for the parameters so the appends below rarely reallocate.
    request.url.reserve(url.size() + 64);
    request.url = url;
    request.url += parseParams(params);
    request.timeoutSeconds = g_timeout.load();
    request.origin = "helper";
    foundation::Console::log(maskedForLog(request.url));
    // The request waits on the network thread; only its completion takes a worker of the pool.
    net::Transport::begin(request, [finish = std::move(finish)](net::Result result) {
        // Called off on purpose (the person quit): no screen hears of it, so none shows a network error.
        if (!finish || (result.error && result.error->kind == net::ErrorKind::Cancelled)) {
            return;
        }
        if (result.ok()) {
            finish(result.response, std::move(result.body), std::nullopt);
        } else {
            // On failure, both the response and the data are absent and only the error is passed
            // on.
            finish(std::nullopt, std::nullopt, result.error);
        }
    });
}

bool HttpHelper::NetWorkIsOK() { return net::Reachability::shared().isReachable(); }

bool HttpHelper::isNetWorkReachable() {
    if (NetWorkIsOK()) {
        return true;
    }
    const std::string message = "没有网络";
    Presenter presenter;
    {
        std::lock_guard lock(g_presenterMutex);
        // The presenter is copied under the lock and called after the lock is released. A
        // presenter that calls setPresenter therefore does not deadlock, and a slow one does not
        // hold up other callers.
        presenter = g_presenter;
    }
    if (!presenter) presenter = [](const std::string& text) { kit::Hud::shared().showImage(std::nullopt, text); };
    if (foundation::RunLoop::isMainThread()) {
        presenter(message);
    } else {
        // Off the main thread, the message is queued and false is returned without waiting for it
        // to be shown. The lambda holds its own copies of the presenter and the message.
        foundation::MainQueue::async([presenter, message] { presenter(message); });
    }
    return false;
}

void HttpHelper::setTimeout(double seconds) { g_timeout = seconds; }

double HttpHelper::timeout() { return g_timeout.load(); }

void HttpHelper::setPresenter(Presenter presenter) {
    std::lock_guard lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

