#pragma once

#include "shell/CommandInterpreter.h"

#include "services/PaymentClient.h"

#include <functional>
#include <string>

namespace shell {

// What the payment service said about a payment: the return URL it opens into the application, or (none) why
// it gave none. calledOff: the person left (quit, an end signal) before it answered; nothing is told then.
struct DeskAnswer {
    std::string returnUrl;
    std::string error;
    bool calledOff = false;
};

// The payment service deciding about the order waiting in the payment client: given the request and the
// result code the person chose, it answers once, by calling `answered` on the main thread (later, or at once).
using PaymentDesk = std::function<void(const services::PaymentClient::Request& request, const std::string& code,
                                       std::function<void(DeskAnswer)> answered)>;

// The payment service at its "/pay" address (the demo's, in this process or apart), asked over the device's
// network like every request: it returns at once, and the answer comes on the main thread when the service
// gives it, within the time limit of every request; quitting calls it off.
PaymentDesk paymentServiceAt(std::string payUrl);

// The outside answers as on the phone: "pay CODE" lets the payment service answer the payment that waits
// in the payment client, by opening its return URL into the application; "pay none" is the person coming
// back without finishing (the application becomes active again, no URL), after which "pay CODE" is the
// person going back to finish that payment. With a desk (the demo payment service) the service decides and
// checks the order, and the console goes on while it does: its one-line answer is told with the screen that
// follows it (OutsideAnswers::notices), and another "pay CODE" is refused until it has come. Without a desk
// the return URL carries the code as it is, at once.
// While the device has no network (`network off`) the service is not reached: the desk is not asked and the
// return URL carries "6002" (网络连接出错), the service's answer when its page cannot reach it.
OutsideAnswers outsideAnswers(kit::Driver& driver, PaymentDesk desk = {});

// What "pay CODE" says, in one line: the result status and memo the payment service put in its return address
// (not the address itself, which holds the whole signed order) and how the application took it (handled).
std::string paymentAnswer(const std::string& returnUrl, const std::string& handled);

} // namespace shell
