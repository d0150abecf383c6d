#pragma once

#include "demo/HttpServerBase.h"
#include "demo/PaymentService.h"

#include <optional>
#include <string>

namespace demo {

// The payment service at an address of its own, for a shell that runs apart from the demo servers. "/pay" takes
// the signed order string ("order"), the result the person chose at the payment page ("code"; none goes through
// with the payment) and the scheme to return to ("scheme", "Korvel" when absent), lets the service decide (a
// signature that does not verify gives "4001"; a paid order is notified to the exam office), and answers
// {"resultStatus": …, "memo": …, "returnUrl": "Korvel://safepay/?…"} as JSON.
class PaymentServer : public HttpServerBase {
public:
    explicit PaymentServer(PaymentService& service);
    ~PaymentServer() override;

    // "http://127.0.0.1:P/pay"
    std::string payUrl() const;
    // Calls off the notifications to the exam office still on their way, so that the payment being answered
    // ends at once, then stops answering.
    void stop();

protected:
    std::string operationFor(const std::string& path) const override;
    Reply handle(const RecordedRequest& request) override;
    std::string jsonContentType() const override;
    std::string wrongContentType() const override;
    std::pair<int, std::string> refusalFor(const std::string& operation) const override;

private:
    PaymentService& m_service;
};

// The address that hands a signed order to the payment service at `payUrl` (a PaymentServer's address) as the
// person at the payment page chose (`chosenCode`; none goes through with the payment).
std::string payRequestUrl(const std::string& payUrl, const std::string& signedOrder,
                          const std::optional<std::string>& chosenCode, const std::string& appScheme);

// The return URL the service at `payUrl` opens into the application, read from its answer (HTTP status and
// body); nothing with the reason in `error` when the answer holds none.
std::optional<std::string> returnUrlFrom(const std::string& payUrl, int status, const std::string& body,
                                         std::string* error = nullptr);

} // namespace demo
