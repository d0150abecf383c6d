/*
 * Decodes pictures into kit::Image bitmaps under size, memory and time limits, and encodes,
 * samples, stretches and compares those bitmaps. readPicture looks at the leading bytes and sends
 * PNG, JPEG and GIF to their own readers, and anything else to readWhole, which has stb decode a
 * BMP whole and then reduces it to keptSize. Every decode overload ends in the one that applies
 * the server-picture limits, while decodePhoto applies the larger photo limits and turns each
 * refusal into a sentence in whyNot. An Image holds its pixels through a shared_ptr to a const
 * vector, so copies of an Image share one bitmap.
 */
#include "kit/Graphics.h"

#include "foundation/Files.h"

#include "kit/ImageReduction.h"
#include "kit/Storyboard.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <sstream>

// stb decodes only what libpng, libjpeg and giflib do not: BMP, whole.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
// The larger of the two limits, as a second guard inside the decoder itself.
#define STBI_MAX_DIMENSIONS 8192
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace kit {

namespace detail {

// Every early return hands back out as far as it was filled, with whatever admitWholePicture or
// stoppedBy wrote into it.
PictureRead readWhole(const std::uint8_t* data, std::size_t size, Size shownIn, const PictureLimits& limits) {
    PictureRead out;
    // stbi_load_from_memory takes its length as an int, so a buffer longer than INT_MAX cannot be
    // passed to it.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return out;
    const auto header = readBmpHeader(data, size);
    // stb's work is linear in the pixels and cannot be stopped: the bounds are looked at before it and at each
    // row of the reduction.
    DecodeWatch watch(limits.bounds);
    // The header is checked against the limits before stb allocates anything.
    if (!admitWholePicture(header, limits, watch, out)) return out;
    const int w = header->width;
    const int h = header->height;
    int decodedWidth = 0, decodedHeight = 0, channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(data, static_cast<int>(size), &decodedWidth, &decodedHeight, &channels, 4);
    if (!pixels) return out;
    // If stb's size differs from the header's, nothing is kept, because the reduction was sized
    // for w x h rows.
    if (decodedWidth == w && decodedHeight == h) {
        const Image::PixelSize kept = Image::keptSize(w, h, shownIn);
        BoxReducer reducer(w, h, kept.width, kept.height);
        bool stopped = false;
        // The assignment inside the condition records whether the watch ended the loop; once y
        // reaches h the check is skipped and stopped keeps the false from the last row.
        for (int y = 0; y < h && !(stopped = watch.stop()); ++y)
            reducer.addRow(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4);
        if (stopped) {
            stoppedBy(watch, out);
        } else {
            out.pixelWidth = kept.width;
            out.pixelHeight = kept.height;
            out.rgba = reducer.finish();
            out.outcome = PictureRead::Outcome::Read;
        }
    }
    // Reached after every successful load, including a size mismatch and a stopped reduction.
    stbi_image_free(pixels);
    return out;
}

} // namespace detail

namespace {
// Out-of-range values are clamped first, then rounded to nearest: 0.5 gives 127.5, which rounds to
// 128.
int to255(double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// The write callback stb calls once per chunk of output; context is the Bytes whose address jpeg()
// and png() pass in.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// One empty vector that lives for the whole program, so rgba() can return a reference when no
// bitmap is held.
const std::vector<std::uint8_t>& noPixels() {
    static const std::vector<std::uint8_t> none;
    return none;
}

// A picture from a server: 4096 a side, and 112 MB of working memory (a 4096 x 4096 JPEG of several scans
// with full colour keeps 96 MB of coefficients; a 4096 x 4096 BMP takes 64 MB to decode). Large reads are not
// made side by side: pictures are decoded on the picture lane, one server picture and one photo at a time
// (kit/PictureLane.h).
detail::PictureLimits serverPictures(const DecodeBounds& bounds) {
    // The limits keep the address of bounds, so the bounds must outlive the read they are passed
    // to.
    return {Image::kMaxDecodedSide, 112u * 1024 * 1024, &bounds};
}

// A photo from the library: 8192 a side, and 152 MB of working memory, so that a progressive 8000 x 6000
// camera photo (colour at half resolution: 144 MB of coefficients) is read with the file and the process
// under 200 MB.
detail::PictureLimits libraryPhotos(const DecodeBounds& bounds) {
    return {Image::kMaxPhotoSide, 152u * 1024 * 1024, &bounds};
}

// Empty data gives a default PictureRead. Anything not recognised as PNG, JPEG or GIF goes to
// readWhole, where stb, built for BMP only, refuses it.
detail::PictureRead readPicture(std::span<const std::uint8_t> data, Size shownIn, const detail::PictureLimits& limits) {
    if (data.empty()) return {};
    if (detail::looksLikePng(data.data(), data.size()))
        return detail::readPng(data.data(), data.size(), shownIn, limits);
    if (detail::looksLikeJpeg(data.data(), data.size()))
        return detail::readJpeg(data.data(), data.size(), shownIn, limits);
    if (detail::looksLikeGif(data.data(), data.size()))
        return detail::readGif(data.data(), data.size(), shownIn, limits);
    return detail::readWhole(data.data(), data.size(), shownIn, limits);
}

// "2 s", "0.5 s".
std::string seconds(double value) {
    // Default stream formatting, six significant digits: 2 prints "2" and 0.5 prints "0.5".
    std::ostringstream out;
    out << value << " s";
    return out.str();
}

std::string megabytes(std::size_t bytes) {
    // Rounds up to whole mebibytes: 1 byte gives "1 MB", 1048577 bytes give "2 MB", 0 gives "0
    // MB".
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

} // namespace

int Color::red255() const {
    return to255(red);
}
int Color::green255() const {
    return to255(green);
}
int Color::blue255() const {
    return to255(blue);
}

// Keeps the bitmap at the picture's own size.
Image::Image(int width, int height, std::vector<std::uint8_t> rgba)
    : Image(width, height, width, height, std::move(rgba)) {}

Image::Image(int width, int height, int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba)
    : m_width(width), m_height(height), m_pixelWidth(pixelWidth), m_pixelHeight(pixelHeight),
      m_pixels(std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba))) {}

namespace {
// The largest icon file the application ships is a few KB.
constexpr std::uintmax_t kMaxIconFileBytes = std::uintmax_t{4} << 20;
} // namespace

// Tries png, jpg and jpeg in that order; the first file that reads within the limit and decodes
// wins. It is decoded with an empty size, so the whole picture is kept under the server-picture
// limits, and the name is set whether or not anything decoded.
Image Image::named(const std::string& name) {
    Image image;
    for (const char* type : {"png", "jpg", "jpeg"}) {
        auto path = Bundle::main().pathForResource(name, type);
        if (!path) continue;
        // An icon beside the program is a small file; anything else in its place is not waited on or read.
        const foundation::BoundedRead read = foundation::readFileWithin(*path, kMaxIconFileBytes);
        // A missing file, one over kMaxIconFileBytes or one that fails to read moves on to the
        // next type.
        if (read.outcome != foundation::BoundedRead::Outcome::Read) continue;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(read.bytes.data());
        if (auto decoded = decode(std::span<const std::uint8_t>(bytes, read.bytes.size()), Size{})) {
            image = *decoded;
            break;
        }
    }
    image.m_name = name;
    return image;
}

std::optional<Image> Image::decode(const Bytes& given) {
    return decode(given, Size{});
}

Image::PixelSize Image::keptSize(int width, int height, Size shownIn) {
    // The negated comparisons also reject NaN sizes. Non-positive picture sizes come back as they
    // were given.
    if (width <= 0 || height <= 0 || !(shownIn.width > 0) || !(shownIn.height > 0)) return {width, height};
    // The larger of the two ratios makes both sides cover the view: 4000 x 3000 shown in 400 x 100
    // gives ratios 0.1 and 0.033, so the scale is 0.1 and the result is 400 x 300.
    const double scale = std::max(shownIn.width / width, shownIn.height / height);
    // A view as large as the picture or larger keeps the picture at its own size.
    if (scale >= 1) return {width, height};
    // The small allowance keeps a scale that lands on a whole number of pixels from rounding up past it.
    auto side = [scale](int length) {
        // With 4000 * 0.1 landing a hair above 400 in floating point, ceil alone would give 401.
        // The clamp keeps each side between 1 and the original length.
        return std::clamp(static_cast<int>(std::ceil(length * scale - 1e-6)), 1, length);
    };
    return {side(width), side(height)};
}

bool Image::covers(Size shownIn) const {
    const PixelSize needed = keptSize(m_width, m_height, shownIn);
    // A bitmap kept for a larger view covers any smaller one, because keptSize only ever shrinks.
    return m_pixelWidth >= needed.width && m_pixelHeight >= needed.height;
}

std::optional<Image> Image::decode(const Bytes& given, Size shownIn) {
    return decode(std::span<const std::uint8_t>(given), shownIn);
}

std::optional<Image> Image::decode(std::span<const std::uint8_t> given, Size shownIn) {
    // The default bounds: kPictureProcessorSeconds, no call-off check and the thread's own clock.
    return decode(given, shownIn, DecodeBounds{kPictureProcessorSeconds, {}, {}});
}

std::optional<Image> Image::decode(std::span<const std::uint8_t> given, Size shownIn, const DecodeBounds& bounds) {
    // Every decode overload uses the server-picture limits; only decodePhoto uses the photo
    // limits.
    detail::PictureRead read = readPicture(given, shownIn, serverPictures(bounds));
    if (read.outcome != detail::PictureRead::Outcome::Read) return std::nullopt;
    return Image(read.width, read.height, read.pixelWidth, read.pixelHeight, std::move(read.rgba));
}

std::optional<Image> Image::decodePhoto(std::span<const std::uint8_t> given, Size shownIn, std::string& whyNot) {
    return decodePhoto(given, shownIn, whyNot, DecodeBounds{kPhotoProcessorSeconds, {}, {}});
}

std::optional<Image> Image::decodePhoto(std::span<const std::uint8_t> given, Size shownIn, std::string& whyNot,
                                        const DecodeBounds& bounds) {
    const detail::PictureLimits limits = libraryPhotos(bounds);
    detail::PictureRead read = readPicture(given, shownIn, limits);
    switch (read.outcome) {
    case detail::PictureRead::Outcome::Read:
        // Cleared on success, so a caller can reuse one string across several photos.
        whyNot.clear();
        return Image(read.width, read.height, read.pixelWidth, read.pixelHeight, std::move(read.rgba));
    case detail::PictureRead::Outcome::TooLarge:
        whyNot = "is " + std::to_string(read.width) + " x " + std::to_string(read.height) +
                 " pixels, over the limit of " + std::to_string(kMaxPhotoSide) + " pixels a side";
        break;
    case detail::PictureRead::Outcome::OverBudget:
        whyNot = "is " + std::to_string(read.width) + " x " + std::to_string(read.height) +
                 " pixels and too large to decode: reading it would hold " + megabytes(read.workingBytes) +
                 ", over the limit of " + megabytes(limits.workingBytes);
        break;
    case detail::PictureRead::Outcome::TooCostly:
        whyNot =
            "is " + std::to_string(read.width) + " x " + std::to_string(read.height) +
            " pixels and too costly to decode: " +
            (read.outOfTime ? "reading it takes more than " + seconds(bounds.processorSeconds) + " of processor time"
                            : "its scans add up to more than " + std::to_string(detail::kMostJpegPasses) +
                                  " passes over the picture");
        break;
    case detail::PictureRead::Outcome::CalledOff:
        whyNot = "was called off";
        break;
    case detail::PictureRead::Outcome::NotAPicture:
        whyNot = "is not a picture (PNG, JPEG, GIF or BMP), or it is damaged";
        break;
    }
    return std::nullopt;
}

Image Image::filled(int width, int height, const Color& color) {
    // Width x height pixels, 4 bytes each, filled with the colour converted once per channel per
    // pixel.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<std::uint8_t>(to255(color.red));
        rgba[i + 1] = static_cast<std::uint8_t>(to255(color.green));
        rgba[i + 2] = static_cast<std::uint8_t>(to255(color.blue));
        rgba[i + 3] = static_cast<std::uint8_t>(to255(color.alpha));
    }
    return Image(width, height, std::move(rgba));
}

const std::vector<std::uint8_t>& Image::rgba() const {
    // Without a bitmap this returns the shared empty vector rather than dereferencing a null
    // pointer.
    return m_pixels ? *m_pixels : noPixels();
}

Bytes Image::jpeg(double quality) const {
    Bytes out;
    if (!hasPixels()) return out;
    // Quality maps to stb's 1 to 100 scale: 0.8 gives 80, 0 is raised to 1, and 1.2 is capped at
    // 100.
    int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    // Encodes the kept bitmap (pixelWidth x pixelHeight), not the picture's own size.
    stbi_write_jpg_to_func(appendBytes, &out, m_pixelWidth, m_pixelHeight, 4, m_pixels->data(), q);
    return out;
}

Bytes Image::png() const {
    Bytes out;
    if (!hasPixels()) return out;
    // Rows are packed tightly, so the stride is pixelWidth * 4 bytes.
    stbi_write_png_to_func(appendBytes, &out, m_pixelWidth, m_pixelHeight, 4, m_pixels->data(), m_pixelWidth * 4);
    return out;
}

// Samples the kept bitmap and returns a new full-size Image of width x height. Without pixels the
// result is that size, all bytes zero (transparent black).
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
            // Maps the centre of each output pixel onto the source: shrinking 4 columns to 2,
            // output x 0 samples at 0.5, halfway between source columns 0 and 1. The clamp keeps
            // edge samples inside the bitmap.
            double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, sourceHeight - 1.0);
            int y0 = static_cast<int>(fy);
            // At the last row or column, the second sample repeats the first rather than reading
            // past the end.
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
    // Maps picture coordinates onto the smaller bitmap: with a picture 4000 wide kept as 400, x
    // 1234 reads bitmap column 123. The product is formed in 64 bits.
    const auto px = static_cast<std::size_t>(static_cast<std::int64_t>(x) * m_pixelWidth / m_width);
    const auto py = static_cast<std::size_t>(static_cast<std::int64_t>(y) * m_pixelHeight / m_height);
    const auto* p = &(*m_pixels)[(py * static_cast<std::size_t>(m_pixelWidth) + px) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

bool Image::operator==(const Image& other) const {
    // If either image has a name, the names alone decide, whatever pixels the images hold.
    if (!m_name.empty() || !other.m_name.empty()) return m_name == other.m_name;
    if (m_width != other.m_width || m_height != other.m_height || m_pixelWidth != other.m_pixelWidth ||
        m_pixelHeight != other.m_pixelHeight)
        return false;
    // Images copied from one another share a vector, so they compare equal without checking every
    // byte.
    if (m_pixels == other.m_pixels) return true;
    return rgba() == other.rgba();
}

} // namespace kit
