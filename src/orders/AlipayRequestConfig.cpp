/*
 * Builds, signs and sends a payment order, then reports its outcome to the exam office.
 * alipayWithPartner refuses values holding a quote, "&" or control characters, joins the present
 * fields into a quoted key=value text, signs it with the merchant RSA key using SHA-1 and PKCS#1
 * v1.5 padding, percent-escapes the Base64 signature and hands the text with its sign fields to
 * the payment client. The client's result reaches onPayResult, which merges the status into the
 * parameters stored under kParamKey and sends them, posting kReportSentNotification once the
 * report request ends. A refused value, a missing key or a failed signature shows the sign-failure
 * notice; a payment already pending makes the call return silently.
 */
#include "orders/AlipayRequestConfig.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "foundation/Console.h"
#include "foundation/Digest.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PercentEscape.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "foundation/Values.h"
#include "kit/Alerts.h"
#include "kit/Application.h"
#include "services/PaymentClient.h"
#include "ui/ScreenHelpers.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using foundation::Json;


void signingFailed() { ui::showTitledNotice(AlipayRequestConfig::kSignFailedTitle, AlipayRequestConfig::kSignFailedMessage); }


// Bytes that must not outlive their use (the decoded key) are wiped when released.
struct SecretBytes {
    std::string bytes;
    // The destructor overwrites the bytes with OPENSSL_cleanse on every exit, early returns
    // included.
    ~SecretBytes() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

// The Base64 body of a PEM text, or the text itself when it has no PEM armour.
std::string keyBody(const std::string& key) {
    // Text without "-----BEGIN" is taken as bare Base64 and returned unchanged.
    const auto begin = key.find("-----BEGIN");
    if (begin == std::string::npos) return key;
    const auto bodyStart = key.find('\n', begin);
    const auto end = key.find("-----END", begin);
    // Armour without a line break after BEGIN, or without an END marker after it, gives an empty
    // body, which yields no key.
    if (bodyStart == std::string::npos || end == std::string::npos || end < bodyStart) return {};
    // For "-----BEGIN X-----\nAAA\n-----END X-----" the body runs from after the first line break
    // to just before END, here "AAA\n".
    return key.substr(bodyStart + 1, end - bodyStart - 1);
}

using PKeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Returns the key only when it decodes, parses as an RSA private key and passes OpenSSL's
// consistency check; any failure returns an empty pointer.
PKeyPtr checkedRsaKey(const std::string& key) {
    PKeyPtr none(nullptr, &EVP_PKEY_free);
    SecretBytes der;
    {
        SecretBytes body{keyBody(key)};
        auto decoded = foundation::base64Decode(body.bytes);
        if (!decoded || decoded->empty()) return none;
        der.bytes = std::move(*decoded);
    }
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.bytes.data());
    // d2i_AutoPrivateKey works out the DER key format itself and advances cursor past what it
    // read.
    PKeyPtr pkey(d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der.bytes.size())), &EVP_PKEY_free);
    if (!pkey || EVP_PKEY_is_a(pkey.get(), "RSA") != 1) return none;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> check(
        EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr), &EVP_PKEY_CTX_free);
    // EVP_PKEY_check tests that the key's parts agree with each other, not only that they parse.
    if (!check || EVP_PKEY_check(check.get()) != 1) return none;
    return pkey;
}

// Signs in two passes: the first EVP_DigestSignFinal call only reports the largest signature size,
// the second writes it, and the string is then cut to the length actually written.
std::optional<std::string> signSha1(EVP_PKEY* pkey, std::string_view message) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx) return std::nullopt;
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha1(), nullptr, pkey) != 1) return std::nullopt;
    // pctx belongs to ctx and is freed with it, so it is not freed here.
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) return std::nullopt;
    if (EVP_DigestSignUpdate(ctx.get(), message.data(), message.size()) != 1) return std::nullopt;
    std::size_t length = 0;
    if (EVP_DigestSignFinal(ctx.get(), nullptr, &length) != 1) return std::nullopt;
    std::string signature(length, '\0');
    if (EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length) != 1)
        return std::nullopt;
    signature.resize(length);
    return signature;
}

} // namespace

// Fields appear in this fixed order and absent ones are skipped; partner "P" and total_fee "1"
// alone give partner="P"&total_fee="1".
std::string AlipayRequestConfig::orderText(const OrderSpec& spec) {
    const std::pair<const char*, const Text*> fields[] = {
        {"partner", &spec.partner},         {"seller_id", &spec.seller_id},
        {"out_trade_no", &spec.out_trade_no}, {"subject", &spec.subject},
        {"body", &spec.body},               {"total_fee", &spec.total_fee},
        {"notify_url", &spec.notify_url},   {"service", &spec.service},
        {"payment_type", &spec.payment_type}, {"_input_charset", &spec._input_charset},
        {"it_b_pay", &spec.it_b_pay},
    };
    std::string text;
    for (const auto& [name, value] : fields) {
        if (!*value) continue;
        if (std::string_view(name) != "partner") text += "&";
        text += name;
        text += "=\"";
        text += **value;
        text += "\"";
    }
    return text;
}

bool AlipayRequestConfig::isSafeOrderValue(std::string_view value) {
    for (unsigned char c : value) {
        // Bytes from 0x80 up pass, so UTF-8 text such as a Chinese subject is accepted.
        if (c == '"' || c == '&' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool AlipayRequestConfig::isSafeOrderSpec(const OrderSpec& spec) {
    for (const Text* value : {&spec.partner, &spec.seller_id, &spec.out_trade_no, &spec.subject, &spec.body,
                              &spec.total_fee, &spec.notify_url, &spec.service, &spec.payment_type,
                              &spec._input_charset, &spec.it_b_pay}) {
        // Absent fields are not checked, since orderText leaves them out.
        if (*value && !isSafeOrderValue(**value)) return false;
    }
    return true;
}

void AlipayRequestConfig::alipayWithPartner(const Text& partner, const Text& seller, const Text& tradeNO,
                                            const Text& productName, const Text& productDescription,
                                            const Text& amount, const Text& notifyURL, const Text& itBPay) {
    // Fills in the fixed service, payment type "1" and charset "UTF-8", and takes the key and app
    // scheme from Config.
    alipayWithPartner(partner, seller, tradeNO, productName, productDescription, amount, notifyURL,
                      std::string("mobile.securitypay.pay"), std::string("1"), std::string("UTF-8"), itBPay,
                      Config::shared().secret(Config::kMerchantPrivateKey), Config::shared().appScheme());
}

void AlipayRequestConfig::alipayWithPartner(const Text& partner, const Text& seller, const Text& tradeNO,
                                            const Text& productName, const Text& productDescription,
                                            const Text& amount, const Text& notifyURL, const Text& service,
                                            const Text& paymentType, const Text& inputCharset,
                                            const Text& itBPay, const Text& privateKey,
                                            const std::string& appScheme) {
    // The candidate is already at the payment service with an earlier tap's order.
    if (services::PaymentClient::shared().pendingPayment()) return;

    const OrderSpec spec{partner, seller,  tradeNO,     productName, productDescription, amount,
                         notifyURL, service, paymentType, inputCharset, itBPay};
    // A quote or "&" inside a value would add fields of the sender's choosing to a text our signature
    // certifies.
    if (!isSafeOrderSpec(spec)) {
        signingFailed();
        return;
    }
    // The key setting is checked before any text is built; its absence is also logged.
    if (!privateKey) {
        foundation::Console::log("payment: the merchant key setting is missing");
        signingFailed();
        return;
    }
    const std::string text = orderText(spec);
    // Signs exactly the text that is sent, so the order must not change between these two steps.
    auto signature = genSignedStringWithPrivateKey(*privateKey, text);
    if (!signature) {
        signingFailed();
        return;
    }
    payWithAppScheme(appScheme, text, signature);
}

std::optional<std::string> AlipayRequestConfig::genSignedStringWithPrivateKey(const std::string& privateKey,
                                                                             const std::string& orderSpec) {
    PKeyPtr pkey = checkedRsaKey(privateKey);
    if (!pkey) return std::nullopt;
    auto signature = signSha1(pkey.get(), foundation::upToFirstZero(orderSpec));
    if (!signature) return std::nullopt;
    // Base64 output can hold "+", "/" and "=", all in the escaped set, so they reach the payment
    // text percent-escaped.
    return foundation::escapeLegacy(foundation::base64Encode(*signature), "!*'();:@&=+$,/?%#[]");
}

std::string AlipayRequestConfig::signedOrderString(const std::string& orderSpec, const std::string& signedString) {
    // Appends the signature fields after the order's own, e.g. ...&sign="S"&sign_type="RSA".
    return orderSpec + "&sign=\"" + signedString + "\"&sign_type=\"RSA\"";
}

void AlipayRequestConfig::payWithAppScheme(const std::string& appScheme, const std::string& orderSpec,
                                           const Text& signedString) {
    // With no signature nothing is sent.
    if (!signedString) return;
    services::PaymentClient::shared().pay(signedOrderString(orderSpec, *signedString), appScheme,
                                          [](const Json& result) { onPayResult(result); });
}

std::string AlipayRequestConfig::failureText(const std::string& resultStatus) {
    // Any status not listed gives an empty text, which onPayResult shows as a notice without a
    // message.
    if (resultStatus == "6001") return "操作取消";
    if (resultStatus == "4000") return "系统异常";
    if (resultStatus == "4001") return "订单参数错误";
    if (resultStatus == "6002") return "网络异常";
    return "";
}

namespace {

std::string resultStatusOf(const Json& result) {
    const Json* status = foundation::find(result, "resultStatus");
    // A missing status or one sent as a number reads as empty, so only the text "9000" counts as
    // success.
    return foundation::isText(status) ? status->get<std::string>() : std::string();
}

} // namespace

Json AlipayRequestConfig::reportParams(const Json& result) {
    Json params = Json::object();
    // Starts from the stored parameters; a missing or non-object value starts from an empty
    // object.
    if (auto stored = foundation::UserDefaults::standard().get(kParamKey); stored && stored->is_object())
        params = *stored;
    const std::string status = resultStatusOf(result);
    if (status == "9000") {
        // Success sends paystatus as the number 1; failure sends the text "-1".
        params["paystatus"] = 1;
        params["paymsg"] = "success";
    } else {
        params["paystatus"] = "-1";
        // The request helper escapes every value once, so the office reads the words themselves.
        params["paymsg"] = failureText(status);
    }
    return params;
}

void AlipayRequestConfig::onPayResult(const Json& result) {
    foundation::Console::log("resulet = " + result.dump());
    const Json params = reportParams(result);
    // On success the report goes out before the notice; on failure the notice comes first.
    if (resultStatusOf(result) == "9000") {
        sendOrderLog(params);
        ui::showTitledNotice("提示", "订单支付成功，由于数据延迟的问题，可能无法及时更新支付状态，请稍后查看");
        return;
    }
    const std::string words = failureText(resultStatusOf(result));
    ui::showTitledNotice("提示", words.empty() ? std::nullopt : std::optional<std::string>(words));
    sendOrderLog(params);
}

void AlipayRequestConfig::sendOrderLog(const Json& params) {
    // Without a network no report is sent and the report notification is not posted.
    if (!HttpHelper::NetWorkIsOK()) {
        ui::showTitledNotice("警告", "请检查网络");
        return;
    }
    ui::setNetworkActivity(true);
    const std::string url = Config::shared().examBase() + "kvt/" + "appAction_PaymentOrderRecords.action?" +
                            "pt=2&";
    HttpHelper::get(url, params,
                    [](const HttpHelper::Response&, const std::optional<std::string>& body,
                       const std::optional<net::Error>& error) {
                        if (error) {
                            foundation::MainQueue::async([] { ui::showTitledNotice("警告", "网络错误"); });
                        } else if (body) {
                            // Synchronous because the task captures body by reference, and body
                            // lives only as long as this callback.
                            foundation::MainQueue::sync([&] { loadOrderlog(*body); });
                        } else {
                            foundation::MainQueue::async([] { ui::showTitledNotice("警告", "请检查网络"); });
                        }
                        // Runs after every outcome of a sent report, so listeners hear of each
                        // one, failed or not.
                        foundation::MainQueue::async([] {
                            ui::setNetworkActivity(false);
                            foundation::NotificationCenter::defaultCenter().post(kReportSentNotification);
                        });
                    });
}

void AlipayRequestConfig::loadOrderlog(const std::string& body) {
    auto reply = ReplyEnvelope::parseObject(body);
    const bool accepted = reply && ReplyEnvelope::statusEqualsNumberOne(*reply);
    // The report's answer is only logged; nothing is retried or shown.
    foundation::Console::log(accepted ? "payment report accepted" : "payment report refused");
}
