/*
 * Drives URLs into the application through the delegate's two entry points and through the
 * application's own delivery, with scripted payment and sharing states, then checks the answer,
 * which waiting callback ran, what the console logged and whether an order result was stored. Each
 * case resets the shared payment client and removes the stored order result before it registers
 * its waiting callbacks, so nothing from an earlier case carries over. The fixture registers the
 * sharing client's app id first, so URLs with that scheme can be claimed ahead of any payment
 * routing.
 */
#include "AppFixture.h"

#include "app/AppDelegate.h"

using nlohmann::json;
using services::PaymentClient;

namespace {

class IncomingUrlTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The first two cases depend on this registration: a URL with this scheme is the sharing
        // client's even when its path looks like a payment return.
        services::SharingClient::shared().setChatApp("wx42e942d81d67e795", "secret", "www.qirv.cn");
    }
};

TEST_F(IncomingUrlTest, RoutesEveryUrlThroughBothEntries) {
    struct Case {
        const char* name;
        std::string url;
        bool payWaiting;
        bool authWaiting;
        bool newerEntry;           // openURL (true) or handleOpenURL (false)
        bool answer;
        const char* delivered;     // "pay", "auth" or "" (no waiting callback called)
        bool resultLogged;         // the fallback's "result = " line
        bool orderresultStored;
    };
    // The two result URLs differ only in host, and the host (safepay or platformapi) decides which
    // waiting callback, if any, may receive the result.
    const std::string paid = PaymentClient::resultUrl("Korvel", "safepay", "9000");
    const std::string authorised = PaymentClient::resultUrl("Korvel", "platformapi", "9000");
    const Case cases[] = {
        {"claimed by the sharing client", "wx42e942d81d67e795://oauth?code=1", true, true, true, true, "", false, false},
        {"sharing return shaped like a payment return", "wx42e942d81d67e795://safepay/?resultStatus=9000", true,
         false, true, true, "", false, false},
        {"safepay with a waiting payment", paid, true, false, true, true, "pay", false, false},
        {"safepay with nobody waiting", paid, false, false, true, true, "", true, false},
        {"platformapi with a waiting authorisation", authorised, false, true, true, true, "auth", false, false},
        {"platformapi with nobody waiting", authorised, false, false, true, true, "", true, true},
        {"platformapi leaves a waiting payment alone", authorised, true, false, true, true, "", true, true},
        {"another host", "Korvel://other/?resultStatus=9000", true, true, true, true, "", false, false},
        {"older entry: claimed", "wx42e942d81d67e795://oauth", false, false, false, true, "", false, false},
        {"older entry: no payment routing", paid, true, false, false, false, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The payment client is a shared singleton, so without this reset a callback registered in
        // an earlier case could be delivered in this one.
        PaymentClient::shared().reset();
        foundation::UserDefaults::standard().remove("orderresult");
        std::string delivered;
        if (c.payWaiting)
            PaymentClient::shared().pay("order", "Korvel", [&](const json&) { delivered += "pay"; });
        if (c.authWaiting)
            PaymentClient::shared().auth("info", "Korvel", [&](const json&) { delivered += "auth"; });
        // Capture starts before the delegate exists, so any line written while the URL is routed
        // is seen.
        foundation::ConsoleCapture console;

        auto delegate = std::make_shared<AppDelegate>();
        bool answer = c.newerEntry ? delegate->openURL(c.url, "com.example.wallet") : delegate->handleOpenURL(c.url);

        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(delivered, c.delivered);
        // The fallback's "result = " line appears only where the URL was routed by host and no
        // matching callback was waiting.
        EXPECT_EQ(console.contains("result = "), c.resultLogged);
        auto stored = foundation::UserDefaults::standard().get("orderresult");
        EXPECT_EQ(stored.has_value(), c.orderresultStored);
        if (stored) {
            EXPECT_EQ((*stored)["resultStatus"], "9000");
        }
    }
}

// URLs any other application may open into us: one beyond any real return address is ignored whole (the
// console notes its length only, never its text); a payment result nested past all reason is no result.
TEST_F(IncomingUrlTest, HostileUrlsAreIgnoredOrReadAsNoResult) {
    // The limit comes from the application itself, so the at-limit and one-past cases follow it if
    // it changes.
    const std::size_t limit = kit::Application::kMaxIncomingUrlBytes;
    // Appends a memo parameter and fills with 'x' up to exactly size bytes; for example, a 40-byte
    // URL padded to 100 gains "&memo=" (6 bytes) and 54 'x's. The run of 'x's lets the test check
    // that the URL's text never reaches the console.
    auto padded = [](std::string url, std::size_t size) {
        url += "&memo=";
        url.resize(size, 'x');
        return url;
    };
    const std::string authorised = PaymentClient::resultUrl("Korvel", "platformapi", "9000");
    struct Case {
        const char* name;
        std::string url;
        bool payWaiting;
        bool handled;
        const char* delivered;
        bool orderresultStored;
    };
    const Case cases[] = {
        {"a platformapi result of 1 MB", padded(authorised, 1u << 20), false, false, "", false},
        {"a platformapi result one byte past the limit", padded(authorised, limit + 1), false, false, "", false},
        {"a platformapi result at the limit", padded(authorised, limit), false, true, "", true},
        {"a safepay URL of 1 MB with a payment waiting",
         padded(PaymentClient::resultUrl("Korvel", "safepay", "9000"), 1u << 20), true, false, "", false},
        // Unescaped, it is no URL at all, so it has no host to be routed by.
        {"a raw safepay result nesting 30,000 arrays", "Korvel://safepay/?{\"a\":" + std::string(30000, '['), true,
         true, "", false},
        {"a percent-escaped deep safepay result",
         "Korvel://safepay/?%7B%22a%22%3A" +
             [] {
                 std::string deep;
                 for (int i = 0; i < 5000; ++i)
                     deep += "%5B";
                 return deep;
             }(),
         true, true, "pay", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaymentClient::shared().reset();
        foundation::UserDefaults::standard().remove("orderresult");
        std::string delivered;
        std::optional<json> result;
        if (c.payWaiting)
            PaymentClient::shared().pay("order", "Korvel", [&](const json& r) {
                delivered += "pay";
                result = r;
            });
        foundation::ConsoleCapture console;
        auto delegate = std::make_shared<AppDelegate>();
        // These cases go through the application's deliverOpenURL with the delegate installed,
        // which is where the ignored cases expect the size limit to apply.
        kit::Application::shared().setDelegate(delegate);

        bool handled = kit::Application::shared().deliverOpenURL(c.url, "com.example.wallet");

        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(foundation::UserDefaults::standard().contains("orderresult"), c.orderresultStored);
        if (!c.handled) {
            // An ignored URL is reported by its byte count alone; the checks for the 'x' padding
            // and for the scheme show that neither its body nor its start was written.
            EXPECT_TRUE(console.contains("incoming URL of " + std::to_string(c.url.size()) + " bytes ignored"));
            EXPECT_FALSE(console.contains("xxxx"));
            EXPECT_FALSE(console.contains("Korvel://"));
        }
        // Only the percent-escaped deep case delivers anything, and whatever the payment client
        // made of it must not carry a resultStatus.
        if (result) {
            // Nothing in a deep result reads as a paid one.
            EXPECT_FALSE(result->contains("resultStatus"));
        }
    }
}

} // namespace
