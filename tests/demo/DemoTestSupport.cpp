#include "DemoTestSupport.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace demotest {

nlohmann::json HttpReply::json() const {
    return nlohmann::json::parse(body, nullptr, false);
}

HttpReply fetch(const std::string& baseUrl, const std::string& target, double timeoutSeconds) {
    // baseUrl is "http://127.0.0.1:P/"
    const std::size_t colon = baseUrl.rfind(':');
    const int port = std::stoi(baseUrl.substr(colon + 1));
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    const auto timeout = std::chrono::duration<double>(timeoutSeconds);
    client.set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(timeout));
    HttpReply reply;
    if (auto result = client.Get(target.c_str())) {
        reply.status = result->status;
        reply.contentType = result->get_header_value("Content-Type");
        reply.body = result->body;
    }
    return reply;
}

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    return out;
}

std::shared_ptr<EVP_PKEY> readPrivateKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(""));
    BIO_free(bio);
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

std::string signOrder(EVP_PKEY* key, const std::string& orderText) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t length = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key);
    EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(orderText.data()), orderText.size());
    std::string signature(length, '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(orderText.data()), orderText.size());
    EVP_MD_CTX_free(ctx);
    signature.resize(length);
    std::string escaped;
    for (const char c : base64(signature)) {
        if (c == '+') escaped += "%2B";
        else if (c == '/') escaped += "%2F";
        else if (c == '=') escaped += "%3D";
        else escaped.push_back(c);
    }
    return escaped;
}

std::string orderText(const std::string& examBase, const std::string& oid, const std::string& fee) {
    return "partner=\"2088000000000000\"&seller_id=\"pay@qirv.cn\"&out_trade_no=\"" + oid +
           "\"&subject=\"010116100123\"&body=\"010116100123\"&total_fee=\"" + fee + "\"&notify_url=\"" + examBase +
           "kvt/appAction_checkPay.action\"&service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"UTF-"
           "8\"&it_b_pay=\"30m\"";
}

std::string signedString(const std::string& text, const std::string& sign) {
    return text + "&sign=\"" + sign + "\"&sign_type=\"RSA\"";
}

std::string signedOrder(const demo::DemoServers& servers, const std::string& oid, const std::string& fee) {
    const std::string text = orderText(servers.examBaseUrl(), oid, fee);
    return signedString(text, signOrder(readPrivateKey(servers.merchantPrivateKeyPem()).get(), text));
}

namespace {

struct StateDir {
    std::string path;
    StateDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qirv-demo-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
        path = buffer.data();
    }
    ~StateDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void compare(const nlohmann::json& actual, const nlohmann::json& expected, const std::string& where,
             std::vector<std::string>& problems) {
    if (expected.is_object()) {
        if (!actual.is_object()) {
            problems.push_back(where + ": expected an object, got " + actual.dump());
            return;
        }
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) {
                problems.push_back(where + "." + key + ": missing");
                continue;
            }
            compare(actual[key], value, where + "." + key, problems);
        }
        return;
    }
    if (expected.is_array()) {
        if (!actual.is_array()) {
            problems.push_back(where + ": expected an array, got " + actual.dump());
            return;
        }
        std::size_t count = expected.size();
        const bool prefix = count > 0 && expected.back() == "...";
        if (prefix) --count;
        if (prefix ? actual.size() < count : actual.size() != count) {
            problems.push_back(where + ": " + std::to_string(actual.size()) + " elements, expected " +
                               (prefix ? "at least " : "") + std::to_string(count));
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            compare(actual[i], expected[i], where + "[" + std::to_string(i) + "]", problems);
        }
        return;
    }
    if (actual != expected) problems.push_back(where + ": " + actual.dump() + " != expected " + expected.dump());
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

const std::string& sharedStateDir() {
    static StateDir dir;
    return dir.path;
}

::testing::AssertionResult jsonContains(const nlohmann::json& actual, const nlohmann::json& expected) {
    std::vector<std::string> problems;
    compare(actual, expected, "reply", problems);
    if (problems.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (const auto& problem : problems) failure << problem << "\n";
    failure << "whole reply: " << actual.dump();
    return failure;
}

demo::DemoOptions DemoTest::options() {
    return demo::DemoOptions{.stateDir = sharedStateDir(), .now = [] { return kNow; }};
}

void DemoTest::SetUp() {
    servers = std::make_unique<demo::DemoServers>(options());
    ASSERT_TRUE(servers->start()) << servers->lastError();
}

void DemoTest::TearDown() {
    servers.reset();
}

HttpReply DemoTest::exam(const std::string& operation, const std::string& query) {
    return fetch(servers->examBaseUrl(), "/kvt/appAction_" + operation + ".action?" + query);
}

HttpReply DemoTest::app(const std::string& operation, const std::string& query) {
    return fetch(servers->appBaseUrl(), "/api/app2/" + operation + "?" + query);
}

int DemoTest::year() const {
    std::lock_guard lock(servers->world().mutex());
    return servers->world().currentYear();
}

std::string DemoTest::fill(std::string text) const {
    const int y = year();
    std::string examHost = servers->examBaseUrl().substr(7);
    replaceAll(text, "{YP}", std::to_string(y - 1));
    replaceAll(text, "{YN}", std::to_string(y + 1));
    replaceAll(text, "{Y}", std::to_string(y));
    replaceAll(text, "{A}", servers->appBaseUrl());
    replaceAll(text, "{E}", servers->examBaseUrl());
    replaceAll(text, "{E_HOST}", examHost);
    replaceAll(text, "{T_PAID}", std::to_string(kNow - 10 * 24 * 3600));
    replaceAll(text, "{T_NEW}", std::to_string(kNow - 3600));
    return text;
}

} // namespace demotest
