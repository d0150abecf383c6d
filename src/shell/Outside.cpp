#include "shell/Outside.h"

namespace shell {

OutsideAnswers outsideAnswers(kit::Driver& driver, PaymentDesk desk) {
    OutsideAnswers answers;
    answers.pay = [&driver, desk = std::move(desk)](const std::string& code) {
        auto pending = services::PaymentClient::shared().pendingPayment();
        if (!pending) return kit::Outcome::failure("no payment is waiting for the payment service's answer");
        std::string url = desk ? desk(*pending, code)
                               : services::PaymentClient::resultUrl(pending->scheme, "safepay", code);
        if (url.empty()) return kit::Outcome::failure("the payment service gave no return address");
        auto opened = driver.openURL(url);
        if (!opened) return opened;
        return kit::Outcome::success("the payment service returned to " + url);
    };
    return answers;
}

} // namespace shell
