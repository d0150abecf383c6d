#include "kit/Graphics.h"

#include "kit/ImageReduction.h"
#include "kit/Storyboard.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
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

// A whole decoded picture of 4096 x 4096 takes 64 MB, and the decoder holds about twice that while it works:
// pictures past this many pixels are decoded one at a time in the process, so work on several threads at
// once does not add them up.
constexpr std::int64_t kLargePixels = 1024 * 1024;
std::mutex& largeDecodes() {
    static std::mutex mutex;
    return mutex;
}

// The bytes the decoder reads (empty PNG data chunks left out), or nothing for bytes no decoder must see.
struct Readable {
    const Bytes& given;
    std::optional<Bytes> cleaned;
    int width = 0;
    int height = 0;
    const Bytes& data() const { return cleaned ? *cleaned : given; }
};
std::optional<Readable> readable(const Bytes& given) {
    if (given.empty() || given.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    Readable out{given, withoutEmptyDataChunks(given)};
    if (!huffmanTablesSound(out.data())) return std::nullopt;
    int channels = 0;
    // A small file can claim a huge picture: its size is read first, and one too large is no picture at all.
    if (!stbi_info_from_memory(out.data().data(), static_cast<int>(out.data().size()), &out.width, &out.height, &channels))
        return std::nullopt;
    if (out.width <= 0 || out.height <= 0 || out.width > Image::kMaxDecodedSide || out.height > Image::kMaxDecodedSide)
        return std::nullopt;
    return out;
}

// The whole picture, handed to use (its pixels, width x height RGBA) before the decoder's buffer is freed.
template <typename Use>
bool decodeWhole(const Readable& picture, Use use) {
    std::unique_lock<std::mutex> oneAtATime;
    if (static_cast<std::int64_t>(picture.width) * picture.height > kLargePixels)
        oneAtATime = std::unique_lock(largeDecodes());
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(picture.data().data(), static_cast<int>(picture.data().size()), &w, &h, &channels, 4);
    if (!pixels) return false;
    const bool sameSize = w == picture.width && h == picture.height;
    if (sameSize) use(pixels);
    stbi_image_free(pixels);
    return sameSize;
}

bool isPng(const Bytes& data) { return data.size() >= 8 && data[0] == 0x89 && data[1] == 'P'; }
} // namespace

int Color::red255() const { return to255(red); }
int Color::green255() const { return to255(green); }
int Color::blue255() const { return to255(blue); }

Image::Image(int width, int height, std::vector<std::uint8_t> rgba)
    : Image(width, height, width, height, std::move(rgba)) {}

Image::Image(int width, int height, int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba)
    : m_width(width), m_height(height), m_pixelWidth(pixelWidth), m_pixelHeight(pixelHeight),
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

std::optional<Image> Image::decode(const Bytes& given) { return decode(given, Size{}); }

Image::PixelSize Image::keptSize(int width, int height, Size shownIn) {
    if (width <= 0 || height <= 0 || !(shownIn.width > 0) || !(shownIn.height > 0)) return {width, height};
    const double scale = std::max(shownIn.width / width, shownIn.height / height);
    if (scale >= 1) return {width, height};
    // The small allowance keeps a scale that lands on a whole number of pixels from rounding up past it.
    auto side = [scale](int length) {
        return std::clamp(static_cast<int>(std::ceil(length * scale - 1e-6)), 1, length);
    };
    return {side(width), side(height)};
}

bool Image::covers(Size shownIn) const {
    const PixelSize needed = keptSize(m_width, m_height, shownIn);
    return m_pixelWidth >= needed.width && m_pixelHeight >= needed.height;
}

std::optional<Image> Image::decode(const Bytes& given, Size shownIn) {
    const std::optional<Readable> picture = readable(given);
    if (!picture) return std::nullopt;
    const int w = picture->width;
    const int h = picture->height;
    const PixelSize kept = keptSize(w, h, shownIn);
    if (kept == PixelSize{w, h}) {
        std::vector<std::uint8_t> rgba;
        if (!decodeWhole(*picture, [&](const unsigned char* pixels) {
                rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
            }))
            return std::nullopt;
        return Image(w, h, std::move(rgba));
    }
    detail::BoxReducer reducer(w, h, kept.width, kept.height);
    const Bytes& data = picture->data();
    detail::PngRows rows = isPng(data) ? detail::readPngRows(data.data(), data.size(), w, h, reducer)
                                       : detail::PngRows::NotHandled;
    if (rows == detail::PngRows::Damaged) return std::nullopt;
    if (rows == detail::PngRows::NotHandled) {
        detail::BoxReducer whole(w, h, kept.width, kept.height);
        if (!decodeWhole(*picture, [&](const unsigned char* pixels) {
                for (int y = 0; y < h; ++y) whole.addRow(pixels + static_cast<std::size_t>(y) * w * 4);
            }))
            return std::nullopt;
        return Image(w, h, kept.width, kept.height, whole.finish());
    }
    return Image(w, h, kept.width, kept.height, reducer.finish());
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
    stbi_write_jpg_to_func(appendBytes, &out, m_pixelWidth, m_pixelHeight, 4, m_pixels->data(), q);
    return out;
}

Bytes Image::png() const {
    Bytes out;
    if (!hasPixels()) return out;
    stbi_write_png_to_func(appendBytes, &out, m_pixelWidth, m_pixelHeight, 4, m_pixels->data(), m_pixelWidth * 4);
    return out;
}

Image Image::stretchedTo(int width, int height) const {
    if (width <= 0 || height <= 0) return Image();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4, 0);
    if (hasPixels()) {
        const auto& src = *m_pixels;
        const int sourceWidth = m_pixelWidth;
        const int sourceHeight = m_pixelHeight;
        double sx = static_cast<double>(sourceWidth) / width;
        double sy = static_cast<double>(sourceHeight) / height;
        for (int y = 0; y < height; ++y) {
            double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, sourceHeight - 1.0);
            int y0 = static_cast<int>(fy);
            int y1 = std::min(y0 + 1, sourceHeight - 1);
            double ty = fy - y0;
            for (int x = 0; x < width; ++x) {
                double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, sourceWidth - 1.0);
                int x0 = static_cast<int>(fx);
                int x1 = std::min(x0 + 1, sourceWidth - 1);
                double tx = fx - x0;
                for (int c = 0; c < 4; ++c) {
                    auto at = [&](int px, int py) {
                        return static_cast<double>(src[(static_cast<std::size_t>(py) * sourceWidth + px) * 4 + c]);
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
    const auto px = static_cast<std::size_t>(static_cast<std::int64_t>(x) * m_pixelWidth / m_width);
    const auto py = static_cast<std::size_t>(static_cast<std::int64_t>(y) * m_pixelHeight / m_height);
    const auto* p = &(*m_pixels)[(py * static_cast<std::size_t>(m_pixelWidth) + px) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

bool Image::operator==(const Image& other) const {
    if (!m_name.empty() || !other.m_name.empty()) return m_name == other.m_name;
    if (m_width != other.m_width || m_height != other.m_height || m_pixelWidth != other.m_pixelWidth ||
        m_pixelHeight != other.m_pixelHeight)
        return false;
    if (m_pixels == other.m_pixels) return true;
    return rgba() == other.rgba();
}

} // namespace kit
