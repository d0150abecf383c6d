#include "Entries.h"

#include "app/AppDelegate.h"
#include "foundation/UserDefaults.h"
#include "kit/Application.h"
#include "services/PaymentClient.h"

#include <memory>
#include <string>

// Whatever another application opens into us: the router (sharing client first, then the payment
// client's order and authorisation results), with and without a payment waiting, and the result parser.
namespace fuzzing {

int incomingUrl(const std::uint8_t* data, std::size_t size) {
    forgetConsole();
    static const auto delegate = [] {
        auto made = std::make_shared<AppDelegate>();
        kit::Application::shared().setDelegate(made);
        return made;
    }();
    std::string url(reinterpret_cast<const char*>(data), size);
    auto& payments = services::PaymentClient::shared();
    payments.reset();

    auto result = services::PaymentClient::parseResult(url);
    if (!result.is_object()) fail("a payment result is not a dictionary");
    for (const auto& [key, value] : result.items())
        if (!value.is_string()) fail("a payment result holds something other than text under " + key);

    // Half the inputs find a payment waiting for its result, the other half nobody.
    bool paying = size % 2 == 1;
    int delivered = 0;
    if (paying) payments.pay("order", "Korvel", [&](const nlohmann::json&) { ++delivered; });
    (void)kit::Application::shared().deliverOpenURL(url, "com.example.wallet");
    (void)kit::Application::shared().deliverHandleOpenURL(url);
    if (delivered > 1) fail("a payment result was delivered twice");
    foundation::UserDefaults::standard().remove("orderresult");
    return 0;
}

} // namespace fuzzing
