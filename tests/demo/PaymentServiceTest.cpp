#include "DemoTestSupport.h"

#include "net/Transport.h"
#include "services/PaymentClient.h"
#include "support/SilentHost.h"
#include "support/TestServer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace demotest {
namespace {

using demo::PaymentResult;

class Payment : public DemoTest {
protected:
    void SetUp() override {
        DemoTest::SetUp();
        // The payment tests read what the exam office was told.
        servers->exam().recordRequests(true);
        key = readPrivateKey(servers->merchantPrivateKeyPem());
        ASSERT_TRUE(key);
    }
    std::string signedOrder(const std::string& oid = "BK100042", const std::string& fee = "60.00") {
        return demotest::signedOrder(*servers, oid, fee);
    }
    std::string status(const std::string& oid) {
        const nlohmann::json orders =
            exam("PaymentOrderList", std::string("pt=2&uk=") + kZhangWeiKey + "&uid=" + kZhangWei + "&").json()["data"];
        for (const auto& order : orders) {
            if (order["oid"] == oid) return order["orderstatus"];
        }
        return "absent";
    }
    static demo::QueryPairs returned(const PaymentResult& result) {
        const std::string prefix = "Korvel://safepay/?";
        EXPECT_EQ(result.returnUrl.rfind(prefix, 0), 0u) << result.returnUrl;
        return demo::parseQuery(result.returnUrl.substr(prefix.size()));
    }

    std::shared_ptr<EVP_PKEY> key;
};

TEST_F(Payment, AVerifiedOrderIsPaidAndTheExamOfficeMarksIt) {
    const std::string order = signedOrder();
    const PaymentResult result = servers->payment().pay(order);
    EXPECT_TRUE(result.parsed);
    EXPECT_TRUE(result.verified);
    EXPECT_TRUE(result.notified);
    EXPECT_EQ(result.resultStatus, "9000");
    EXPECT_EQ(result.order.field("out_trade_no"), "BK100042");
    EXPECT_EQ(returned(result), (demo::QueryPairs{{"resultStatus", "9000"},
                                                  {"memo", "支付成功"},
                                                  {"result", order + "&success=\"true\""}}));
    EXPECT_EQ(status("BK100042"), "1");
    // A paid order stays, and the candidate is told.
    EXPECT_EQ(exam("delPaymentOrder", std::string("uk=") + kZhangWeiKey + "&oid=BK100042&uid=" + kZhangWei + "&").json()["msg"],
              "已支付订单不能删除");
    EXPECT_EQ(app("message", std::string("uid=") + kZhangWei + "&type=2&").json()["data"][0]["title"], "订单支付成功");
    ASSERT_EQ(servers->exam().requestsTo("checkPay").size(), 1u);
    EXPECT_EQ(servers->payment().history().size(), 1u);
}

TEST_F(Payment, AnOrderWhoseSignatureDoesNotVerifyIsRefused) {
    const std::string text = orderText(servers->examBaseUrl(), "BK100042", "60.00");
    const std::string sign = signOrder(key.get(), text);
    std::shared_ptr<EVP_PKEY> stranger(EVP_RSA_gen(1024), EVP_PKEY_free);
    std::string tamperedFee = text;
    tamperedFee.replace(tamperedFee.find("60.00"), 5, "00.01");
    std::string tamperedOid = text;
    tamperedOid.replace(tamperedOid.find("BK100042"), 8, "BK100017");
    const std::pair<const char*, std::string> cases[] = {
        {"amount changed after signing", signedString(tamperedFee, sign)},
        {"trade number changed after signing", signedString(tamperedOid, sign)},
        {"another key's signature", signedString(text, signOrder(stranger.get(), text))},
        {"signature cut short", signedString(text, sign.substr(0, sign.size() - 8))},
        {"signature not Base64", signedString(text, "not-a-signature")},
        {"not RSA", text + "&sign=\"" + sign + "\"&sign_type=\"DSA\""},
        {"no signature", text},
        {"not an order at all", "hello"},
    };
    for (const auto& [name, order] : cases) {
        SCOPED_TRACE(name);
        for (const std::optional<std::string>& chosen : {std::optional<std::string>(), std::optional<std::string>("9000")}) {
            const PaymentResult result = servers->payment().pay(order, chosen);
            EXPECT_FALSE(result.verified);
            EXPECT_FALSE(result.notified);
            EXPECT_EQ(result.resultStatus, "4001");
            EXPECT_EQ(returned(result), (demo::QueryPairs{{"resultStatus", "4001"}, {"memo", "订单参数错误"}, {"result", ""}}));
        }
    }
    EXPECT_TRUE(servers->exam().requestsTo("checkPay").empty());
    EXPECT_EQ(status("BK100042"), "0");
}

TEST_F(Payment, ThePersonPayingMayChooseAnotherOutcome) {
    const std::pair<const char*, const char*> cases[] = {
        {"6001", "用户中途取消"}, {"6002", "网络连接出错"}, {"4000", "系统异常"}, {"8000", "正在处理中"}, {"1234", ""}};
    for (const auto& [code, memo] : cases) {
        SCOPED_TRACE(code);
        const PaymentResult result = servers->payment().pay(signedOrder(), std::string(code));
        EXPECT_TRUE(result.verified);
        EXPECT_FALSE(result.notified);
        EXPECT_EQ(returned(result), (demo::QueryPairs{{"resultStatus", code}, {"memo", memo}, {"result", ""}}));
    }
    EXPECT_EQ(status("BK100042"), "0");
    // A different application scheme is answered on its own scheme.
    EXPECT_EQ(servers->payment().pay(signedOrder(), std::string("6001"), "Other").returnUrl.rfind("Other://safepay/?", 0), 0u);
}

// The exam office checks the notified amount against the order, whatever the merchant signed.
TEST_F(Payment, APaymentThatDoesNotMatchTheOrderLeavesItUnpaid) {
    const PaymentResult wrongAmount = servers->payment().pay(signedOrder("BK100042", "0.01"));
    EXPECT_EQ(wrongAmount.resultStatus, "9000");
    EXPECT_FALSE(wrongAmount.notified);
    const PaymentResult unknownOrder = servers->payment().pay(signedOrder("BK999999", "60.00"));
    EXPECT_FALSE(unknownOrder.notified);
    EXPECT_EQ(status("BK100042"), "0");
    EXPECT_EQ(servers->exam().requestsTo("checkPay").size(), 2u);
}

// The return URL reaches the application's payment client, which hands the waiting callback the result.
TEST_F(Payment, TheApplicationsPaymentClientReadsTheReturnUrl) {
    auto& client = services::PaymentClient::shared();
    client.reset();
    std::vector<nlohmann::json> results;
    client.pay(signedOrder(), "Korvel", [&](const nlohmann::json& result) { results.push_back(result); });
    const auto pending = client.pendingPayment();
    ASSERT_TRUE(pending);

    const PaymentResult cancelled = servers->payment().pay(pending->orderString, std::string("6001"), pending->scheme);
    client.processOrderResult(cancelled.returnUrl, {});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["resultStatus"], "6001");
    EXPECT_EQ(results[0]["memo"], "用户中途取消");

    client.pay(signedOrder(), "Korvel", [&](const nlohmann::json& result) { results.push_back(result); });
    const PaymentResult paid = servers->payment().pay(client.pendingPayment()->orderString);
    client.processOrderResult(paid.returnUrl, {});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1]["resultStatus"], "9000");
    EXPECT_EQ(results[1]["result"], signedOrder() + "&success=\"true\"");
    EXPECT_EQ(status("BK100042"), "1");
    client.reset();
}

// The payment service at its own address, as a shell apart from the servers reaches it: the same decision as in
// the process, the notification to the exam office, and the return URL back.
class PaymentAtItsAddress : public Payment {
protected:
    // Asked as the console asks it, through the application's HTTP engine: the return URL, or why there is none.
    static std::optional<std::string> payThrough(const std::string& payUrl, const std::string& order,
                                                 const std::optional<std::string>& chosen, const std::string& scheme,
                                                 std::string* error) {
        net::Request request;
        request.url = demo::payRequestUrl(payUrl, order, chosen, scheme);
        const net::Result result = net::CurlTransport().perform(request);
        if (!result.ok()) {
            *error = "no answer: " + result.error->message;
            return std::nullopt;
        }
        return demo::returnUrlFrom(payUrl, result.response->status, result.body, error);
    }

    demo::DemoOptions options() override {
        demo::DemoOptions options = Payment::options();
        options.paymentServer = true;
        return options;
    }
};

TEST_F(PaymentAtItsAddress, DecidesAsInTheProcess) {
    ASSERT_EQ(servers->paymentUrl(), "http://127.0.0.1:" + std::to_string(servers->paymentServer().port()) + "/pay");
    const std::string text = orderText(servers->examBaseUrl(), "BK100042", "60.00");
    std::string tamperedFee = text;
    tamperedFee.replace(tamperedFee.find("60.00"), 5, "00.01");
    struct Case {
        const char* name;
        std::string order;
        std::optional<std::string> chosen;
        const char* code;
        const char* memo;
        const char* status; // of the order afterwards
    };
    // In this order: the order is paid only by the last.
    const Case cases[] = {
        {"the person cancels", signedOrder(), std::string("6001"), "6001", "用户中途取消", "0"},
        {"amount changed after signing", signedString(tamperedFee, signOrder(key.get(), text)), std::nullopt, "4001",
         "订单参数错误", "0"},
        {"signature not Base64", signedString(text, "not-a-signature"), std::string("9000"), "4001", "订单参数错误", "0"},
        {"the person goes through", signedOrder(), std::nullopt, "9000", "支付成功", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::optional<std::string> url = payThrough(servers->paymentUrl(), c.order, c.chosen, "Korvel", &error);
        ASSERT_TRUE(url) << error;
        const bool paid = std::string(c.code) == "9000";
        EXPECT_EQ(*url, "Korvel://safepay/?" + demo::encodeQuery({{"resultStatus", c.code},
                                                                   {"memo", c.memo},
                                                                   {"result", paid ? c.order + "&success=\"true\"" : ""}}));
        EXPECT_EQ(status("BK100042"), c.status);
    }
    EXPECT_EQ(servers->exam().requestsTo("checkPay").size(), 1u);
    // Another application's scheme is answered on that scheme.
    std::string error;
    EXPECT_EQ(payThrough(servers->paymentUrl(), signedOrder(), std::string("6001"), "Other", &error)
                  .value_or("")
                  .rfind("Other://safepay/?", 0),
              0u);
}

TEST_F(PaymentAtItsAddress, AServiceThatGivesNoReturnAddressIsReported) {
    const std::string url = servers->paymentUrl();
    const std::pair<demo::Fault, const char*> faults[] = {
        {demo::Fault::Refuse, "answered 200 without a return address"},
        {demo::Fault::NotJson, "answered 200 without a return address"},
        {demo::Fault::Http500Json, "answered 500 without a return address"},
    };
    for (const auto& [fault, said] : faults) {
        SCOPED_TRACE(said);
        servers->paymentServer().setKnob("pay", demo::Knob{.fault = fault, .times = 1});
        std::string error;
        EXPECT_FALSE(payThrough(url, signedOrder(), std::nullopt, "Korvel", &error));
        EXPECT_EQ(error, "the payment service at " + url + " " + said);
    }
}

struct QuietExamOffice {
    const char* name;
    bool trickles;  // a byte a second without end; otherwise not a byte at all
    bool calledOff; // the service stops meanwhile
};

void PrintTo(const QuietExamOffice& q, std::ostream* os) {
    *os << q.name;
}

class PaymentToAQuietExamOffice : public Payment, public testing::WithParamInterface<QuietExamOffice> {};

// An order paid whose exam office does not answer the notification (silent, or trickling a byte a second): the
// service waits for its word at most kNotifySeconds and answers the payment all the same, not notified; the
// service stopping meanwhile calls the notification off at once.
TEST_P(PaymentToAQuietExamOffice, HoldsThePaymentOnlySoLong) {
    const QuietExamOffice& office = GetParam();
    support::SilentHost silent;
    support::TestServer trickling;
    trickling.reply("/kvt/appAction_checkPay.action", support::Reply::text("s", "text/plain").trickled(1));
    const std::string examBase = office.trickles ? trickling.url("") : silent.url("");
    const std::string text = orderText(examBase, "BK100042", "60.00");
    const std::string order = signedString(text, signOrder(key.get(), text));

    const auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> calledOff;
    std::thread stopper;
    if (office.calledOff) {
        stopper = std::thread([&] {
            EXPECT_TRUE(office.trickles ? trickling.waitForRequests(1) : silent.waitForAccepted(1));
            calledOff = std::chrono::steady_clock::now();
            servers->payment().callOff();
        });
    }
    const PaymentResult result = servers->payment().pay(order);
    const auto ended = std::chrono::steady_clock::now();
    if (stopper.joinable()) stopper.join();
    EXPECT_EQ(result.resultStatus, "9000");
    EXPECT_FALSE(result.notified);
    const double seconds = std::chrono::duration<double>(ended - calledOff.value_or(started)).count();
    // Well short of the limit once called off; the limit and a margin for a loaded machine otherwise.
    EXPECT_LT(seconds, office.calledOff ? demo::PaymentService::kNotifySeconds * 0.6
                                        : demo::PaymentService::kNotifySeconds + 10);
    if (!office.calledOff) {
        EXPECT_GE(seconds, demo::PaymentService::kNotifySeconds * 0.9);
    }
}

INSTANTIATE_TEST_SUITE_P(Offices, PaymentToAQuietExamOffice,
                         testing::Values(QuietExamOffice{"silent", false, false},
                                         QuietExamOffice{"trickling", true, false},
                                         QuietExamOffice{"silent_called_off", false, true},
                                         QuietExamOffice{"trickling_called_off", true, true}),
                         [](const testing::TestParamInfo<QuietExamOffice>& info) {
                             return std::string(info.param.name);
                         });

#ifdef QIRV_DEMO_SERVERS_PROGRAM

// The standalone servers, signalled while the payment they answer waits for an exam office that says nothing: they
// end soon all the same, as a signalled end does (status 0), without waiting out the notification.
TEST(StandalonePayment, AnEndSignalDoesNotWaitForTheNotification) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qirv-standalone-pay-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    {
        ChildProgram program({QIRV_DEMO_SERVERS_PROGRAM, "--state", pattern});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.readUntil("\nshell:")) << program.output() << program.errors();
        std::ifstream keyFile(program.valueOf("merchant key:"));
        const std::string pem((std::istreambuf_iterator<char>(keyFile)), std::istreambuf_iterator<char>());
        const auto key = readPrivateKey(pem);
        ASSERT_TRUE(key);
        support::SilentHost silent;
        const std::string text = orderText(silent.url(""), "BK100042", "60.00");
        const std::string url =
            demo::payRequestUrl(program.valueOf("payment service:"), signedString(text, signOrder(key.get(), text)),
                                std::nullopt, "Korvel");
        std::thread payer([&] { (void)demo::httpGet(url, {}, 30); });
        EXPECT_TRUE(silent.waitForAccepted(1)) << "the exam office was never notified";
        const auto signalled = std::chrono::steady_clock::now();
        program.signal(SIGTERM);
        EXPECT_TRUE(program.ends()) << "still running a minute after the signal";
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        payer.join();
        EXPECT_EQ(program.status(), "exited with 0") << program.errors();
        // Short of the notification's own limit.
        EXPECT_LT(seconds, demo::PaymentService::kNotifySeconds * 0.8);
    }
    std::filesystem::remove_all(pattern);
}

#endif

TEST(SignedOrderParsing, ValuesMayHoldAmpersandsAndQuotes) {
    const std::string text = "partner=\"2088\"&subject=\"A&B=\"C\"\"&total_fee=\"1\"";
    const auto order = demo::parseSignedOrder(text + "&sign=\"x%2By\"&sign_type=\"RSA\"");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->orderText, text);
    EXPECT_EQ(order->fields, (demo::QueryPairs{{"partner", "2088"}, {"subject", "A&B=\"C\""}, {"total_fee", "1"}}));
    EXPECT_EQ(order->sign, "x%2By");
    EXPECT_EQ(order->signType, "RSA");
    for (const char* bad : {"", "partner=\"1\"", "partner=1&sign=\"x\"", "partner=\"1&sign=\"x\"", "=\"1\"&sign=\"x\""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(demo::parseSignedOrder(bad));
    }
}

TEST(MerchantKey, IsMadeOnceIntoAPrivateFileAndReadBackLater) {
    const std::filesystem::path dir = std::filesystem::path(sharedStateDir()) / "key-test";
    std::filesystem::remove_all(dir);
    std::string pem;
    std::string path;
    {
        demo::DemoServers first(demo::DemoOptions{.stateDir = dir.string()});
        ASSERT_TRUE(first.start()) << first.lastError();
        pem = first.merchantPrivateKeyPem();
        path = first.merchantKeyPath();
        EXPECT_EQ(path, (dir / "merchant_key.pem").string());
        // What the application's signer expects: unencrypted PKCS #8, 1024 bits, 848 Base64 characters.
        EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
        EXPECT_EQ(first.merchantPrivateKeyBase64().size(), 848u);
        EXPECT_EQ(EVP_PKEY_get_bits(readPrivateKey(pem).get()), 1024);
        EXPECT_NE(first.merchantPublicKeyPem().find("BEGIN PUBLIC KEY"), std::string::npos);
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0);
    {
        demo::DemoServers second(demo::DemoOptions{.stateDir = dir.string()});
        ASSERT_TRUE(second.start());
        EXPECT_EQ(second.merchantPrivateKeyPem(), pem);
    }
    // A file that holds no key is reported, never silently replaced.
    std::ofstream(path, std::ios::trunc) << "garbage";
    demo::DemoServers third(demo::DemoOptions{.stateDir = dir.string()});
    EXPECT_FALSE(third.start());
    EXPECT_NE(third.lastError().find("merchant_key.pem"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// The application is handed the key as written here (PKCS #8 PEM) whatever form the file holds it in: a file
// in exactly that form is handed over as it stands, any other form written out anew.
TEST(MerchantKey, TheApplicationGetsTheKeyWrittenAsHereWhateverTheFilesForm) {
    const std::filesystem::path dir = std::filesystem::path(sharedStateDir()) / "key-forms";
    std::filesystem::remove_all(dir);
    std::string pem;
    {
        demo::DemoServers made(demo::DemoOptions{.stateDir = dir.string()});
        ASSERT_TRUE(made.start()) << made.lastError();
        pem = made.merchantPrivateKeyPem();
    }
    auto key = readPrivateKey(pem);
    ASSERT_TRUE(key);
    BIO* bio = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_PrivateKey_traditional(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
    char* data = nullptr;
    const std::string traditional(data, static_cast<std::size_t>(BIO_get_mem_data(bio, &data)));
    BIO_free(bio);
    ASSERT_NE(traditional.find("BEGIN RSA PRIVATE KEY"), std::string::npos);
    std::string crlf;
    for (char c : pem) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const std::pair<const char*, std::string> forms[] = {
        {"as written here", pem},
        {"traditional RSA form", traditional},
        {"with a comment line before it", "merchant key of the demo\n" + pem},
        {"with CR LF line ends", crlf},
    };
    for (const auto& [name, text] : forms) {
        SCOPED_TRACE(name);
        std::ofstream(dir / "merchant_key.pem", std::ios::trunc | std::ios::binary) << text;
        demo::DemoServers servers(demo::DemoOptions{.stateDir = dir.string()});
        ASSERT_TRUE(servers.start()) << servers.lastError();
        EXPECT_EQ(servers.merchantPrivateKeyPem(), pem);
        EXPECT_EQ(servers.merchantPrivateKeyBase64().size(), 848u);
    }
    std::filesystem::remove_all(dir);
}

TEST(MerchantKey, WithoutAStateFolderATemporaryOneIsUsedAndRemoved) {
    std::string dir;
    {
        demo::DemoServers servers;
        ASSERT_TRUE(servers.start()) << servers.lastError();
        dir = servers.stateDir();
        EXPECT_TRUE(std::filesystem::exists(servers.merchantKeyPath()));
        EXPECT_EQ(servers.examBaseUrl().rfind("http://127.0.0.1:", 0), 0u);
        EXPECT_NE(servers.examBaseUrl(), servers.appBaseUrl());
    }
    EXPECT_FALSE(dir.empty());
    EXPECT_FALSE(std::filesystem::exists(dir));
}

} // namespace
} // namespace demotest
