#pragma once

#include <memory>
#include <optional>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace demo {

// The demo merchant's RSA key pair. It is made at the first start into the demo's state folder
// ("merchant_key.pem", an unencrypted PKCS#8 PEM, mode 0600) and read back on later starts, so that an
// application that keeps the key as its setting stays paired with the demo payment service.
class MerchantKey {
public:
    static constexpr const char* kFileName = "merchant_key.pem";

    // nullopt with `error` filled when the folder cannot hold the key or the file does not hold one.
    static std::optional<MerchantKey> loadOrCreate(const std::string& stateDir, std::string* error = nullptr);

    const std::string& path() const { return m_path; }
    // "-----BEGIN PRIVATE KEY-----" … as the application's order signer reads it.
    std::string privateKeyPem() const;
    // The PEM body on one line, without header, footer and line breaks.
    std::string privateKeyBase64() const;
    std::string publicKeyPem() const;
    // The key pair itself (shared, never changed).
    std::shared_ptr<EVP_PKEY> key() const { return m_key; }

private:
    MerchantKey() = default;

    std::shared_ptr<EVP_PKEY> m_key;
    std::string m_pem; // the key written out, when known without writing it out again
    std::string m_path;
};

} // namespace demo
