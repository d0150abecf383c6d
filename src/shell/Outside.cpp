#include "shell/Outside.h"

#include "kit/Renderer.h"
#include "net/Reachability.h"
#include "services/PaymentClient.h"
#include "services/SharingClient.h"

#include <cstdlib>

namespace shell {

std::string paymentAnswer(const std::string& returnUrl, const std::string& handled) {
    // The return address carries the signed order, several hundred characters a person has no use for: the
    // line says what the service answered and whether the application took it.
    const auto result = services::PaymentClient::parseResult(returnUrl);
    const auto field = [&](const char* key) {
        return result.contains(key) && result[key].is_string() ? result[key].get<std::string>() : std::string();
    };
    std::string status = field("resultStatus");
    std::string line = "the payment service answered " + (status.empty() ? std::string("no result status") : status);
    if (auto memo = field("memo"); !memo.empty()) {
        memo = memo.substr(0, memo.find('\n'));
        line += " (" + kit::consoleText(memo) + ")";
    }
    return line + "; its return to the application: " + handled;
}

OutsideAnswers outsideAnswers(kit::Driver& driver, PaymentDesk desk) {
    OutsideAnswers answers;
    answers.pay = [&driver, desk = std::move(desk)](const std::string& code) {
        auto& client = services::PaymentClient::shared();
        if (code == "none") {
            if (!client.pendingPayment())
                return kit::Outcome::failure("no payment is waiting for the payment service's answer");
            // The person leaves the payment service without finishing: the application becomes active again
            // and no return URL comes.
            driver.enterBackground();
            driver.enterForeground();
            return kit::Outcome::success("back from the payment service without an answer");
        }
        // A payment the person came back from without an answer may still be finished: they go back to the
        // payment service, which then answers the callback that still waits.
        auto awaited = client.awaitedPayment();
        if (!awaited) return kit::Outcome::failure("no payment is waiting for the payment service's answer");
        // The payment service is reached over the device's network, whether the demo's service runs in this
        // process or at an address of its own: without a network the person's answer never reaches it, and
        // the service's page comes back with its network error and no payment made.
        std::string url;
        if (net::Reachability::shared().network() == net::ReachabilityStatus::NotReachable)
            url = services::PaymentClient::resultUrl(awaited->scheme, "safepay", "6002", "网络连接出错");
        else if (desk)
            url = desk(*awaited, code);
        else
            url = services::PaymentClient::resultUrl(awaited->scheme, "safepay", code);
        if (url.empty()) return kit::Outcome::failure("the payment service gave no return address");
        auto opened = driver.openURL(url);
        if (!opened) return opened;
        return kit::Outcome::success(paymentAnswer(url, opened.message));
    };
    answers.share = [&driver](const std::string& service, const std::string& code) {
        auto& client = services::SharingClient::shared();
        char* end = nullptr;
        const long value = std::strtol(code.c_str(), &end, 10);
        if (code.empty() || !end || *end != '\0')
            return kit::Outcome::failure("the response code is a number (200 shared, 5052 cancelled): " + code);
        if (auto refused = client.chooseService(service)) return kit::Outcome::failure(*refused);
        const auto sheet = client.shareSheet();
        const std::string handed = sheet ? services::SharingClient::describe(service, sheet->data) : service;
        // A service with an application of its own answers as on the phone: it opens its return address into
        // the application, which hands it to the sharing client. SMS and e-mail answer inside the client.
        if (auto scheme = client.returnSchemeFor(service)) {
            auto opened = driver.openURL(*scheme + "://share?code=" + code);
            if (!opened) return opened;
        } else {
            client.finishShare({static_cast<int>(value), ""});
        }
        return kit::Outcome::success("shared to " + handed + "; the service answered " + code);
    };
    return answers;
}

} // namespace shell
