#pragma once

#include "demo/HttpGet.h"
#include "demo/Query.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace demo {

// A signed order string as the application hands it to the payment client:
//   partner="…"&seller_id="…"&…&it_b_pay="30m"&sign="<escaped Base64>"&sign_type="RSA"
struct SignedOrder {
    std::string orderText; // everything before "&sign=": the text the signature covers
    QueryPairs fields;     // the order text's fields in order, quotes removed
    std::string sign;      // the "sign" value as it came (percent-escaped Base64)
    std::string signType;  // "RSA"

    std::optional<std::string> field(const std::string& name) const;
};

// Splits a signed order string; nothing when it has no "sign" field or is not made of name="value" fields.
std::optional<SignedOrder> parseSignedOrder(const std::string& text);

// What the payment service decided about one order.
struct PaymentResult {
    bool parsed = false;
    bool verified = false;     // the signature is the demo merchant's over the order text
    std::string resultStatus;  // "9000" paid, "4001" refused order, or the code the person chose
    std::string memo;          // the service's words for the code
    // The address the service returns to the application on:
    //   <scheme>://safepay/?resultStatus=<code>&memo=<text>&result=<text>
    // every value escaped (only A-Z a-z 0-9 - . _ ~ kept); "result" is the signed order string followed by
    // &success="true" when paid, and empty otherwise.
    std::string returnUrl;
    bool notified = false;     // the exam office accepted the payment notification ("checkPay")
    SignedOrder order;
};

// The stand-in payment service. It checks the order's signature with the demo merchant's public key (RSA
// PKCS #1 v1.5 over SHA-1 of the order text, the "sign" value being percent-escaped Base64), decides the
// result, tells the exam office at the order's "notify_url" when an order is paid (waiting for its word at most
// kNotifySeconds), and builds the return URL.
class PaymentService {
public:
    PaymentService();
    ~PaymentService();

    // The merchant's key: its public half verifies signed orders.
    void setMerchantKey(std::shared_ptr<EVP_PKEY> key);
    void setNotificationKey(std::string key);

    bool verify(const SignedOrder& order) const;

    // The service's answer to a signed order string. `chosenCode` is what the person at the payment page chose
    // ("6001" to cancel, "6002" for a lost connection, …); none pays. An order whose signature does not verify
    // is refused with "4001" whatever was chosen.
    PaymentResult pay(const std::string& signedOrder, const std::optional<std::string>& chosenCode = std::nullopt,
                      const std::string& appScheme = "Korvel");

    std::vector<PaymentResult> history() const;

    // How long a paid order's notification to the exam office may take in all; one that has not been accepted
    // by then is taken as not accepted (the payment stands, as when the exam office refuses it).
    static constexpr double kNotifySeconds = 5;
    // Ends the notifications on their way now (the service stops): each is taken as not accepted.
    void callOff();

    // The service's words for a result code ("9000" → "支付成功").
    static std::string memoFor(const std::string& code);

private:
    bool notifyPaid(const SignedOrder& order);

    std::shared_ptr<EVP_PKEY> m_publicKey;
    std::string m_notificationKey;
    HttpCalls m_notifications;
    mutable std::mutex m_mutex;
    std::vector<PaymentResult> m_history;
};

} // namespace demo
