/*
 * Hashes bytes with OpenSSL's MD5 or SHA-1, writes bytes as hexadecimal text, and converts bytes
 * to and from base64. The digests return raw bytes, which hex or base64Encode can turn into text.
 * The base64 coders feed OpenSSL's block functions in large chunks, since those take int lengths.
 */
#include "foundation/Digest.h"

#include <openssl/evp.h>

#include <algorithm>

#include <memory>

namespace foundation {

namespace {

// Returns the raw digest bytes (16 for MD5, 20 for SHA-1), or an empty string when OpenSSL reports
// failure; out is sized for the longest digest OpenSSL makes.
std::string digest(const EVP_MD* type, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, type, nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char*>(out), length);
}

} // namespace

std::string md5(std::string_view bytes) { return digest(EVP_md5(), bytes); }
std::string sha1(std::string_view bytes) { return digest(EVP_sha1(), bytes); }

std::string hex(std::string_view bytes, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        // High nibble first: the byte 0xA5 gives "a5", or "A5" with upperCase.
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

// With no zero byte, find gives npos and substr keeps the whole text.
std::string_view upToFirstZero(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string base64Encode(std::string_view bytes, bool lineBreaks) {
    // Four characters per started group of three bytes, plus one for the zero EVP_EncodeBlock
    // writes after its output; the resize below drops it. For example, 5 bytes give 4*2+1 = 9.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    std::size_t done = 0;
    // EVP_EncodeBlock takes an int length; feed it in whole groups of three bytes.
    constexpr std::size_t kChunk = 3 * (1 << 20);
    // Every chunk but the last is a whole number of three-byte groups, so '=' padding appears only
    // at the very end.
    for (std::size_t offset = 0; offset < bytes.size(); offset += kChunk) {
        std::size_t n = std::min(kChunk, bytes.size() - offset);
        done += static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data() + done),
                            reinterpret_cast<const unsigned char*>(bytes.data() + offset), static_cast<int>(n)));
    }
    encoded.resize(done);
    if (!lineBreaks) return encoded;
    std::string wrapped;
    wrapped.reserve(encoded.size() + encoded.size() / 32);
    // Lines of 64 characters joined by CRLF, with no break after the last line.
    for (std::size_t i = 0; i < encoded.size(); i += 64) {
        if (i > 0) wrapped += "\r\n";
        wrapped.append(encoded, i, 64);
    }
    return wrapped;
}

std::optional<std::string> base64Decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=';
        if (!alphabet) return std::nullopt;
        clean.push_back(c);
    }
    if (clean.size() % 4 != 0) return std::nullopt;
    if (clean.empty()) return std::string();
    // Padding only at the very end, at most two.
    std::size_t firstPad = clean.find('=');
    std::size_t padding = 0;
    if (firstPad != std::string::npos) {
        padding = clean.size() - firstPad;
        if (padding > 2 || clean.find_first_not_of('=', firstPad) != std::string::npos) return std::nullopt;
    }
    // EVP_DecodeBlock writes three bytes per group of four and counts padded positions as zero
    // bytes, so the padding count is cut off at the end: "QQ==" gives 3 bytes, trimmed to 1.
    std::string out(clean.size() / 4 * 3, '\0');
    std::size_t done = 0;
    constexpr std::size_t kChunk = 4 * (1 << 20);
    // Chunks are multiples of four, and padding sits only in the final group, so every chunk but
    // the last decodes whole.
    for (std::size_t offset = 0; offset < clean.size(); offset += kChunk) {
        std::size_t n = std::min(kChunk, clean.size() - offset);
        int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + done),
                                      reinterpret_cast<const unsigned char*>(clean.data() + offset),
                                      static_cast<int>(n));
        // A negative count means OpenSSL refused the text.
        if (written < 0) return std::nullopt;
        done += static_cast<std::size_t>(written);
    }
    out.resize(done - padding);
    return out;
}

} // namespace foundation
