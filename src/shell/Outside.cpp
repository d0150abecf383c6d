#include "shell/Outside.h"

#include "foundation/RunLoop.h"
#include "foundation/TerminalText.h"
#include "kit/Renderer.h"
#include "net/Reachability.h"
#include "net/Transport.h"
#include "services/PaymentClient.h"
#include "services/SharingClient.h"

#include "demo/PaymentServer.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

namespace shell {
namespace {

// Seconds without a byte from the payment service before its answer is given up; the whole exchange is bounded
// as every request is.
constexpr double kPaymentSilenceSeconds = 15;

} // namespace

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

PaymentDesk paymentServiceAt(std::string payUrl) {
    return [payUrl = std::move(payUrl)](const services::PaymentClient::Request& request, const std::string& code,
                                        std::function<void(DeskAnswer)> answered) {
        // "9000" is the person going through with the payment: the service then pays only a verified order.
        std::optional<std::string> chosen;
        if (code != "9000") chosen = code;
        net::Request asked;
        asked.url = demo::payRequestUrl(payUrl, request.orderString, chosen, request.scheme);
        // The person waits at the payment page while the service notifies the exam office.
        asked.timeoutSeconds = kPaymentSilenceSeconds;
        asked.origin = "payment";
        net::Transport::begin(asked, [payUrl, answered = std::move(answered)](net::Result result) {
            DeskAnswer answer;
            if (result.error) {
                answer.calledOff = result.error->kind == net::ErrorKind::Cancelled;
                answer.error = "the payment service at " + payUrl + " did not answer (" + result.error->message + ")";
            } else if (auto url = demo::returnUrlFrom(payUrl, result.response->status, result.body, &answer.error)) {
                answer.returnUrl = std::move(*url);
            }
            foundation::MainQueue::async([answered, answer = std::move(answer)] { answered(answer); });
        });
    };
}

OutsideAnswers outsideAnswers(kit::Driver& driver, PaymentDesk desk) {
    OutsideAnswers answers;
    // Main thread only: whether the desk's answer to a "pay CODE" is still on its way, and the lines of the
    // answers that came since the last screen.
    struct Waiting {
        bool asking = false;
        std::string notices;
    };
    auto waiting = std::make_shared<Waiting>();
    answers.notices = [waiting] { return std::exchange(waiting->notices, std::string()); };
    answers.pay = [&driver, desk = std::move(desk), waiting](const std::string& code) {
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
        if (waiting->asking)
            return kit::Outcome::failure("the payment service has not answered the last pay yet: its answer comes "
                                         "with the screen");
        // The payment service is reached over the device's network, whether the demo's service runs in this
        // process or at an address of its own: without a network the person's answer never reaches it, and
        // the service's page comes back with its network error and no payment made.
        std::string url;
        if (net::Reachability::shared().network() == net::ReachabilityStatus::NotReachable) {
            url = services::PaymentClient::resultUrl(awaited->scheme, "safepay", "6002", "网络连接出错");
        } else if (desk) {
            waiting->asking = true;
            desk(*awaited, code, [&driver, waiting](const DeskAnswer& answer) {
                waiting->asking = false;
                if (answer.calledOff) return;
                if (answer.returnUrl.empty()) {
                    std::cerr << "qirv: " << foundation::terminalText(answer.error)
                              << "; the payment still waits for its answer\n";
                    return;
                }
                auto opened = driver.openURL(answer.returnUrl);
                waiting->notices += (opened ? paymentAnswer(answer.returnUrl, opened.message) : opened.message) + "\n";
            });
            return kit::Outcome::success("");
        } else {
            url = services::PaymentClient::resultUrl(awaited->scheme, "safepay", code);
        }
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
