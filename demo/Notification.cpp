#include "demo/Notification.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

namespace demo {

std::string signNotification(const std::string& key, QueryPairs pairs) {
    std::sort(pairs.begin(), pairs.end());
    std::string text;
    for (const auto& [k, v] : pairs) {
        if (!text.empty()) text.push_back('&');
        text += k + "=" + v;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &length);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0x0F]);
    }
    return hex;
}

bool verifyNotification(const std::string& key, const QueryPairs& pairsWithSign) {
    if (key.empty()) return false;
    QueryPairs rest;
    std::string sign;
    int signs = 0;
    for (const auto& pair : pairsWithSign) {
        if (pair.first == "sign") {
            sign = pair.second;
            ++signs;
        } else {
            rest.push_back(pair);
        }
    }
    if (signs != 1) return false;
    const std::string expected = signNotification(key, rest);
    return expected.size() == sign.size() && CRYPTO_memcmp(expected.data(), sign.data(), sign.size()) == 0;
}

} // namespace demo
