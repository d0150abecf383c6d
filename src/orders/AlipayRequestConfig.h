#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// Turns one registration order into a payment with the mobile payment service: the order text, its RSA
// signature with the merchant's key (the secret setting "merchantPrivateKey"), the signed order string handed
// to the payment client with the scheme to return on, and, when the service answers, the outcome shown to the
// candidate and reported to the exam office together with the stored "param" record.
//
// The key is read from the setting at each payment and used in memory only; nothing of it reaches a file or
// the console.
class AlipayRequestConfig {
public:
    using Text = std::optional<std::string>;

    AlipayRequestConfig() = delete;

    // The fields of the order text, in the text's order; an absent value leaves its field out.
    struct OrderSpec {
        Text partner;
        Text seller_id;
        Text out_trade_no;
        Text subject;
        Text body;
        Text total_fee;
        Text notify_url;
        Text service;
        Text payment_type;
        Text _input_charset;
        Text it_b_pay;
    };

    static constexpr const char* kParamKey = "param";
    // Posted on the main thread once a payment's report has been sent and answered (or has failed), so that
    // an order list on screen reads the orders again and no longer offers the paid one.
    static constexpr const char* kReportSentNotification = "paymentReportSent";
    static constexpr const char* kSignFailedTitle = "提示";
    static constexpr const char* kSignFailedMessage = "订单参数错误";

    // The order cell's pay: the eight values of the order, the service's constants, the merchant key from the
    // settings and the application's scheme. While an earlier payment still waits for the service's answer a
    // new one is not started.
    static void alipayWithPartner(const Text& partner, const Text& seller, const Text& tradeNO,
                                  const Text& productName, const Text& productDescription, const Text& amount,
                                  const Text& notifyURL, const Text& itBPay);
    // Builds, checks and signs the order text and hands it to the payment client. A value that could change
    // the text's fields, a missing or unusable key and a failed signature all end here with the alert
    // "提示" / "订单参数错误" / "确定": the payment client is not called and nothing is reported.
    static void alipayWithPartner(const Text& partner, const Text& seller, const Text& tradeNO,
                                  const Text& productName, const Text& productDescription, const Text& amount,
                                  const Text& notifyURL, const Text& service, const Text& paymentType,
                                  const Text& inputCharset, const Text& itBPay, const Text& privateKey,
                                  const std::string& appScheme);

    // field="value" for every present value, "&" before every field but "partner"; values as they are.
    static std::string orderText(const OrderSpec& spec);
    // A value that can go between the text's double quotes: no double quote, no "&", no control character.
    static bool isSafeOrderValue(std::string_view value);
    static bool isSafeOrderSpec(const OrderSpec& spec);

    // The signature of the order text (up to its first zero byte): RSASSA-PKCS1-v1_5 over SHA-1 with the
    // merchant's key (a PEM text or its Base64 body of an unencrypted PKCS#8 or PKCS#1 RSA key), in Base64,
    // escaped so that "+", "/" and "=" read "%2B", "%2F" and "%3D". Nothing when the key does not decode,
    // is not RSA, fails its check, or signing fails.
    static std::optional<std::string> genSignedStringWithPrivateKey(const std::string& privateKey,
                                                                   const std::string& orderSpec);

    // The order text followed by &sign="…"&sign_type="RSA".
    static std::string signedOrderString(const std::string& orderSpec, const std::string& signedString);
    // Hands the signed order string to the payment client with the scheme; the result comes to
    // onPayResult(). Without a signature nothing happens.
    static void payWithAppScheme(const std::string& appScheme, const std::string& orderSpec,
                                 const Text& signedString);

    // The payment service's answer (main thread): the outcome's alert and the report, in the order the
    // outcome asks for ("9000": report, then the success alert; otherwise the failure alert, then the report).
    static void onPayResult(const nlohmann::json& result);
    // The words for a failure code ("6001" -> "操作取消"); empty for any code not known, or none.
    static std::string failureText(const std::string& resultStatus);
    // The stored "param" record with "paystatus" and "paymsg" added for the result.
    static nlohmann::json reportParams(const nlohmann::json& result);

    // Reports the outcome to the exam office's "PaymentOrderRecords", once; failures are shown, not retried.
    static void sendOrderLog(const nlohmann::json& params);
    // The report's reply: whatever it says, nothing on screen changes.
    static void loadOrderlog(const std::string& body);
};
