#pragma once

#include "shell/CommandInterpreter.h"

#include "services/PaymentClient.h"

#include <functional>
#include <string>

namespace shell {

// The payment service deciding about the order waiting in the payment client: given the request and the
// result code the person chose, the return URL the service opens into the application.
using PaymentDesk =
    std::function<std::string(const services::PaymentClient::Request& request, const std::string& code)>;

// The outside answers as on the phone: "pay CODE" lets the payment service answer the payment that waits
// in the payment client, by opening its return URL into the application; "pay none" is the person coming
// back without finishing (the application becomes active again, no URL), after which "pay CODE" is the
// person going back to finish that payment. With a desk (the demo payment
// service) the service decides and checks the order; without one the return URL carries the code as it is.
// While the device has no network (`network off`) the service is not reached: the desk is not asked and the
// return URL carries "6002" (网络连接出错), the service's answer when its page cannot reach it.
OutsideAnswers outsideAnswers(kit::Driver& driver, PaymentDesk desk = {});

// What "pay CODE" says, in one line: the result status and memo the payment service put in its return address
// (not the address itself, which holds the whole signed order) and how the application took it (handled).
std::string paymentAnswer(const std::string& returnUrl, const std::string& handled);

} // namespace shell
