#include "demo/MerchantKey.h"

#include "foundation/Files.h"

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string_view>

namespace demo {

namespace {

std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Writes `text` to `path` through a temporary file created 0600, so the key is never readable by others, not
// even for a moment, and a reader never meets half a file.
bool writePrivately(const std::string& path, const std::string& text, std::string* error) {
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return fail(error, "cannot create " + temporary + ": " + std::strerror(errno));
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return fail(error, "cannot write " + temporary);
        }
        written += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return fail(error, "cannot replace " + path + ": " + std::strerror(errno));
    }
    return true;
}

// The key in a PEM text. The files made here are PKCS #8 PEM of an RSA key: a decoder asked for just that is
// set up in a fraction of what the general reader costs (it tries every decoder there is). Any other text
// goes to the general reader, as before.
EVP_PKEY* readPrivateKey(const std::string& pem) {
    EVP_PKEY* key = nullptr;
    ERR_set_mark();
    if (OSSL_DECODER_CTX* ctx = OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", "PrivateKeyInfo", "RSA",
                                                             EVP_PKEY_KEYPAIR, nullptr, nullptr)) {
        const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
        std::size_t length = pem.size();
        if (OSSL_DECODER_from_data(ctx, &data, &length) != 1) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
        OSSL_DECODER_CTX_free(ctx);
    }
    ERR_pop_to_mark();
    if (key) return key;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(""));
    BIO_free(bio);
    return key;
}

// Whether text is one PKCS #8 PEM block and nothing else, as the key is written here: the header line, lines
// of at most 64 Base64 characters, the footer line.
bool isPlainPrivateKeyPem(std::string_view text) {
    constexpr std::string_view header = "-----BEGIN PRIVATE KEY-----\n";
    constexpr std::string_view footer = "-----END PRIVATE KEY-----\n";
    if (text.size() <= header.size() + footer.size() || !text.starts_with(header) || !text.ends_with(footer))
        return false;
    const std::string_view body = text.substr(header.size(), text.size() - header.size() - footer.size());
    std::size_t line = 0;
    for (char c : body) {
        if (c == '\n') {
            if (line == 0) return false;
            line = 0;
            continue;
        }
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                            c == '/' || c == '=';
        if (!base64 || ++line > 64) return false;
    }
    return line == 0;
}

} // namespace

std::optional<MerchantKey> MerchantKey::loadOrCreate(const std::string& stateDir, std::string* error) {
    if (stateDir.empty()) {
        fail(error, "no state folder for the merchant key");
        return std::nullopt;
    }
    if (::mkdir(stateDir.c_str(), 0700) != 0 && errno != EEXIST) {
        fail(error, "cannot create " + stateDir + ": " + std::strerror(errno));
        return std::nullopt;
    }
    MerchantKey key;
    key.m_path = stateDir + "/" + kFileName;

    // Read as every file is: a FIFO, a device (a link to /dev/zero) or a file past the bound in the key's place is
    // refused, never waited on or read without end. Only a missing key is made afresh.
    foundation::BoundedRead read = foundation::readFileWithin(key.m_path, foundation::kSmallFileLimit);
    if (read.outcome != foundation::BoundedRead::Outcome::Read &&
        !(read.outcome == foundation::BoundedRead::Outcome::Unreadable && read.error == ENOENT)) {
        fail(error, read.problem(key.m_path));
        return std::nullopt;
    }
    if (read.outcome == foundation::BoundedRead::Outcome::Read) {
        const std::string pem = std::move(read.bytes);
        EVP_PKEY* loaded = readPrivateKey(pem);
        if (!loaded || EVP_PKEY_get_base_id(loaded) != EVP_PKEY_RSA) {
            EVP_PKEY_free(loaded);
            fail(error, key.m_path + " holds no RSA private key");
            return std::nullopt;
        }
        key.m_key.reset(loaded, EVP_PKEY_free);
        // The file's own text when it is one PKCS #8 block, the form written here: the same key in the same form
        // as writing it out again would give, without setting up OpenSSL's encoders (4 million instructions).
        if (isPlainPrivateKeyPem(pem)) key.m_pem = pem;
        // An older file may have been left readable by others.
        ::chmod(key.m_path.c_str(), 0600);
        return key;
    }

    // 1024 bits: the size the application's order signer was written for (a 172-character signature). Its
    // key text is 848 Base64 characters; keys whose numbers come out a byte shorter are drawn again so the demo
    // key has that form too.
    for (int attempt = 0; attempt < 64; ++attempt) {
        EVP_PKEY* generated = EVP_RSA_gen(1024);
        if (!generated) {
            fail(error, "RSA key generation failed");
            return std::nullopt;
        }
        key.m_key.reset(generated, EVP_PKEY_free);
        if (key.privateKeyBase64().size() == 848) break;
    }
    const std::string pem = key.privateKeyPem();
    if (!writePrivately(key.m_path, pem, error)) return std::nullopt;
    key.m_pem = pem;
    return key;
}

std::string MerchantKey::privateKeyPem() const {
    if (!m_pem.empty()) return m_pem;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::string text = bioText(bio);
    BIO_free(bio);
    return text;
}

std::string MerchantKey::privateKeyBase64() const {
    std::istringstream lines(privateKeyPem());
    std::string line;
    std::string body;
    while (std::getline(lines, line)) {
        if (line.rfind("-----", 0) == 0) continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        body += line;
    }
    return body;
}

std::string MerchantKey::publicKeyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, m_key.get());
    std::string text = bioText(bio);
    BIO_free(bio);
    return text;
}

} // namespace demo
