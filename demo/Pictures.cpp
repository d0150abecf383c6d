/*
 * Makes small RGB pictures and encodes them to in-memory JPEG or PNG with stb_image_write, decodes
 * Base64 with OpenSSL, and recognises JPEG and PNG bytes by their first bytes. Both picture
 * functions build the same pixel buffer through pixels() and hand it to an stb writer that streams
 * its output into a std::string through append(). The same seed and size always give the same
 * pixels.
 */
#include "demo/Pictures.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace demo {

namespace {

// Returns size × size pixels of three bytes each, row by row. Each channel is 64 plus seven bits
// of the hash, so it lies in 64–191; the band's inverted colour (255 minus it) lies in the same
// range.
std::vector<unsigned char> pixels(std::string_view seed, int size) {
    // FNV-1a of the seed picks the two colours.
    std::uint32_t hash = 2166136261u;
    for (const char c : seed) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    const unsigned char r = static_cast<unsigned char>(64 + (hash & 0x7F));
    const unsigned char g = static_cast<unsigned char>(64 + ((hash >> 8) & 0x7F));
    const unsigned char b = static_cast<unsigned char>(64 + ((hash >> 16) & 0x7F));
    std::vector<unsigned char> data(static_cast<std::size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Only rows strictly between size/3 and 2*size/3 are in the band: for size 64 that is
            // rows 22 to 41, twenty rows.
            const bool band = y > size / 3 && y < 2 * size / 3;
            unsigned char* p = &data[(static_cast<std::size_t>(y) * size + x) * 3];
            p[0] = band ? 255 - r : r;
            p[1] = band ? 255 - g : g;
            p[2] = band ? 255 - b : b;
        }
    }
    return data;
}

// The stb writers call this with each chunk they produce; `context` is the std::string passed to
// them, so the chunks pile up in order.
void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

} // namespace

std::string jpegPicture(std::string_view seed, int size) {
    const std::vector<unsigned char> data = pixels(seed, size);
    std::string out;
    // The last argument is the JPEG quality, from 1 to 100.
    stbi_write_jpg_to_func(append, &out, size, size, 3, data.data(), 90);
    return out;
}

std::string pngPicture(std::string_view seed, int size) {
    const std::vector<unsigned char> data = pixels(seed, size);
    std::string out;
    // The last argument is the row stride in bytes: three bytes per pixel across `size` pixels.
    stbi_write_png_to_func(append, &out, size, size, 3, data.data(), size * 3);
    return out;
}

bool decodeBase64(std::string_view text, std::string& out) {
    std::string compact;
    compact.reserve(text.size());
    for (const char c : text) {
        if (c == '\r' || c == '\n') continue;
        compact.push_back(c);
    }
    // Base64 comes in groups of four characters, so any other length is refused before decoding.
    if (compact.empty() || compact.size() % 4 != 0) return false;
    // EVP_DecodeBlock writes three bytes for every four characters, so this is exactly its output
    // size.
    std::string decoded(compact.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                  reinterpret_cast<const unsigned char*>(compact.data()),
                                  static_cast<int>(compact.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock keeps the bytes that the "=" padding stands for; drop them.
    std::size_t length = static_cast<std::size_t>(n);
    // Each "=" at the end stands for one byte that is not data. For example, a final group ending
    // in "==" gives n = 3 for that group, and the data is one byte.
    if (compact.back() == '=') --length;
    if (compact.size() >= 2 && compact[compact.size() - 2] == '=') --length;
    decoded.resize(length);
    out = std::move(decoded);
    return true;
}

bool looksLikePicture(std::string_view bytes) {
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
        return true;
    // Otherwise it must start with the eight-byte PNG file signature.
    return bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

} // namespace demo
