#include "demo/PaymentService.h"

#include "demo/Notification.h"
#include "demo/Pictures.h"

#include <openssl/evp.h>

#include <cctype>

namespace demo {

namespace {

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Whether `text` at `at` starts a field: name characters then `="`.
bool fieldStartsAt(const std::string& text, std::size_t at) {
    std::size_t i = at;
    while (i < text.size() && isNameChar(text[i])) ++i;
    return i > at && i + 1 < text.size() && text[i] == '=' && text[i + 1] == '"';
}

// Reads `name="value"&name="value"…`. Values are not escaped, so a value ends at the quote that is followed by
// the end of the text or by "&" and the next field.
std::optional<QueryPairs> parseFields(const std::string& text) {
    QueryPairs fields;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!fieldStartsAt(text, at)) return std::nullopt;
        const std::size_t eq = text.find('=', at);
        const std::string name = text.substr(at, eq - at);
        const std::size_t valueStart = eq + 2;
        std::size_t close = valueStart;
        for (;; ++close) {
            close = text.find('"', close);
            if (close == std::string::npos) return std::nullopt;
            if (close + 1 == text.size()) break;
            if (text[close + 1] == '&' && fieldStartsAt(text, close + 2)) break;
        }
        fields.emplace_back(name, text.substr(valueStart, close - valueStart));
        at = close + 1;
        if (at < text.size()) ++at; // the "&"
    }
    return fields;
}

} // namespace

std::optional<std::string> SignedOrder::field(const std::string& name) const {
    for (const auto& [k, v] : fields) {
        if (k == name) return v;
    }
    return std::nullopt;
}

std::optional<SignedOrder> parseSignedOrder(const std::string& text) {
    const std::size_t at = text.rfind("&sign=\"");
    if (at == std::string::npos) return std::nullopt;
    SignedOrder order;
    order.orderText = text.substr(0, at);
    std::optional<QueryPairs> fields = parseFields(order.orderText);
    std::optional<QueryPairs> tail = parseFields(text.substr(at + 1));
    if (!fields || !tail) return std::nullopt;
    order.fields = std::move(*fields);
    for (const auto& [k, v] : *tail) {
        if (k == "sign") order.sign = v;
        if (k == "sign_type") order.signType = v;
    }
    return order;
}

PaymentService::PaymentService() = default;
PaymentService::~PaymentService() = default;

void PaymentService::setMerchantKey(std::shared_ptr<EVP_PKEY> key) { m_publicKey = std::move(key); }

void PaymentService::setNotificationKey(std::string key) {
    m_notificationKey = std::move(key);
}

bool PaymentService::verify(const SignedOrder& order) const {
    if (!m_publicKey || order.signType != "RSA") return false;
    std::string signature;
    if (!decodeBase64(percentDecode(order.sign), signature) || signature.empty()) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool good = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, m_publicKey.get()) == 1 &&
                EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                 reinterpret_cast<const unsigned char*>(order.orderText.data()),
                                 order.orderText.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return good;
}

std::string PaymentService::memoFor(const std::string& code) {
    if (code == "9000") return "支付成功";
    if (code == "8000") return "正在处理中";
    if (code == "4000") return "系统异常";
    if (code == "4001") return "订单参数错误";
    if (code == "6001") return "用户中途取消";
    if (code == "6002") return "网络连接出错";
    return "";
}

PaymentResult PaymentService::pay(const std::string& signedOrder, const std::optional<std::string>& chosenCode,
                                  const std::string& appScheme) {
    PaymentResult result;
    if (std::optional<SignedOrder> order = parseSignedOrder(signedOrder)) {
        result.parsed = true;
        result.order = std::move(*order);
        result.verified = verify(result.order);
    }
    result.resultStatus = result.verified ? chosenCode.value_or("9000") : "4001";
    result.memo = memoFor(result.resultStatus);
    if (result.resultStatus == "9000") result.notified = notifyPaid(result.order);
    const std::string outcome = result.resultStatus == "9000" ? signedOrder + "&success=\"true\"" : "";
    result.returnUrl = appScheme + "://safepay/?" +
                       encodeQuery({{"resultStatus", result.resultStatus}, {"memo", result.memo}, {"result", outcome}});
    std::lock_guard lock(m_mutex);
    m_history.push_back(result);
    return result;
}

std::vector<PaymentResult> PaymentService::history() const {
    std::lock_guard lock(m_mutex);
    return m_history;
}

bool PaymentService::notifyPaid(const SignedOrder& order) {
    QueryPairs pairs = {{"out_trade_no", order.field("out_trade_no").value_or("")},
                        {"total_fee", order.field("total_fee").value_or("")},
                        {"trade_status", "TRADE_SUCCESS"}};
    pairs.emplace_back("sign", signNotification(m_notificationKey, pairs));
    const std::optional<HttpAnswer> answer =
        httpGet(order.field("notify_url").value_or(""), pairs, kNotifySeconds, &m_notifications);
    return answer && answer->status == 200 && answer->body == "success";
}

void PaymentService::callOff() {
    m_notifications.callOff();
}

} // namespace demo
