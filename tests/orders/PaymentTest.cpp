#include "orders/PaymentFixture.h"

#include "foundation/Console.h"
#include "foundation/Digest.h"
#include "foundation/PercentEscape.h"

#include <filesystem>
#include <set>

namespace paytest {
namespace {

using Spec = AlipayRequestConfig::OrderSpec;

Spec fullSpec() {
    return {"2088000000000001", "pay@example.com", "O1", "Z1", "Z1", "0.01",
            "http://127.0.0.1:1/kvt/appAction_checkPay.action", "mobile.securitypay.pay", "1", "UTF-8", "30m"};
}

// ---- the order text -----------------------------------------------------------------------------------

TEST(OrderText, FieldsInOrderEachOnlyWhenPresent) {
    struct Case {
        const char* name;
        Spec spec;
        std::string text;
    };
    Spec noOid = fullSpec();
    noOid.out_trade_no.reset();
    Spec partnerOnly;
    partnerOnly.partner = "P";
    Spec noPartner = fullSpec();
    noPartner.partner.reset();
    const std::string tail = "&notify_url=\"http://127.0.0.1:1/kvt/appAction_checkPay.action\""
                             "&service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"UTF-8\""
                             "&it_b_pay=\"30m\"";
    const Case cases[] = {
        {"all eleven", fullSpec(),
         "partner=\"2088000000000001\"&seller_id=\"pay@example.com\"&out_trade_no=\"O1\"&subject=\"Z1\""
         "&body=\"Z1\"&total_fee=\"0.01\"" + tail},
        {"without oid", noOid,
         "partner=\"2088000000000001\"&seller_id=\"pay@example.com\"&subject=\"Z1\"&body=\"Z1\"&total_fee=\"0.01\"" +
             tail},
        {"partner alone", partnerOnly, "partner=\"P\""},
        // Every field but the partner keeps its "&", also when it comes first.
        {"without partner", noPartner,
         "&seller_id=\"pay@example.com\"&out_trade_no=\"O1\"&subject=\"Z1\"&body=\"Z1\"&total_fee=\"0.01\"" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AlipayRequestConfig::orderText(c.spec), c.text);
    }
}

TEST(OrderText, ValuesThatWouldChangeTheFieldsAreUnsafe) {
    const std::pair<const char*, bool> cases[] = {
        {"O20240101", true},  {"准考证 010116100123", true}, {"0.01", true}, {"", true},
        {"O1\"&total_fee=\"0.01", false}, {"a&b", false}, {"a\"b", false}, {"line\nbreak", false},
        {"tab\there", false}, {"nul\x01", false}, {"del\x7f", false},
    };
    for (const auto& [value, safe] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(AlipayRequestConfig::isSafeOrderValue(value), safe);
        Spec spec = fullSpec();
        spec.subject = value;
        EXPECT_EQ(AlipayRequestConfig::isSafeOrderSpec(spec), safe);
    }
}

// ---- the signature --------------------------------------------------------------------------------------

TEST(OrderSignature, VerifiesWithThePublicKeyAndIsEscapedBase64) {
    // A 1024-bit key's PKCS #8 text is 848 Base64 characters unless its numbers come out a byte shorter; such
    // keys are drawn again, as the demo merchant's are, so that the one-line setting has its usual form.
    PKey key = makeRsaKey();
    while (oneLineBody(privatePem(key.get())).size() != 848) key = makeRsaKey();
    const std::string text = AlipayRequestConfig::orderText(fullSpec());
    const std::string pem = privatePem(key.get());
    for (const std::string& setting : {pem, oneLineBody(pem)}) {
        SCOPED_TRACE(setting.substr(0, 12));
        auto signed1 = AlipayRequestConfig::genSignedStringWithPrivateKey(setting, text);
        ASSERT_TRUE(signed1);
        for (char c : *signed1) EXPECT_TRUE(c != '+' && c != '/' && c != '=') << *signed1;
        const std::string base64 = foundation::percentDecode(*signed1);
        EXPECT_EQ(base64.size(), 172u);
        EXPECT_EQ(foundation::escapeLegacy(base64, "!*'();:@&=+$,/?%#[]"), *signed1);
        auto signature = foundation::base64Decode(base64);
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->size(), 128u);
        EXPECT_TRUE(verifySha1(key.get(), text, *signature));
        EXPECT_FALSE(verifySha1(key.get(), text + " ", *signature));
        // PKCS #1 v1.5 signatures are deterministic.
        EXPECT_EQ(AlipayRequestConfig::genSignedStringWithPrivateKey(setting, text), signed1);
    }
    EXPECT_EQ(oneLineBody(pem).size(), 848u);
}

TEST(OrderSignature, CoversTheTextUpToItsFirstZeroByte) {
    PKey key = makeRsaKey();
    const std::string pem = privatePem(key.get());
    const std::string text = "partner=\"P\"";
    EXPECT_EQ(AlipayRequestConfig::genSignedStringWithPrivateKey(pem, text),
              AlipayRequestConfig::genSignedStringWithPrivateKey(pem, text + std::string(1, '\0') + "tail"));
}

TEST(OrderSignature, UnusableKeysGiveNoSignature) {
    PKey rsa = makeRsaKey();
    PKey ec(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    const std::string body = oneLineBody(privatePem(rsa.get()));
    std::string flipped = *foundation::base64Decode(body);
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not Base64", "not a key at all!"},
        {"truncated", body.substr(0, 400)},
        {"damaged inside", foundation::base64Encode(flipped)},
        {"not RSA", privatePem(ec.get())},
        {"PEM without footer", "-----BEGIN PRIVATE KEY-----\n" + body},
    };
    for (const auto& [name, setting] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(AlipayRequestConfig::genSignedStringWithPrivateKey(setting, "partner=\"P\""));
    }
}

// ---- the pay call ---------------------------------------------------------------------------------------

std::set<std::filesystem::path> filesUnder(const std::filesystem::path& root) {
    std::set<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) files.insert(entry.path());
    return files;
}

TEST_F(PaymentTest, PayHandsTheSignedOrderToThePaymentClientAndWritesNoFile) {
    const auto before = filesUnder(home);
    foundation::ConsoleCapture console;
    payOrder(std::string("O20240101"), "010116100123", "0.01");
    // Neither a file nor the console gets the key.
    EXPECT_EQ(filesUnder(home), before);
    const std::string keyLine = oneLineBody(privatePem(key.get())).substr(100, 40);
    for (const auto& line : console.lines()) EXPECT_EQ(line.find(keyLine), std::string::npos) << line;
    EXPECT_TRUE(alerts().empty());

    auto requests = services::PaymentClient::shared().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, "pay");
    EXPECT_EQ(requests[0].scheme, "Korvel");
    const std::string& order = requests[0].orderString;
    const auto signAt = order.find("&sign=\"");
    ASSERT_NE(signAt, std::string::npos);
    const std::string text = order.substr(0, signAt);
    EXPECT_EQ(text, "partner=\"2088000000000001\"&seller_id=\"pay@example.com\"&out_trade_no=\"O20240101\""
                    "&subject=\"010116100123\"&body=\"010116100123\"&total_fee=\"0.01\"&notify_url=\"" +
                        exam.baseUrl() + "kvt/appAction_checkPay.action\"&service=\"mobile.securitypay.pay\""
                                         "&payment_type=\"1\"&_input_charset=\"UTF-8\"&it_b_pay=\"30m\"");
    const std::string suffix = "\"&sign_type=\"RSA\"";
    ASSERT_TRUE(order.ends_with(suffix));
    const std::string sign = order.substr(signAt + 7, order.size() - signAt - 7 - suffix.size());
    auto signature = foundation::base64Decode(foundation::percentDecode(sign));
    ASSERT_TRUE(signature);
    EXPECT_TRUE(verifySha1(key.get(), text, *signature));
    // Nothing is reported before the payment service answers.
    settle();
    EXPECT_TRUE(exam.requests().empty());
}

TEST_F(PaymentTest, SecondPayWhileTheFirstWaitsDoesNothing) {
    payOrder(std::string("O1"), "Z", "10");
    payOrder(std::string("O2"), "Z", "10");
    ASSERT_EQ(services::PaymentClient::shared().requests().size(), 1u);
    EXPECT_NE(services::PaymentClient::shared().requests()[0].orderString.find("O1"), std::string::npos);
    answer("6001");
    payOrder(std::string("O2"), "Z", "10");
    EXPECT_EQ(services::PaymentClient::shared().requests().size(), 2u);
}

TEST_F(PaymentTest, RefusedOrdersAndSigningFailuresShowTheParameterAlert) {
    struct Case {
        const char* name;
        std::optional<std::string> oid;
        std::string zkzh;
        std::string money;
        std::optional<std::string> keySetting;  // nullopt: the setting is missing
        bool keep = true;                       // keep the test's key
    };
    const Case cases[] = {
        {"quote in oid", std::string("O1\"&total_fee=\"0.01"), "Z", "100", {}, true},
        {"ampersand in zkzh", std::string("O1"), "Z&x", "100", {}, true},
        {"line break in money", std::string("O1"), "Z", "1\n00", {}, true},
        {"no key setting", std::string("O1"), "Z", "100", std::nullopt, false},
        {"key that does not decode", std::string("O1"), "Z", "100", std::string("@@@@"), false},
        {"key of another kind", std::string("O1"), "Z", "100", std::string("-----BEGIN PRIVATE KEY-----\nAAAA\n"
                                                                         "-----END PRIVATE KEY-----\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::modals::reset();
        services::PaymentClient::shared().reset();
        Config::shared().loadObject(nlohmann::json::object());
        Config::shared().setExamBase(exam.baseUrl());
        if (c.keep) Config::shared().setSecret(Config::kMerchantPrivateKey, privatePem(key.get()));
        else if (c.keySetting) Config::shared().setSecret(Config::kMerchantPrivateKey, *c.keySetting);
        payOrder(c.oid, c.zkzh, c.money);
        EXPECT_EQ(alerts(), (std::vector<Shown>{{"提示", "订单参数错误"}}));
        ASSERT_FALSE(kit::modals::history().empty());
        EXPECT_EQ(kit::modals::history().back()->buttonTitles(), std::vector<std::string>{"确定"});
        EXPECT_TRUE(services::PaymentClient::shared().requests().empty());
        settle();
        EXPECT_TRUE(exam.requests().empty());
    }
}

// ---- the result and its report --------------------------------------------------------------------------

TEST_F(PaymentTest, EachResultShowsItsAlertAndReportsItsPair) {
    struct Case {
        std::string code;
        std::vector<Shown> shown;
        std::string paystatus;
        std::string paymsg;
    };
    const std::string paid = "订单支付成功，由于数据延迟的问题，可能无法及时更新支付状态，请稍后查看";
    const Case cases[] = {
        {"9000", {{"提示", paid}}, "1", "success"},
        {"6001", {{"提示", "操作取消"}}, "-1", "操作取消"},
        {"4000", {{"提示", "系统异常"}}, "-1", "系统异常"},
        {"4001", {{"提示", "订单参数错误"}}, "-1", "订单参数错误"},
        {"6002", {{"提示", "网络异常"}}, "-1", "网络异常"},
        {"8000", {{"提示", std::nullopt}}, "-1", ""},
        {"", {{"提示", std::nullopt}}, "-1", ""},
    };
    const nlohmann::json param = {{"uk", "UK1"}, {"uid", "zhangwei@example.com"}, {"oid", "O1"},
                                  {"ordertime", "1700000000"}, {"addtime", "1700000100.250000"}};
    ASSERT_TRUE(foundation::UserDefaults::standard().set("param", param));
    for (const auto& c : cases) {
        SCOPED_TRACE("resultStatus " + c.code);
        kit::modals::reset();
        exam.clearRequests();
        services::PaymentClient::shared().reset();
        payOrder(std::string("O1"), "Z", "100");
        answer(c.code);
        EXPECT_EQ(alerts(), c.shown);
        auto reports = exam.requestsTo(kRecordsPath);
        ASSERT_EQ(reports.size(), 1u);
        const auto& report = reports[0];
        EXPECT_EQ(report.param("pt"), "2");
        EXPECT_EQ(report.param("paystatus"), c.paystatus);
        EXPECT_EQ(report.param("paymsg"), c.paymsg);
        for (const auto& [k, v] : param.items()) EXPECT_EQ(report.param(k), v.get<std::string>()) << k;
        EXPECT_EQ(report.pairs.size(), 8u);
    }
    // The additions go out with the report only.
    EXPECT_EQ(foundation::UserDefaults::standard().get("param"), param);
}

TEST_F(PaymentTest, WithoutAParamRecordTheReportCarriesTheOutcomeAlone) {
    payOrder(std::string("O1"), "Z", "100");
    answer("6001");
    auto reports = exam.requestsTo(kRecordsPath);
    ASSERT_EQ(reports.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& pair : reports[0].pairs) keys.push_back(pair.first);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"paymsg", "paystatus", "pt"}));
}

TEST_F(PaymentTest, ReportWithTheNetworkOffOrFailingIsShownAndNotSent) {
    const std::string paid = "订单支付成功，由于数据延迟的问题，可能无法及时更新支付状态，请稍后查看";
    struct Case {
        const char* name;
        std::string code;
        bool networkOn;
        bool dropReply;
        std::vector<Shown> shown;
    };
    const Case cases[] = {
        // The report goes before the success alert, after the failure alert.
        {"paid, offline", "9000", false, false, {{"警告", "请检查网络"}, {"提示", paid}}},
        {"cancelled, offline", "6001", false, false, {{"提示", "操作取消"}, {"警告", "请检查网络"}}},
        {"paid, connection dropped", "9000", true, true, {{"提示", paid}, {"警告", "网络错误"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::modals::reset();
        exam.clearRequests();
        services::PaymentClient::shared().reset();
        exam.reply(kRecordsPath, c.dropReply ? support::Reply::dropped()
                                             : support::Reply::json({{"status", 0}, {"msg", "拒绝"}}));
        payOrder(std::string("O1"), "Z", "100");
        net::Reachability::shared().setNetwork(c.networkOn ? net::ReachabilityStatus::ViaWiFi
                                                           : net::ReachabilityStatus::NotReachable);
        foundation::RunLoop::main().runUntilIdle();
        answer(c.code);
        EXPECT_EQ(alerts(), c.shown);
        EXPECT_EQ(exam.requestsTo(kRecordsPath).size(), c.dropReply ? 1u : 0u);
        net::Reachability::shared().setNetwork(net::ReachabilityStatus::ViaWiFi);
        foundation::RunLoop::main().runUntilIdle();
    }
}

TEST_F(PaymentTest, RefusedReportChangesNothingOnScreen) {
    exam.reply(kRecordsPath, support::Reply::text("<html>busy</html>"));
    payOrder(std::string("O1"), "Z", "100");
    answer("6002");
    EXPECT_EQ(alerts(), (std::vector<Shown>{{"提示", "网络异常"}}));
    EXPECT_EQ(exam.requestsTo(kRecordsPath).size(), 1u);
}

} // namespace
} // namespace paytest
