/*
 * Drives the shared payment client through pay() and auth(), the return URLs that carry results
 * back, and the parsing of those URLs. pay() and auth() each record a request and keep a callback
 * waiting. processOrderResult() and processAuthResult() hand the parsed result to the matching
 * waiting callback once and then drop it. When no callback waits, the result goes to the fallback
 * passed along with the URL. The client is a process-wide singleton, so the fixture resets it
 * before and after each test.
 */
#include "services/PaymentClient.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using nlohmann::json;
using services::PaymentClient;

namespace {

class PaymentClientTest : public testing::Test {
protected:
    void SetUp() override { PaymentClient::shared().reset(); }
    void TearDown() override { PaymentClient::shared().reset(); }
    static PaymentClient& client() { return PaymentClient::shared(); }
};

TEST_F(PaymentClientTest, PayReturnsAtOnceAndTheReturnUrlReachesTheWaitingCallbackOnce) {
    std::vector<json> delivered;
    std::vector<json> fallback;
    std::vector<PaymentClient::Request> observed;
    client().setRequestObserver([&](const PaymentClient::Request& r) { observed.push_back(r); });

    client().pay("partner=\"2088\"&sign=\"x\"", "Korvel", [&](const json& r) { delivered.push_back(r); });
    // pay() does not call the callback itself; it only records the pending payment with its
    // scheme.
    ASSERT_TRUE(client().pendingPayment());
    EXPECT_EQ(client().pendingPayment()->scheme, "Korvel");
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].orderString, "partner=\"2088\"&sign=\"x\"");
    EXPECT_TRUE(delivered.empty());

    // resultUrl(scheme, host, status, memo) builds a return URL whose parse gives back
    // resultStatus and memo, as the checks below show.
    auto url = PaymentClient::resultUrl("Korvel", "safepay", "9000", "支付成功");
    client().processOrderResult(url, [&](const json& r) { fallback.push_back(r); });
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["resultStatus"], "9000");
    EXPECT_EQ(delivered[0]["memo"], "支付成功");
    EXPECT_TRUE(fallback.empty());
    EXPECT_FALSE(client().pendingPayment());

    // A second return finds nobody waiting.
    client().processOrderResult(PaymentClient::resultUrl("Korvel", "safepay", "6001"),
                                [&](const json& r) { fallback.push_back(r); });
    // The waiting callback was used up by the first result, so this one reaches the fallback
    // instead.
    EXPECT_EQ(delivered.size(), 1u);
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fallback[0]["resultStatus"], "6001");
}

TEST_F(PaymentClientTest, WithoutAWaitingCallbackTheResultGoesToTheFallbackOrNowhere) {
    std::optional<json> fallback;
    client().processOrderResult("Korvel://safepay/?resultStatus=4000&memo=%E5%A4%B1%E8%B4%A5",
                                [&](const json& r) { fallback = r; });
    ASSERT_TRUE(fallback);
    EXPECT_EQ((*fallback)["resultStatus"], "4000");
    EXPECT_EQ((*fallback)["memo"], "失败");
    // With nobody waiting and a null fallback, the result is dropped, and the call must simply
    // return.
    client().processOrderResult("Korvel://safepay/?resultStatus=4000", nullptr);
}

// Coming back without an answer ends the pending state only: the person may go back and finish, and that
// result still reaches the payment's callback, until the next pay() takes its place.
TEST_F(PaymentClientTest, ReleasedPaymentKeepsItsCallbackUntilTheNextPay) {
    std::vector<std::string> got;
    auto callback = [&](const std::string& name) {
        return [&got, name](const json& r) { got.push_back(name + " " + r.value("resultStatus", "")); };
    };
    const auto fallback = callback("fallback");

    client().pay("order A", "Korvel", callback("A"));
    // Releasing clears pendingPayment but keeps awaitedPayment, which still routes a late result
    // to payment A's callback.
    client().releasePendingPayment();
    EXPECT_FALSE(client().pendingPayment()) << "a new payment may start";
    ASSERT_TRUE(client().awaitedPayment());
    EXPECT_EQ(client().awaitedPayment()->orderString, "order A");
    client().processOrderResult(PaymentClient::resultUrl("Korvel", "safepay", "9000"), fallback);
    EXPECT_EQ(got, (std::vector<std::string>{"A 9000"}));
    EXPECT_FALSE(client().awaitedPayment()) << "the result used the callback up";

    got.clear();
    client().pay("order B", "Korvel", callback("B"));
    client().releasePendingPayment();
    // A new pay() replaces the awaited callback, so B's callback is lost even though it was never
    // answered.
    client().pay("order C", "Korvel", callback("C"));
    ASSERT_TRUE(client().pendingPayment());
    EXPECT_EQ(client().awaitedPayment()->orderString, "order C");
    client().processOrderResult(PaymentClient::resultUrl("Korvel", "safepay", "6001"), fallback);
    // The first result uses C's callback. The second finds nothing awaited and goes to the
    // fallback.
    client().processOrderResult(PaymentClient::resultUrl("Korvel", "safepay", "4000"), fallback);
    EXPECT_EQ(got, (std::vector<std::string>{"C 6001", "fallback 4000"})) << "B's callback was replaced";

    // Releasing with nothing pending changes nothing.
    client().releasePendingPayment();
    EXPECT_FALSE(client().pendingPayment());
    EXPECT_FALSE(client().awaitedPayment());
}

TEST_F(PaymentClientTest, PaymentAndAuthorisationWaitApart) {
    std::vector<std::string> got;
    client().pay("order", "Korvel", [&](const json& r) { got.push_back("pay " + r.value("resultStatus", "")); });
    client().auth("info", "Korvel", [&](const json& r) { got.push_back("auth " + r.value("resultStatus", "")); });

    // An auth result reaches only the auth callback, and the payment stays pending.
    client().processAuthResult(PaymentClient::resultUrl("Korvel", "platformapi", "9000"),
                               [&](const json&) { got.push_back("auth fallback"); });
    EXPECT_EQ(got, (std::vector<std::string>{"auth 9000"}));
    ASSERT_TRUE(client().pendingPayment());

    client().processAuthResult(PaymentClient::resultUrl("Korvel", "platformapi", "6002"),
                               [&](const json&) { got.push_back("auth fallback"); });
    client().processOrderResult(PaymentClient::resultUrl("Korvel", "safepay", "8000"),
                                [&](const json&) { got.push_back("pay fallback"); });
    EXPECT_EQ(got, (std::vector<std::string>{"auth 9000", "auth fallback", "pay 8000"}));
    // requests() grows by one for each pay() or auth() call, not for each result.
    EXPECT_EQ(client().requests().size(), 2u);
}

TEST_F(PaymentClientTest, ReadsTheResultInEitherQueryForm) {
    struct Case {
        std::string url;
        json result;
    };
    // The cases show several rules. A key=value query is read as pairs. A percent-encoded JSON
    // object is read too, and its numeric status becomes the string "9000". A repeated key keeps
    // its first value, and the fragment is ignored. No query, an empty query and empty pairs all
    // give an empty object.
    const Case cases[] = {
        {PaymentClient::resultUrl("Korvel", "safepay", "9000", "ok", "success=\"true\""),
         {{"resultStatus", "9000"}, {"memo", "ok"}, {"result", "success=\"true\""}}},
        {"Korvel://safepay/?%7B%22resultStatus%22%3A9000%7D", {{"resultStatus", "9000"}}},
        {"Korvel://safepay/?resultStatus=6001&memo=&resultStatus=9000", {{"resultStatus", "6001"}, {"memo", ""}}},
        {"Korvel://safepay/?resultStatus=9000#frag", {{"resultStatus", "9000"}}},
        {"Korvel://safepay/", json::object()},
        {"Korvel://safepay/?", json::object()},
        {"Korvel://safepay/?&&", json::object()},
        // Pairs that decode to bytes that are not UTF-8 are left out.
        {"Korvel://safepay/?resultStatus=9000&memo=%FF%FE&%C0%AF=1", {{"resultStatus", "9000"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(PaymentClient::parseResult(c.url), c.result);
    }
}

// A result nested past all reason is not read as JSON, and nothing in it passes for a payment's status.
TEST_F(PaymentClientTest, DeepResultsAreNoResult) {
    // This is 100000 nested brackets. Such a result is refused as a whole, so even a status at the
    // top level is dropped.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string cases[] = {
        "Korvel://safepay/?{\"a\":" + std::string(100000, '['),
        "Korvel://safepay/?{\"resultStatus\":\"9000\",\"a\":" + deep + "}",
        "Korvel://platformapi/?{\"resultStatus\":\"9000\",\"memo\":{\"m\":" + deep + "}}",
    };
    for (const auto& url : cases) {
        SCOPED_TRACE(url.substr(0, 60));
        json result = PaymentClient::parseResult(url);
        EXPECT_TRUE(result.is_object());
        EXPECT_FALSE(result.contains("resultStatus"));
    }
    // Shallow nesting is read normally, so depth alone rejects the cases above.
    EXPECT_EQ(PaymentClient::parseResult("Korvel://safepay/?{\"resultStatus\":\"9000\",\"a\":[[1]]}")["resultStatus"],
              "9000");
}

} // namespace
