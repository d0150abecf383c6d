#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace services {

// Stand-in for the mobile payment service's client library. pay() takes the signed order string and the
// scheme to return on, returns at once and keeps the callback waiting; the payment service later opens
// "<scheme>://safepay/?<result>" into the application, whose delegate hands the URL to
// processOrderResult(), which delivers the result dictionary to the waiting callback, or, when none waits,
// to the fallback given with the URL. The authorisation path ("platformapi") works the same way.
//
// The result travels in the URL's query either as a percent-escaped JSON object or as key=value pairs;
// either way the callback receives a dictionary of texts, among them "resultStatus" ("9000" = paid).
// Callbacks run on the thread that processes the URL (the main thread).
class PaymentClient {
public:
    using Callback = std::function<void(const nlohmann::json& result)>;

    struct Request {
        std::string kind;  // "pay" or "auth"
        std::string orderString;
        std::string scheme;
    };

    static PaymentClient& shared();

    void pay(const std::string& orderString, const std::string& scheme, Callback callback);
    void auth(const std::string& authInfo, const std::string& scheme, Callback callback);

    // The payment the person is at the payment service with (the order cells' guard against a second
    // payment), and the authorisation waiting for its result, if any.
    std::optional<Request> pendingPayment() const;
    std::optional<Request> pendingAuth() const;
    // The payment whose callback still waits for a result: the pending one, or one the person came back
    // from without an answer, until a result or the next pay() uses the callback up.
    std::optional<Request> awaitedPayment() const;
    // Every request made, in order.
    std::vector<Request> requests() const;
    // Told of every pay() and auth() as it is made (the shell shows the request to the person).
    void setRequestObserver(std::function<void(const Request&)> observer);

    // The person came back from the payment service without an answer: the payment is no longer pending,
    // so that a new one may start, but its callback keeps waiting, since the person may go back and finish
    // and the service then still sends the result. Nothing happens when no payment is pending.
    void releasePendingPayment();

    // Processing of a return URL: the result goes to the waiting callback (which is then used up), else
    // to fallback (when given).
    void processOrderResult(const std::string& url, const Callback& fallback);
    void processAuthResult(const std::string& url, const Callback& fallback);

    // The return URL the payment service opens with a result.
    static std::string resultUrl(const std::string& scheme, const std::string& host,
                                 const std::string& resultStatus, const std::string& memo = "",
                                 const std::string& result = "");
    // The result dictionary a return URL carries; an empty object when its query holds none.
    static nlohmann::json parseResult(const std::string& url);

    // Back to a fresh client (tests).
    void reset();

private:
    PaymentClient() = default;
    // awaited: the request the waiting callback belongs to, when one is kept apart from pending.
    void deliver(std::optional<Callback>& waiting, std::optional<Request>& pending, std::optional<Request>* awaited,
                 const std::string& url, const Callback& fallback);

    mutable std::mutex m_mutex;
    std::optional<Callback> m_payCallback;
    std::optional<Callback> m_authCallback;
    std::optional<Request> m_pendingPay;
    // The request m_payCallback belongs to.
    std::optional<Request> m_awaitedPay;
    std::optional<Request> m_pendingAuth;
    std::vector<Request> m_requests;
    std::function<void(const Request&)> m_observer;
};

} // namespace services
