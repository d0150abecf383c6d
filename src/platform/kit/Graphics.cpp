#include "kit/Graphics.h"

#include "kit/Storyboard.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
// The same bound as Image::kMaxDecodedSide, as a second guard inside the decoder itself.
#define STBI_MAX_DIMENSIONS 4096
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace kit {

namespace {
int to255(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// A PNG data chunk may be empty. The decoder copies an empty first one into a buffer it has not made yet
// (a copy of nothing to no address: undefined behaviour). Empty data chunks carry nothing, so they are left
// out before it reads the file; nothing when there is none (or the bytes are not a PNG).
std::optional<Bytes> withoutEmptyDataChunks(const Bytes& data) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() < 8 || !std::equal(signature, signature + 8, data.begin())) return std::nullopt;
    std::optional<Bytes> out;
    std::size_t at = 8;
    // Each chunk: its length, its type, its data, its CRC; an empty data chunk goes even when the file ends
    // before its CRC.
    while (data.size() - at >= 8) {
        const std::uint64_t length = (std::uint64_t{data[at]} << 24) | (std::uint64_t{data[at + 1]} << 16) |
                                     (std::uint64_t{data[at + 2]} << 8) | data[at + 3];
        const bool emptyData = length == 0 && std::equal(data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                                         data.begin() + static_cast<std::ptrdiff_t>(at + 8), "IDAT");
        if (!emptyData && length + 12 > data.size() - at) break;
        const std::size_t chunk = emptyData ? std::min<std::size_t>(12, data.size() - at)
                                            : static_cast<std::size_t>(length) + 12;
        if (emptyData && !out) out = Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
        if (!emptyData && out)
            out->insert(out->end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                        data.begin() + static_cast<std::ptrdiff_t>(at + chunk));
        at += chunk;
    }
    if (out) out->insert(out->end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
    return out;
}

// The JPEG decoder trusts the Huffman tables: it writes past a table's 256 places when its counts (the
// symbols of all its code lengths) sum to more, and reads far outside memory when a scan decodes with a
// table no DHT segment defined. Both are checked before the decoder sees the file; bytes that are not a
// JPEG pass through unchanged.
bool huffmanTablesSound(const Bytes& data) {
    const std::size_t size = data.size();
    // The start of image, after any number of fill bytes, as the decoder reads it.
    if (size < 2 || data[0] != 0xFF) return true;
    std::size_t i = 1;
    while (i < size && data[i] == 0xFF) ++i;
    if (i >= size || data[i] != 0xD8) return true;
    ++i;
    bool defined[2][4] = {};  // [DC, AC][table]
    while (i + 1 < size) {
        if (data[i] != 0xFF) {
            ++i; // entropy-coded data
            continue;
        }
        const std::uint8_t marker = data[i + 1];
        if (marker == 0xFF) {
            ++i; // fill byte
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || i + 3 >= size) return true;
        const std::size_t length = (static_cast<std::size_t>(data[i + 2]) << 8) | data[i + 3];
        const std::size_t end = std::min(size, i + 2 + length);
        if (marker == 0xC4) {
            std::size_t p = i + 4;
            while (p < end) {
                if (p + 17 > size) return false;
                std::size_t symbols = 0;
                for (std::size_t k = 1; k <= 16; ++k) symbols += data[p + k];
                if (symbols > 256) return false;
                const int kind = data[p] >> 4;
                const int table = data[p] & 0x0F;
                if (kind <= 1 && table <= 3) defined[kind][table] = true;
                p += 17 + symbols;
            }
        } else if (marker == 0xDA) {
            // Start of scan: its components, then the spectral range and the approximation.
            if (i + 4 >= size) return false;
            const std::size_t components = data[i + 4];
            const std::size_t after = i + 5 + 2 * components;
            if (after + 2 >= size) return false;
            const int spectralStart = data[after];
            const int spectralEnd = data[after + 1];
            const int approximationHigh = data[after + 2] >> 4;
            for (std::size_t c = 0; c < components; ++c) {
                const int dc = data[i + 6 + 2 * c] >> 4;
                const int ac = data[i + 6 + 2 * c] & 0x0F;
                if (spectralStart == 0 && approximationHigh == 0 && (dc > 3 || !defined[0][dc])) return false;
                if (spectralEnd > 0 && (ac > 3 || !defined[1][ac])) return false;
            }
        }
        i += 2 + length;
    }
    return true;
}

const std::vector<std::uint8_t>& noPixels() {
    static const std::vector<std::uint8_t> none;
    return none;
}
} // namespace

int Color::red255() const { return to255(red); }
int Color::green255() const { return to255(green); }
int Color::blue255() const { return to255(blue); }

Image::Image(int width, int height, std::vector<std::uint8_t> rgba)
    : m_width(width), m_height(height),
      m_pixels(std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba))) {}

Image Image::named(const std::string& name) {
    Image image;
    for (const char* type : {"png", "jpg", "jpeg"}) {
        auto path = Bundle::main().pathForResource(name, type);
        if (!path) continue;
        std::ifstream in(*path, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto decoded = decode(data)) {
            image = *decoded;
            break;
        }
    }
    image.m_name = name;
    return image;
}

std::optional<Image> Image::decode(const Bytes& given) {
    if (given.empty() || given.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    const std::optional<Bytes> cleaned = withoutEmptyDataChunks(given);
    const Bytes& data = cleaned ? *cleaned : given;
    if (!huffmanTablesSound(data)) return std::nullopt;
    int w = 0, h = 0, channels = 0;
    // A small file can claim a huge picture: its size is read first, and one too large is no picture at all.
    if (!stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels)) return std::nullopt;
    if (w <= 0 || h <= 0 || w > kMaxDecodedSide || h > kMaxDecodedSide) return std::nullopt;
    unsigned char* pixels =
        stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &channels, 4);
    if (!pixels) return std::nullopt;
    std::vector<std::uint8_t> rgba(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return Image(w, h, std::move(rgba));
}

Image Image::filled(int width, int height, const Color& color) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<std::uint8_t>(to255(color.red));
        rgba[i + 1] = static_cast<std::uint8_t>(to255(color.green));
        rgba[i + 2] = static_cast<std::uint8_t>(to255(color.blue));
        rgba[i + 3] = static_cast<std::uint8_t>(to255(color.alpha));
    }
    return Image(width, height, std::move(rgba));
}

const std::vector<std::uint8_t>& Image::rgba() const { return m_pixels ? *m_pixels : noPixels(); }

Bytes Image::jpeg(double quality) const {
    Bytes out;
    if (!hasPixels()) return out;
    int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    stbi_write_jpg_to_func(appendBytes, &out, m_width, m_height, 4, m_pixels->data(), q);
    return out;
}

Bytes Image::png() const {
    Bytes out;
    if (!hasPixels()) return out;
    stbi_write_png_to_func(appendBytes, &out, m_width, m_height, 4, m_pixels->data(), m_width * 4);
    return out;
}

Image Image::stretchedTo(int width, int height) const {
    if (width <= 0 || height <= 0) return Image();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4, 0);
    if (hasPixels()) {
        const auto& src = *m_pixels;
        double sx = static_cast<double>(m_width) / width;
        double sy = static_cast<double>(m_height) / height;
        for (int y = 0; y < height; ++y) {
            double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, m_height - 1.0);
            int y0 = static_cast<int>(fy);
            int y1 = std::min(y0 + 1, m_height - 1);
            double ty = fy - y0;
            for (int x = 0; x < width; ++x) {
                double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, m_width - 1.0);
                int x0 = static_cast<int>(fx);
                int x1 = std::min(x0 + 1, m_width - 1);
                double tx = fx - x0;
                for (int c = 0; c < 4; ++c) {
                    auto at = [&](int px, int py) {
                        return static_cast<double>(src[(static_cast<std::size_t>(py) * m_width + px) * 4 + c]);
                    };
                    double top = at(x0, y0) * (1 - tx) + at(x1, y0) * tx;
                    double bottom = at(x0, y1) * (1 - tx) + at(x1, y1) * tx;
                    out[(static_cast<std::size_t>(y) * width + x) * 4 + c] =
                        static_cast<std::uint8_t>(std::lround(top * (1 - ty) + bottom * ty));
                }
            }
        }
    }
    return Image(width, height, std::move(out));
}

Color Image::pixel(int x, int y) const {
    if (!hasPixels() || x < 0 || y < 0 || x >= m_width || y >= m_height) return Color::clearColor();
    const auto* p = &(*m_pixels)[(static_cast<std::size_t>(y) * m_width + x) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

bool Image::operator==(const Image& other) const {
    if (!m_name.empty() || !other.m_name.empty()) return m_name == other.m_name;
    if (m_width != other.m_width || m_height != other.m_height) return false;
    if (m_pixels == other.m_pixels) return true;
    return rgba() == other.rgba();
}

} // namespace kit
