#include "demo/PaymentServer.h"

namespace demo {

PaymentServer::PaymentServer(PaymentService& service) : m_service(service) {}

PaymentServer::~PaymentServer() {
    stop();
}

std::string PaymentServer::payUrl() const {
    return baseUrl() + "pay";
}

void PaymentServer::stop() {
    m_service.callOff();
    HttpServerBase::stop();
}

std::string PaymentServer::operationFor(const std::string& path) const {
    return path == "/pay" ? "pay" : "";
}

std::string PaymentServer::jsonContentType() const {
    return "application/json;charset=UTF-8";
}

std::string PaymentServer::wrongContentType() const {
    return "text/html;charset=UTF-8";
}

std::pair<int, std::string> PaymentServer::refusalFor(const std::string&) const {
    return {0, "支付服务暂不可用"};
}

Reply PaymentServer::handle(const RecordedRequest& r) {
    const std::optional<std::string> scheme = r.value("scheme");
    const PaymentResult result =
        m_service.pay(r.text("order"), r.value("code"), scheme && !scheme->empty() ? *scheme : "Korvel");
    Reply reply;
    reply.contentType = jsonContentType();
    reply.json = nlohmann::ordered_json{
        {"resultStatus", result.resultStatus}, {"memo", result.memo}, {"returnUrl", result.returnUrl}};
    return reply;
}

std::string payRequestUrl(const std::string& payUrl, const std::string& signedOrder,
                          const std::optional<std::string>& chosenCode, const std::string& appScheme) {
    QueryPairs pairs = {{"order", signedOrder}, {"scheme", appScheme}};
    if (chosenCode) pairs.emplace_back("code", *chosenCode);
    return payUrl + (payUrl.find('?') == std::string::npos ? "?" : "&") + encodeQuery(pairs);
}

std::optional<std::string> returnUrlFrom(const std::string& payUrl, int status, const std::string& body,
                                         std::string* error) {
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (status == 200 && reply.is_object() && reply.contains("returnUrl") && reply["returnUrl"].is_string())
        return reply["returnUrl"].get<std::string>();
    if (error)
        *error =
            "the payment service at " + payUrl + " answered " + std::to_string(status) + " without a return address";
    return std::nullopt;
}

} // namespace demo
