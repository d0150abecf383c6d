/*
 * Records pay and auth requests and routes the result URL that comes back to the callback waiting
 * for it. pay() and auth() each store one callback and one pending request, replacing any earlier
 * one, log the request and notify the single observer. The process functions parse the returning
 * URL and pass the result through deliver() to that callback, or to a fallback when none is
 * waiting. One mutex guards all state, and callbacks and the observer run after it is released.
 */
#include "services/PaymentClient.h"

#include "foundation/PercentEscape.h"
#include "foundation/Text.h"
#include "foundation/Values.h"

namespace services {

PaymentClient& PaymentClient::shared() {
    // Never destroyed: screens that die at exit still switch it off, post to it or read it.
    static PaymentClient& client = *new PaymentClient;
    return client;
}

void PaymentClient::pay(const std::string& orderString, const std::string& scheme, Callback callback) {
    Request request{"pay", orderString, scheme};
    std::function<void(const Request&)> observer;
    {
        std::lock_guard lock(m_mutex);
        // A second pay() before its result arrives replaces the first callback, which is then
        // never called.
        m_payCallback = std::move(callback);
        m_pendingPay = request;
        // Pending and awaited start out equal; releasePendingPayment() clears only the pending
        // one, so awaitedPayment() keeps reporting the request until its result is delivered.
        m_awaitedPay = request;
        m_requests.push_back(request);
        observer = m_observer;
    }
    // Called on a copy taken under the lock, so the observer may call back into the client.
    if (observer)
        observer(request);
}

void PaymentClient::auth(const std::string& authInfo, const std::string& scheme, Callback callback) {
    Request request{"auth", authInfo, scheme};
    std::function<void(const Request&)> observer;
    {
        std::lock_guard lock(m_mutex);
        m_authCallback = std::move(callback);
        m_pendingAuth = request;
        m_requests.push_back(request);
        observer = m_observer;
    }
    if (observer)
        observer(request);
}

std::optional<PaymentClient::Request> PaymentClient::pendingPayment() const {
    std::lock_guard lock(m_mutex);
    return m_pendingPay;
}

std::optional<PaymentClient::Request> PaymentClient::pendingAuth() const {
    std::lock_guard lock(m_mutex);
    return m_pendingAuth;
}

std::optional<PaymentClient::Request> PaymentClient::awaitedPayment() const {
    std::lock_guard lock(m_mutex);
    return m_awaitedPay;
}

void PaymentClient::releasePendingPayment() {
    std::lock_guard lock(m_mutex);
    m_pendingPay.reset();
}

std::vector<PaymentClient::Request> PaymentClient::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void PaymentClient::setRequestObserver(std::function<void(const Request&)> observer) {
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

void PaymentClient::deliver(std::optional<Callback>& waiting, std::optional<Request>& pending,
                            std::optional<Request>* awaited, const std::string& url, const Callback& fallback) {
    auto result = parseResult(url);
    std::optional<Callback> callback;
    {
        std::lock_guard lock(m_mutex);
        // A result is delivered once: the waiting callback is used up by it.
        callback.swap(waiting);
        pending.reset();
        if (awaited) awaited->reset();
    }
    // Tests both that a callback was waiting and that it holds a function; otherwise the fallback
    // gets the result, which is also where a second result for the same request goes.
    if (callback && *callback)
        (*callback)(result);
    else if (fallback)
        fallback(result);
}

void PaymentClient::processOrderResult(const std::string& url, const Callback& fallback) {
    deliver(m_payCallback, m_pendingPay, &m_awaitedPay, url, fallback);
}

void PaymentClient::processAuthResult(const std::string& url, const Callback& fallback) {
    deliver(m_authCallback, m_pendingAuth, nullptr, url, fallback);
}

std::string PaymentClient::resultUrl(const std::string& scheme, const std::string& host,
                                     const std::string& resultStatus, const std::string& memo,
                                     const std::string& result) {
    nlohmann::json body = {{"resultStatus", resultStatus}, {"memo", memo}, {"result", result}};
    return scheme + "://" + host + "/?" + foundation::escapeQuery(body.dump());
}

nlohmann::json PaymentClient::parseResult(const std::string& url) {
    nlohmann::json result = nlohmann::json::object();
    auto question = url.find('?');
    if (question == std::string::npos)
        return result;
    std::string query = url.substr(question + 1);
    if (auto hash = query.find('#'); hash != std::string::npos)
        query.erase(hash);

    auto decoded = foundation::percentDecode(query);
    // A query that decodes to a JSON object is used as it is: each value with a text form becomes
    // a string, and the pair form below is not tried.
    if (auto parsed = foundation::parseJson(decoded); parsed && parsed->is_object()) {
        for (auto& [key, value] : parsed->items())
            if (auto text = foundation::textForm(&value))
                result[key] = *text;
        return result;
    }
    std::size_t start = 0;
    // The <= lets an empty query or the piece after a final '&' be seen once; start then passes
    // size and the loop ends.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        auto piece = query.substr(start, end - start);
        if (!piece.empty()) {
            auto eq = piece.find('=');
            auto key = foundation::percentDecode(piece.substr(0, eq));
            auto value = eq == std::string::npos ? std::string() : foundation::percentDecode(piece.substr(eq + 1));
            // A pair that does not decode to text (bytes that are not UTF-8) is no part of the result: it
            // could be neither logged nor stored.
            bool text = foundation::isValidUtf8(key) && foundation::isValidUtf8(value);
            // The first value for a key wins and empty keys are skipped: "a=1&b&a=3" gives a "1"
            // and b "", and the second a is dropped.
            if (text && !key.empty() && !result.contains(key)) result[key] = value;
        }
        start = end + 1;
    }
    return result;
}

void PaymentClient::reset() {
    std::lock_guard lock(m_mutex);
    m_payCallback.reset();
    m_authCallback.reset();
    m_pendingPay.reset();
    m_awaitedPay.reset();
    m_pendingAuth.reset();
    m_requests.clear();
    // Callbacks dropped here are never called, even if a result arrives later.
    m_observer = nullptr;
}

} // namespace services
