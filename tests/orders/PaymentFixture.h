#pragma once

#include "app/AppFixture.h"
#include "foundation/UserDefaults.h"
#include "kit/Alerts.h"
#include "net/Reachability.h"
#include "orders/AlipayRequestConfig.h"
#include "services/PaymentClient.h"
#include "support/ScreenStage.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace paytest {

inline const char* const kRecordsPath = "/kvt/appAction_PaymentOrderRecords.action";

using PKey = std::shared_ptr<EVP_PKEY>;

// A fresh RSA key pair made here, so that nothing of the merchant's real key is needed.
inline PKey makeRsaKey(int bits = 1024) { return PKey(EVP_RSA_gen(static_cast<unsigned>(bits)), &EVP_PKEY_free); }

inline std::string privatePem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// The PEM body on one line, the form the setting holds the key in.
inline std::string oneLineBody(const std::string& pem) {
    std::string body;
    std::size_t pos = 0;
    while (pos < pem.size()) {
        auto end = pem.find('\n', pos);
        if (end == std::string::npos) end = pem.size();
        std::string line = pem.substr(pos, end - pos);
        if (line.rfind("-----", 0) != 0) body += line;
        pos = end + 1;
    }
    return body;
}

// Verifies an RSASSA-PKCS1-v1_5 / SHA-1 signature with the key's public half, apart from the signer.
inline bool verifySha1(EVP_PKEY* key, const std::string& message, const std::string& signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha1(), nullptr, key) != 1) return false;
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// An alert as the person sees it (its title and message; the buttons stay unrecorded).
using support::Shown;

// The application's folders, settings and scripted exam office, with the network up and the merchant key
// (one made for the test) in the settings.
class PaymentTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        kit::modals::reset();
        net::Reachability::shared().startMonitoring();
        foundation::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(net::Reachability::shared().isReachable());
        static PKey shared = makeRsaKey();
        key = shared;
        Config::shared().setSecret(Config::kMerchantPrivateKey, privatePem(key.get()));
        exam.reply(kRecordsPath, support::Reply::json({{"status", 1}, {"msg", "ok"}}));
    }
    void TearDown() override {
        kit::modals::reset();
        AppFixture::TearDown();
    }

    static std::vector<Shown> alerts() {
        std::vector<Shown> shown;
        for (const auto& modal : kit::modals::history()) shown.push_back({modal->title, modal->message});
        return shown;
    }

    // The eight values the order cell passes for an order.
    static void payOrder(const std::optional<std::string>& oid, const std::string& zkzh, const std::string& money) {
        AlipayRequestConfig::alipayWithPartner(std::string("2088000000000001"), std::string("pay@example.com"),
                                               oid, zkzh, zkzh, money,
                                               Config::shared().examBase() + "kvt/appAction_checkPay.action",
                                               std::string("30m"));
    }

    // The payment service's answer, delivered the way the application delegate hands the return URL over.
    static void answer(const std::string& code) {
        services::PaymentClient::shared().processOrderResult(
            services::PaymentClient::resultUrl("Korvel", "safepay", code), {});
        settle();
        foundation::RunLoop::main().runUntilIdle();
    }

    PKey key;
};

} // namespace paytest
