#include "KitFixture.h"
#include "support/PictureFiles.h"

#include "kit/ImageReduction.h"

#include <stb/stb_image_write.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using kit::Bytes;
using kit::Image;
using picturefiles::appendBig32;
using picturefiles::appendChunk;
using picturefiles::chunksOf;
using picturefiles::PngSpec;
using picturefiles::withDataPastItsRows;
using picturefiles::writeJpeg;
using picturefiles::writePng;

// A PNG written by hand, for the kinds the kit's own encoder never writes: rows of samples (each row starting
// with filter 0), any bit depth and colour type, extra chunks before the data, the data in several chunks.
Bytes handMadePng(int width, int height, int depth, int colourType, const std::vector<Bytes>& rows,
                  const std::vector<std::pair<const char*, Bytes>>& before = {}, int dataChunks = 1) {
    Bytes raw;
    for (const auto& row : rows) {
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    EXPECT_EQ(compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
    packed.resize(packedSize);
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    appendBig32(header, static_cast<std::uint32_t>(width));
    appendBig32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0, 0});
    appendChunk(out, "IHDR", header);
    for (const auto& [type, body] : before)
        appendChunk(out, type, body);
    const std::size_t part = packed.size() / static_cast<std::size_t>(dataChunks) + 1;
    for (std::size_t at = 0; at < packed.size(); at += part)
        appendChunk(out, "IDAT",
                    Bytes(packed.begin() + static_cast<std::ptrdiff_t>(at),
                          packed.begin() + static_cast<std::ptrdiff_t>(std::min(packed.size(), at + part))));
    appendChunk(out, "IEND", {});
    return out;
}

// Samples that change from pixel to pixel and row to row, so that every kept pixel averages different ones.
std::vector<Bytes> patternRows(int width, int height, int samples, int modulo = 256) {
    std::vector<Bytes> rows;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s)
                row.push_back(static_cast<std::uint8_t>((x * 7 + y * 13 + s * 50 + x * y) % modulo));
        rows.push_back(row);
    }
    return rows;
}

Image pattern(int width, int height) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                rgba.push_back(static_cast<std::uint8_t>(c == 3 ? 128 + (x * y) % 128
                                                                : (x * 5 + y * 11 + c * 70 + (x ^ y)) % 256));
    return Image(width, height, std::move(rgba));
}

struct ReductionCase {
    std::string name;
    Bytes file;
    kit::Size shownIn;
    // A JPEG read at 1/2, 1/4 or 1/8 of its size is averaged by the decoder's own scaled transform, which
    // differs from the box average of the whole picture by a little: the largest difference of a sample.
    int tolerance = 0;
};

void PrintTo(const ReductionCase& c, std::ostream* os) {
    *os << c.name;
}

class PictureReduction : public testing::TestWithParam<ReductionCase> {};

// A picture decoded for a smaller view is the whole picture averaged into the kept size, pixel for pixel,
// whichever way it was read (a PNG row by row or pass by pass, a JPEG at a smaller scale, anything else whole),
// and still says its own size.
TEST_P(PictureReduction, KeepsTheWholePictureAveragedIntoTheViewsSize) {
    const auto& c = GetParam();
    auto whole = Image::decode(c.file);
    ASSERT_TRUE(whole);
    auto kept = Image::decode(c.file, c.shownIn);
    ASSERT_TRUE(kept);
    const Image::PixelSize size = Image::keptSize(whole->width(), whole->height(), c.shownIn);
    ASSERT_LT(size.width, whole->width()) << "the case must reduce";
    EXPECT_EQ(kept->width(), whole->width());
    EXPECT_EQ(kept->height(), whole->height());
    EXPECT_EQ(kept->pixelWidth(), size.width);
    EXPECT_EQ(kept->pixelHeight(), size.height);
    kit::detail::BoxReducer reducer(whole->width(), whole->height(), size.width, size.height);
    for (int y = 0; y < whole->height(); ++y)
        reducer.addRow(whole->rgba().data() +
                       static_cast<std::size_t>(y) * static_cast<std::size_t>(whole->width()) * 4);
    const std::vector<std::uint8_t> expected = reducer.finish();
    if (c.tolerance == 0) {
        EXPECT_EQ(kept->rgba(), expected);
    } else {
        ASSERT_EQ(kept->rgba().size(), expected.size());
        int largest = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            largest = std::max(largest, std::abs(kept->rgba()[i] - expected[i]));
        EXPECT_LE(largest, c.tolerance);
    }
    EXPECT_EQ(kept->byteCount(), static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4);
    EXPECT_TRUE(kept->covers(c.shownIn));
    EXPECT_FALSE(kept->covers({c.shownIn.width * 4, c.shownIn.height * 4}));
}

Bytes palette() {
    Bytes entries;
    for (int i = 0; i < 16; ++i)
        entries.insert(entries.end(), {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 9), 40});
    return entries;
}

// Samples that change from pixel to pixel in every channel, as libpng's writer takes them.
unsigned patternSample(int x, int y, int s, unsigned top) {
    return static_cast<unsigned>(x * 37 + y * 101 + s * 5003 + x * y * 7) % (top + 1);
}

std::vector<png_color> paletteColours(int count) {
    std::vector<png_color> colours;
    for (int i = 0; i < count; ++i)
        colours.push_back({static_cast<png_byte>(i * 255 / count), static_cast<png_byte>(255 - i * 7),
                           static_cast<png_byte>(i * 31)});
    return colours;
}

// Colour that changes smoothly across a width x height picture (a JPEG keeps it well, at any scale).
std::array<int, 3> smoothColour(int x, int y, int width, int height) {
    const int red = x * 255 / std::max(1, width - 1);
    const int green = y * 255 / std::max(1, height - 1);
    return {red, green, (red + green) / 2};
}

std::function<void(int, int, std::uint8_t*)> smooth(int width, int height) {
    return [width, height](int x, int y, std::uint8_t* out) {
        const auto colour = smoothColour(x, y, width, height);
        for (std::size_t k = 0; k < 3; ++k)
            out[k] = static_cast<std::uint8_t>(colour[k]);
    };
}

Bytes cutAt(const Bytes& file, std::size_t size) {
    return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
}

// stb's writer: 32 bits a pixel with a version 4 header for RGBA, else 24 bits (rows padded to four bytes)
// with the common 40-byte header; rows bottom-up either way.
Bytes bmp(const Image& image, int components = 4) {
    std::vector<std::uint8_t> samples;
    for (std::size_t i = 0; i < image.rgba().size(); i += 4)
        samples.insert(samples.end(), image.rgba().begin() + static_cast<std::ptrdiff_t>(i),
                       image.rgba().begin() + static_cast<std::ptrdiff_t>(i) + components);
    Bytes out;
    stbi_write_bmp_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<Bytes*>(context);
            bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, image.pixelWidth(), image.pixelHeight(), components, samples.data());
    return out;
}

std::uint32_t little32(const Bytes& file, std::size_t at) {
    return std::uint32_t{file[at]} | (std::uint32_t{file[at + 1]} << 8) | (std::uint32_t{file[at + 2]} << 16) |
           (std::uint32_t{file[at + 3]} << 24);
}

void putLittle32(Bytes& file, std::size_t at, std::uint32_t value) {
    for (std::size_t k = 0; k < 4; ++k)
        file[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// The same BMP with its rows stored top-down, which a negative height says.
Bytes topDown(Bytes file) {
    const std::size_t pixelsAt = little32(file, 10);
    const std::uint32_t width = little32(file, 18);
    const auto height = static_cast<std::int32_t>(little32(file, 22));
    const std::size_t bits = little32(file, 28) & 0xFFFF;
    const std::size_t rowBytes = (width * bits + 31) / 32 * 4;
    for (std::size_t top = 0, bottom = static_cast<std::size_t>(height) - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(file.begin() + static_cast<std::ptrdiff_t>(pixelsAt + top * rowBytes),
                         file.begin() + static_cast<std::ptrdiff_t>(pixelsAt + (top + 1) * rowBytes),
                         file.begin() + static_cast<std::ptrdiff_t>(pixelsAt + bottom * rowBytes));
    putLittle32(file, 22, static_cast<std::uint32_t>(-height));
    return file;
}

int gifIndex(int x, int y) {
    return (x * 3 + y * 7 + x * y) % 128;
}

Bytes gif(int width, int height) {
    return picturefiles::writeGif(width, height, width, height, gifIndex);
}

// A baseline JPEG (not progressive) whose three components come in three scans, colour at full resolution.
Bytes baselineInThreeScans(int width, int height) {
    return writeJpeg(width, height, 3, false, 95, smooth(width, height),
                     {.scans = {picturefiles::jpegScan({0}, 0, 63, 0, 0), picturefiles::jpegScan({1}, 0, 63, 0, 0),
                                picturefiles::jpegScan({2}, 0, 63, 0, 0)},
                      .fullResolutionColour = true});
}

// A grey progressive JPEG of one flat colour whose last scan (a refinement of every AC coefficient: an
// end-of-band run over every block) comes `times` more times.
Bytes refinedOver(int side, int times) {
    using picturefiles::jpegScan;
    const Bytes file = picturefiles::writeFlatJpeg(
        side, side, 1, true,
        {.scans = {jpegScan({0}, 0, 0, 0, 0), jpegScan({0}, 1, 63, 0, 1), jpegScan({0}, 1, 63, 1, 0)}});
    return picturefiles::withScanRepeated(file, 2, times);
}

// The reader of the file's format.
kit::detail::PictureRead readAny(const Bytes& file, kit::Size shownIn, const kit::detail::PictureLimits& limits) {
    using namespace kit::detail;
    if (looksLikePng(file.data(), file.size())) return readPng(file.data(), file.size(), shownIn, limits);
    if (looksLikeJpeg(file.data(), file.size())) return readJpeg(file.data(), file.size(), shownIn, limits);
    if (looksLikeGif(file.data(), file.size())) return readGif(file.data(), file.size(), shownIn, limits);
    return readWhole(file.data(), file.size(), shownIn, limits);
}

INSTANTIATE_TEST_SUITE_P(
    Kit, PictureReduction,
    testing::Values(
        ReductionCase{"RgbaWithEveryFilter", pattern(97, 61).png(), {10, 7}},
        ReductionCase{"SolidColourToOnePixel", Image::filled(300, 200, kit::Color::rgb(36, 166, 253)).png(), {1, 1}},
        ReductionCase{"TallAndNarrow", pattern(20, 400).png(), {5, 30}},
        ReductionCase{"GreyInSeveralDataChunks", handMadePng(64, 48, 8, 0, patternRows(64, 48, 1), {}, 5), {16, 12}},
        ReductionCase{"GreyWithATransparentKey",
                      handMadePng(40, 40, 8, 0, patternRows(40, 40, 1, 8), {{"tRNS", {0, 3}}}),
                      {9, 9}},
        ReductionCase{"RgbWithATransparentKey",
                      handMadePng(40, 30, 8, 2, patternRows(40, 30, 3, 4), {{"tRNS", {0, 1, 0, 3, 0, 2}}}),
                      {8, 6}},
        ReductionCase{"GreyAndAlpha", handMadePng(50, 50, 8, 4, patternRows(50, 50, 2)), {7, 7}},
        ReductionCase{
            "PaletteWithAlphaForSomeEntries",
            handMadePng(48, 32, 8, 3, patternRows(48, 32, 1, 16), {{"PLTE", palette()}, {"tRNS", {0, 64, 128, 200}}}),
            {12, 8}},
        ReductionCase{"SixteenBitsASample", handMadePng(30, 30, 16, 2, patternRows(30, 30, 6)), {10, 10}},
        ReductionCase{"InterlacedRgba",
                      writePng(PngSpec(37, 29, PNG_COLOR_TYPE_RGBA).interlace(),
                               [](int x, int y, int s) { return patternSample(x, y, s, 255); }),
                      {9, 7}},
        ReductionCase{"InterlacedSixteenBitGreyAndAlpha",
                      writePng(PngSpec(41, 33, PNG_COLOR_TYPE_GRAY_ALPHA, 16).interlace(),
                               [](int x, int y, int s) { return patternSample(x, y, s, 65535); }),
                      {5, 4}},
        ReductionCase{
            "InterlacedPaletteOfFourBits",
            writePng(
                PngSpec(45, 21, PNG_COLOR_TYPE_PALETTE, 4).interlace().withPalette(paletteColours(16), {0, 90, 180}),
                [](int x, int y, int s) { return patternSample(x, y, s, 15); }),
            {11, 5}},
        ReductionCase{"JpegAtAQuarter", Image::filled(120, 90, kit::Color::rgb(36, 166, 253)).jpeg(0.9), {30, 20}, 2},
        ReductionCase{"JpegAtAnEighth", writeJpeg(400, 300, 3, false, 90, smooth(400, 300)), {40, 30}, 10},
        ReductionCase{"ProgressiveJpegAtAQuarter", writeJpeg(400, 300, 3, true, 90, smooth(400, 300)), {90, 70}, 4},
        ReductionCase{"GreyJpegAtAHalf",
                      writeJpeg(100, 80, 1, false, 90,
                                [](int x, int y, std::uint8_t* out) { out[0] = static_cast<std::uint8_t>(x + y); }),
                      {45, 30},
                      4},
        ReductionCase{"BmpReadWhole", bmp(pattern(50, 40)), {12, 10}},
        ReductionCase{"GifReadWhole", gif(60, 40), {15, 10}}),
    [](const auto& info) { return info.param.name; });

struct ColourCase {
    std::string name;
    Bytes file;
    // The colour the picture has at (x, y), as 0-255 RGBA.
    std::function<std::array<int, 4>(int x, int y)> colour;
    int tolerance = 0;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

class PictureColours : public testing::TestWithParam<ColourCase> {};

// Every kind of PNG comes out as 8-bit RGBA with the colours it holds (16-bit samples keep their high byte,
// palette entries and grey expand, the passes of an interlaced picture land where they belong); a JPEG comes
// out near its colours.
TEST_P(PictureColours, ReadAsTheColoursTheFileHolds) {
    const auto& c = GetParam();
    auto image = Image::decode(c.file);
    ASSERT_TRUE(image);
    int largest = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const auto expected = c.colour(x, y);
            const std::uint8_t* got =
                &image->rgba()[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image->width()) +
                                static_cast<std::size_t>(x)) *
                               4];
            for (int k = 0; k < 4; ++k)
                largest = std::max(largest, std::abs(got[k] - expected[static_cast<std::size_t>(k)]));
        }
    EXPECT_LE(largest, c.tolerance);
}

// The pattern's colour with no alpha, as a 24-bit BMP keeps it.
std::array<int, 4> opaquePattern(int width, int height, int x, int y) {
    const kit::Color colour = pattern(width, height).pixel(x, y);
    return {colour.red255(), colour.green255(), colour.blue255(), 255};
}

std::array<int, 4> smoothRgba(int x, int y, int width, int height) {
    const auto colour = smoothColour(x, y, width, height);
    return {colour[0], colour[1], colour[2], 255};
}

std::array<int, 4> paletteColour(int index, const kit::Bytes& alphas) {
    const png_color colour = paletteColours(16)[static_cast<std::size_t>(index)];
    const int alpha = static_cast<std::size_t>(index) < alphas.size() ? alphas[static_cast<std::size_t>(index)] : 255;
    return {colour.red, colour.green, colour.blue, alpha};
}

INSTANTIATE_TEST_SUITE_P(
    Kit, PictureColours,
    testing::Values(
        ColourCase{"SixteenBitRgb",
                   writePng(PngSpec(23, 17, PNG_COLOR_TYPE_RGB, 16),
                            [](int x, int y, int s) { return patternSample(x, y, s, 65535); }),
                   [](int x, int y) {
                       return std::array<int, 4>{static_cast<int>(patternSample(x, y, 0, 65535) >> 8),
                                                 static_cast<int>(patternSample(x, y, 1, 65535) >> 8),
                                                 static_cast<int>(patternSample(x, y, 2, 65535) >> 8), 255};
                   }},
        ColourCase{"GreyOfTwoBits",
                   writePng(PngSpec(19, 11, PNG_COLOR_TYPE_GRAY, 2),
                            [](int x, int y, int) { return static_cast<unsigned>(x + y) % 4; }),
                   [](int x, int y) {
                       const int grey = (x + y) % 4 * 85;
                       return std::array<int, 4>{grey, grey, grey, 255};
                   }},
        ColourCase{"GreyAndAlpha",
                   writePng(PngSpec(21, 13, PNG_COLOR_TYPE_GRAY_ALPHA),
                            [](int x, int y, int s) { return patternSample(x, y, s, 255); }),
                   [](int x, int y) {
                       const int grey = static_cast<int>(patternSample(x, y, 0, 255));
                       return std::array<int, 4>{grey, grey, grey, static_cast<int>(patternSample(x, y, 1, 255))};
                   }},
        ColourCase{"PaletteWithAlphas",
                   writePng(PngSpec(17, 9, PNG_COLOR_TYPE_PALETTE, 4).withPalette(paletteColours(16), {0, 90, 180}),
                            [](int x, int y, int s) { return patternSample(x, y, s, 15); }),
                   [](int x, int y) { return paletteColour(static_cast<int>(patternSample(x, y, 0, 15)), {0, 90, 180}); }},
        ColourCase{"InterlacedRgba",
                   writePng(PngSpec(29, 31, PNG_COLOR_TYPE_RGBA).interlace(),
                            [](int x, int y, int s) { return patternSample(x, y, s, 255); }),
                   [](int x, int y) {
                       return std::array<int, 4>{static_cast<int>(patternSample(x, y, 0, 255)), static_cast<int>(patternSample(x, y, 1, 255)),
                                                 static_cast<int>(patternSample(x, y, 2, 255)), static_cast<int>(patternSample(x, y, 3, 255))};
                   }},
        // Three columns and two rows: most of the seven passes are empty.
        ColourCase{"InterlacedSmallerThanItsPasses",
                   writePng(PngSpec(3, 2, PNG_COLOR_TYPE_RGB).interlace(),
                            [](int x, int y, int s) { return static_cast<unsigned>(x * 80 + y * 30 + s * 10); }),
                   [](int x, int y) { return std::array<int, 4>{x * 80 + y * 30, x * 80 + y * 30 + 10, x * 80 + y * 30 + 20, 255}; }},
        ColourCase{"InterlacedSixteenBitPaletteFreeGrey",
                   writePng(PngSpec(10, 10, PNG_COLOR_TYPE_GRAY, 16).interlace(),
                            [](int x, int y, int) { return static_cast<unsigned>(x * 6000 + y * 300); }),
                   [](int x, int y) {
                       const int grey = (x * 6000 + y * 300) >> 8;
                       return std::array<int, 4>{grey, grey, grey, 255};
                   }},
        ColourCase{"Jpeg", writeJpeg(64, 48, 3, false, 95, smooth(64, 48)), [](int x, int y) { return smoothRgba(x, y, 64, 48); }, 6},
        ColourCase{"ProgressiveJpeg", writeJpeg(64, 48, 3, true, 95, smooth(64, 48)),
                   [](int x, int y) { return smoothRgba(x, y, 64, 48); }, 6},
        ColourCase{"GreyJpeg",
                   writeJpeg(40, 30, 1, false, 95, [](int x, int y, std::uint8_t* out) { out[0] = static_cast<std::uint8_t>(x * 3 + y); }),
                   [](int x, int y) { return std::array<int, 4>{x * 3 + y, x * 3 + y, x * 3 + y, 255}; }, 4},
        ColourCase{"Bmp", bmp(pattern(20, 10)),
                   [](int x, int y) {
                       const Image source = pattern(20, 10);
                       const std::uint8_t* p = &source.rgba()[(static_cast<std::size_t>(y) * 20 + static_cast<std::size_t>(x)) * 4];
                       return std::array<int, 4>{p[0], p[1], p[2], p[3]};
                   }},
        // 15 pixels of 24 bits: rows of 45 bytes and 3 of padding.
        ColourCase{"TopDownBmp", topDown(bmp(pattern(15, 10), 3)), [](int x, int y) { return opaquePattern(15, 10, x, y); }},
        ColourCase{"BmpWithoutItsLastRowsPadding", cutAt(bmp(pattern(15, 10), 3), bmp(pattern(15, 10), 3).size() - 3),
                   [](int x, int y) { return opaquePattern(15, 10, x, y); }},
        ColourCase{"GifWithoutItsTrailer", cutAt(gif(30, 20), gif(30, 20).size() - 1),
                   [](int x, int y) {
                       const auto colour = picturefiles::gifColour(gifIndex(x, y));
                       return std::array<int, 4>{colour[0], colour[1], colour[2], 255};
                   }},
        ColourCase{"BaselineJpegInThreeScans", baselineInThreeScans(64, 48),
                   [](int x, int y) { return smoothRgba(x, y, 64, 48); }, 6}),
    [](const auto& info) { return info.param.name; });

TEST(PictureSizes, KeptSizeCoversTheViewAndNeverEnlarges) {
    struct Case {
        const char* name;
        int width, height;
        kit::Size shownIn;
        Image::PixelSize kept;
    };
    const Case cases[] = {
        {"a square picture in a news row", 4096, 4096, {90, 70}, {90, 90}},
        {"wide picture, tall view: the height decides", 4096, 1024, {90, 70}, {280, 70}},
        {"exactly half", 400, 300, {200, 150}, {200, 150}},
        {"smaller than the view", 40, 30, {70, 70}, {40, 30}},
        {"one side smaller than the view", 4096, 50, {90, 70}, {4096, 50}},
        {"no size: the whole picture", 4096, 4096, {0, 0}, {4096, 4096}},
        {"a thin line", 4096, 1, {90, 70}, {4096, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Image::keptSize(c.width, c.height, c.shownIn), c.kept);
    }
}

// A picture that declares 16 x 16 pixels and whose data inflates to 64 MB more is read as its 16 rows and no
// further, whether it is shown whole or small, whatever its kind.
TEST(PictureBombs, DataPastTheDeclaredRowsIsNotRead) {
    const std::pair<const char*, Bytes> pictures[] = {
        {"RGBA", pattern(16, 16).png()},
        {"sixteen bits a sample", writePng(PngSpec(16, 16, PNG_COLOR_TYPE_RGB, 16),
                                           [](int x, int y, int s) { return patternSample(x, y, s, 65535); })},
        {"interlaced", writePng(PngSpec(16, 16, PNG_COLOR_TYPE_RGBA).interlace(),
                                [](int x, int y, int s) { return patternSample(x, y, s, 255); })},
        {"palette", writePng(PngSpec(16, 16, PNG_COLOR_TYPE_PALETTE, 8).withPalette(paletteColours(16)),
                             [](int x, int y, int s) { return patternSample(x, y, s, 15); })},
    };
    for (const auto& [name, png] : pictures) {
        SCOPED_TRACE(name);
        const Bytes bomb = withDataPastItsRows(png, 64u << 20);
        EXPECT_LT(bomb.size(), 200u * 1024) << "the file stays small";
        for (kit::Size shownIn : {kit::Size{}, kit::Size{4, 4}}) {
            SCOPED_TRACE(shownIn.width);
            auto expected = Image::decode(png, shownIn);
            auto read = Image::decode(bomb, shownIn);
            ASSERT_TRUE(expected);
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, *expected);
        }
    }
}

Bytes withByteChanged(Bytes file, std::size_t at, bool fixCrc) {
    file[at] = static_cast<std::uint8_t>(file[at] ^ 0x5A);
    if (fixCrc) {
        // The chunk that holds the byte gets its CRC again, so only its content is wrong.
        for (std::size_t chunk = 8; chunk + 12 <= file.size();) {
            const std::size_t length = (std::size_t{file[chunk]} << 24) | (std::size_t{file[chunk + 1]} << 16) |
                                       (std::size_t{file[chunk + 2]} << 8) | file[chunk + 3];
            if (at >= chunk + 8 && at < chunk + 8 + length) {
                const auto crc =
                    static_cast<std::uint32_t>(crc32(0, file.data() + chunk + 4, static_cast<uInt>(length + 4)));
                for (int k = 0; k < 4; ++k)
                    file[chunk + 8 + length + static_cast<std::size_t>(k)] =
                        static_cast<std::uint8_t>(crc >> (24 - 8 * k));
            }
            chunk += length + 12;
        }
    }
    return file;
}

// What is no picture whole is no picture kept small either.
TEST(PictureSizes, DamagedPicturesGiveNothingWhateverTheView) {
    const Bytes good = pattern(64, 64).png();
    const std::string text(good.begin(), good.end());
    const std::size_t data = text.find("IDAT");
    const Bytes interlaced = writePng(PngSpec(64, 64, PNG_COLOR_TYPE_RGB).interlace(),
                                      [](int x, int y, int s) { return patternSample(x, y, s, 255); });
    const Bytes jpeg = writeJpeg(64, 64, 3, false, 90, smooth(64, 64));
    const Bytes progressive = writeJpeg(64, 64, 3, true, 90, smooth(64, 64));
    const std::string jpegText(jpeg.begin(), jpeg.end());
    const std::size_t frame = jpegText.find("\xFF\xC0");
    const Bytes unknownCritical = handMadePng(64, 64, 8, 0, patternRows(64, 64, 1), {{"ABCD", {1, 2}}});
    const Bytes paletteMissing = handMadePng(64, 64, 8, 3, patternRows(64, 64, 1, 4));
    Bytes noWidth = jpeg;
    noWidth[frame + 7] = 0;
    noWidth[frame + 8] = 0;
    const Bytes bmp32 = bmp(pattern(64, 64));
    const Bytes bmp24 = bmp(pattern(63, 64), 3);
    Bytes pixelsInTheHeader = bmp32;
    putLittle32(pixelsInTheHeader, 10, 20);
    const Bytes wholeGif = gif(64, 64);
    const std::size_t gifImage = 13 + 128 * 3; // where the frame begins, after the colour table
    Bytes gifWithNoImage(wholeGif.begin(), wholeGif.begin() + static_cast<std::ptrdiff_t>(gifImage));
    gifWithNoImage.push_back(0x3B);
    for (const auto& [name, file] : std::vector<std::pair<const char*, Bytes>>{
             {"data cut short", cutAt(good, data + 40)},
             {"interlaced, cut in its last pass", cutAt(interlaced, interlaced.size() - 200)},
             {"a data chunk's CRC wrong", withByteChanged(good, data + 30, false)},
             {"inflated data damaged (its CRC right)", withByteChanged(good, data + 6, true)},
             {"a critical chunk nobody knows", unknownCritical},
             {"no palette", paletteMissing},
             {"JPEG cut in half", cutAt(jpeg, jpeg.size() / 2)},
             {"progressive JPEG cut in half", cutAt(progressive, progressive.size() / 2)},
             {"JPEG of no width", noWidth},
             {"the start of a JPEG only", Bytes{0xFF, 0xD8, 0xFF}},
             {"the start of a PNG only", cutAt(good, 8)},
             {"BMP of its headers only", cutAt(bmp32, little32(bmp32, 10))},
             {"BMP cut in its last row", cutAt(bmp24, bmp24.size() - 10)},
             {"BMP whose pixels start inside its header", pixelsInTheHeader},
             {"GIF cut in its image data", cutAt(wholeGif, wholeGif.size() - 100)},
             {"GIF whose image data lacks its last block", cutAt(wholeGif, wholeGif.size() - 2)},
             {"GIF cut in its image's header", cutAt(wholeGif, gifImage + 5)},
             {"GIF of no image", gifWithNoImage},
         }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Image::decode(file));
        EXPECT_FALSE(Image::decode(file, {8, 8}));
    }
}

// A picture file with its declared size changed (the data then no longer matches it, which is never read).
Bytes pngDeclaring(Bytes png, std::uint32_t width, std::uint32_t height) {
    for (int k = 0; k < 4; ++k) {
        png[16 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(width >> (24 - 8 * k));
        png[20 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(height >> (24 - 8 * k));
    }
    const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
    for (int k = 0; k < 4; ++k)
        png[29 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    return png;
}

// A JPEG with the size its frame header declares changed (baseline, extended, progressive, arithmetic).
Bytes jpegDeclaring(Bytes jpeg, int width, int height) {
    for (std::size_t at = 2; at + 9 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC1 || jpeg[at + 1] == 0xC2 ||
                                 jpeg[at + 1] == 0xC9 || jpeg[at + 1] == 0xCA)) {
            jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[at + 6] = static_cast<std::uint8_t>(height);
            jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[at + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    return jpeg;
}

// A photo from the library may be twice the side of a server's picture; past that it is refused by its size.
// Within it, a JPEG of several scans (progressive or not) whose coefficients would pass the working memory,
// and a GIF whose canvases would, are refused before any pixel is read, and a JPEG whose scans add up to
// more work than a picture needs is stopped at the scan that passes it. Each refusal says which.
TEST(PictureSizes, PhotosAreRefusedBySizeWithTheReason) {
    const Bytes png = writePng(PngSpec(8, 8, PNG_COLOR_TYPE_RGB), [](int, int, int) { return 7u; });
    const Bytes jpeg = writeJpeg(16, 16, 3, false, 90, smooth(16, 16));
    const Bytes progressive = writeJpeg(16, 16, 3, true, 90, smooth(16, 16));
    const auto dot = [](int, int) { return 5; };
    struct Case {
        const char* name;
        Bytes file;
        bool serverPicture; // Image::decode takes it (within 4096)
        std::string why;    // "" when the photo is read
    };
    const Case cases[] = {
        {"PNG of 9000 x 7000", pngDeclaring(png, 9000, 7000), false,
         "is 9000 x 7000 pixels, over the limit of 8192 pixels a side"},
        {"PNG of 4097 x 10", pngDeclaring(png, 4097, 10), false, "is not a picture"},
        {"JPEG of 8193 x 100", jpegDeclaring(jpeg, 8193, 100), false,
         "is 8193 x 100 pixels, over the limit of 8192 pixels a side"},
        {"progressive JPEG of 8192 x 8192", jpegDeclaring(progressive, 8192, 8192), false,
         "is 8192 x 8192 pixels and too large to decode: reading it would hold 192 MB, over the limit of 152 MB"},
        {"baseline JPEG in three scans of 8192 x 8192", jpegDeclaring(baselineInThreeScans(16, 16), 8192, 8192), false,
         "is 8192 x 8192 pixels and too large to decode: reading it would hold 384 MB, over the limit of 152 MB"},
        {"JPEG whose refinement scan comes 200 times", refinedOver(64, 200), false,
         "is 64 x 64 pixels and too costly to decode: its scans add up to more than 16 passes over the picture"},
        {"JPEG whose refinement scan comes 8 times", refinedOver(64, 8), true, ""},
        // A GIF's reader holds its frame and one row of its canvas: a large canvas of a small frame is read.
        {"GIF of 8192 x 8192, its one frame 1 x 1", picturefiles::writeGif(8192, 8192, 1, 1, dot), false, ""},
        {"GIF of 4096 x 4096, its one frame 1 x 1", picturefiles::writeGif(4096, 4096, 1, 1, dot), true, ""},
        {"GIF of 1 x 1 whose data goes on for 64 KB past its pixel", picturefiles::writeLongLzwGif(64 << 10), true,
         ""},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, false, "is not a picture"},
        {"an 8 x 8 PNG", png, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Image::decode(c.file, {10, 10}).has_value(), c.serverPicture);
        std::string whyNot;
        auto photo = Image::decodePhoto(c.file, {320, 480}, whyNot);
        EXPECT_EQ(photo.has_value(), c.why.empty());
        EXPECT_EQ(whyNot.rfind(c.why, 0), 0u) << whyNot;
    }
}

// Each reader holds to the working memory it is given, counting what it will allocate for the picture: a GIF's
// frame (a byte a pixel) and one row of its canvas, stb's bitmap for a BMP (4 bytes a pixel), the coefficients a JPEG of several scans keeps
// (checked before libjpeg asks for them, and by libjpeg's own memory manager, which counts its tables too
// and ends the read before any scan is decoded).
TEST(PictureBudgets, EachReaderHoldsToItsWorkingMemory) {
    using Outcome = kit::detail::PictureRead::Outcome;
    const Bytes bmpFile = bmp(pattern(100, 100));
    const Bytes gifFile = gif(100, 100);
    const Bytes jpeg = baselineInThreeScans(256, 256);
    const std::size_t coefficients = 3 * 32 * 32 * 128; // three components of 32 x 32 blocks of 64 samples
    struct Case {
        const char* name;
        const Bytes& file;
        std::size_t workingBytes;
        Outcome outcome;
    };
    const Case cases[] = {
        {"BMP within", bmpFile, 100 * 100 * 4, Outcome::Read},
        {"BMP a byte over", bmpFile, 100 * 100 * 4 - 1, Outcome::OverBudget},
        {"GIF within", gifFile, 100 * 100 + 100 * 4, Outcome::Read},
        {"GIF a byte over", gifFile, 100 * 100 + 100 * 4 - 1, Outcome::OverBudget},
        {"JPEG's coefficients a byte over", jpeg, coefficients - 1, Outcome::OverBudget},
        {"JPEG's coefficients just within, its tables not", jpeg, coefficients, Outcome::OverBudget},
        {"JPEG within", jpeg, coefficients + 1024 * 1024, Outcome::Read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kit::detail::PictureLimits limits{8192, c.workingBytes, nullptr};
        const auto read = readAny(c.file, {}, limits);
        EXPECT_EQ(static_cast<int>(read.outcome), static_cast<int>(c.outcome));
        EXPECT_EQ(read.rgba.empty(), c.outcome != Outcome::Read);
    }
}

// Every reader looks at its processor time and at whether it was called off between the passes and rows of
// the picture, and stops there: a clock that moves one tick at each look shows where it looks. Each file is
// read once with no bound to count the ticks it takes; with a budget one tick short it is refused as too
// costly, with exactly its ticks it is read, and called off at its second look it stops there.
TEST(PictureBudgets, EachReaderStopsPastItsProcessorTimeOrWhenCalledOff) {
    using Outcome = kit::detail::PictureRead::Outcome;
    using picturefiles::jpegScan;
    const picturefiles::JpegOptions arithmetic{
        .scans = {jpegScan({0}, 0, 0, 0, 0), jpegScan({0}, 1, 63, 0, 1), jpegScan({0}, 1, 63, 1, 0)},
        .arithmetic = true};
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"PNG", pattern(64, 48).png()},
        {"interlaced PNG", writePng(PngSpec(64, 48, PNG_COLOR_TYPE_RGB).interlace(), [](int x, int, int) {
             return static_cast<unsigned>(x);
         })},
        {"baseline JPEG", writeJpeg(64, 48, 3, false, 90, smooth(64, 48))},
        {"arithmetic-coded progressive JPEG", picturefiles::writeFlatJpeg(256, 256, 1, true, arithmetic)},
        {"GIF", gif(64, 48)},
        {"GIF whose data goes on past its pixel", picturefiles::writeLongLzwGif(256 << 10)},
        {"BMP", bmp(pattern(64, 48))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ticks = 0;
        kit::DecodeBounds bounds;
        bounds.processorClock = [&ticks] { return static_cast<double>(ticks++); };
        const auto readWithin = [&](double seconds) {
            ticks = 0;
            bounds.processorSeconds = seconds;
            return readAny(c.file, {16, 16}, {8192, 512u << 20, &bounds});
        };
        ASSERT_EQ(static_cast<int>(readWithin(1e9).outcome), static_cast<int>(Outcome::Read));
        const int looks = ticks - 1; // the first tick is the read's start, each other a look
        ASSERT_GT(looks, 1);
        const auto refused = readWithin(looks - 1);
        EXPECT_EQ(static_cast<int>(refused.outcome), static_cast<int>(Outcome::TooCostly));
        EXPECT_TRUE(refused.outOfTime);
        EXPECT_TRUE(refused.rgba.empty());
        EXPECT_EQ(static_cast<int>(readWithin(looks).outcome), static_cast<int>(Outcome::Read));

        int asked = 0;
        kit::DecodeBounds calledOff;
        calledOff.calledOff = [&asked] { return ++asked >= 2; };
        const auto stopped = readAny(c.file, {16, 16}, {8192, 512u << 20, &calledOff});
        EXPECT_EQ(static_cast<int>(stopped.outcome), static_cast<int>(Outcome::CalledOff));
        EXPECT_EQ(asked, 2) << "it stops at the look that sees it called off";
    }
}

// Solid quadrants, so that any reduction keeps their colours.
std::array<int, 3> quadrantColour(int x, int y, int width, int height) {
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    if (!right && !bottom) return {200, 30, 30};
    if (right && !bottom) return {30, 200, 30};
    if (!right) return {30, 30, 200};
    return {220, 220, 40};
}

// A camera photo of 8000 x 6000 as JPEG (read at an eighth of its size) and as PNG (row by row, and
// interlaced, pass by pass) is kept for the screen, with its colours where they were.
TEST(PictureSizes, CameraPhotosAreKeptForTheScreen) {
    constexpr int width = 8000;
    constexpr int height = 6000;
    // Two kinds of row, made once: the top half's and the bottom half's.
    std::vector<std::uint8_t> halves[2];
    for (int half = 0; half < 2; ++half)
        for (int x = 0; x < width; ++x)
            for (const int value : quadrantColour(x, half * height, width, height))
                halves[half].push_back(static_cast<std::uint8_t>(value));
    const auto fill = [&halves](int y, std::uint8_t*) -> const std::uint8_t* { return halves[y >= height / 2 ? 1 : 0].data(); };
    const std::pair<const char*, Bytes> photos[] = {
        {"JPEG", picturefiles::writeJpegRows(width, height, 3, false, 85, fill)},
        {"PNG", picturefiles::writePngRows(PngSpec(width, height, PNG_COLOR_TYPE_RGB).compression(1), fill)},
    };
    for (const auto& [name, file] : photos) {
        SCOPED_TRACE(name);
        std::string whyNot;
        auto photo = Image::decodePhoto(file, {320, 480}, whyNot);
        ASSERT_TRUE(photo) << whyNot;
        EXPECT_EQ(photo->width(), width);
        EXPECT_EQ(photo->height(), height);
        EXPECT_EQ(Image::PixelSize({photo->pixelWidth(), photo->pixelHeight()}),
                  Image::keptSize(width, height, {320, 480}));
        EXPECT_FALSE(Image::decode(file, {320, 480})) << "a server's picture is not that large";
        for (const auto& [x, y] :
             {std::pair{1000, 1000}, std::pair{7000, 1000}, std::pair{1000, 5000}, std::pair{7000, 5000}}) {
            const auto colour = quadrantColour(x, y, width, height);
            const kit::Color got = photo->pixel(x, y);
            EXPECT_NEAR(got.red255(), colour[0], 3) << x << "," << y;
            EXPECT_NEAR(got.green255(), colour[1], 3) << x << "," << y;
            EXPECT_NEAR(got.blue255(), colour[2], 3) << x << "," << y;
        }
    }
}

// A large picture shown small keeps a small bitmap: 4096 x 4096 in a news row takes 90 x 90 pixels.
TEST(PictureSizes, TheLargestPictureInASmallViewKeepsASmallBitmap) {
    std::vector<png_byte> red;
    for (int x = 0; x < Image::kMaxDecodedSide; ++x) red.insert(red.end(), {200, 30, 30});
    const Bytes file = picturefiles::writePngRows(
        PngSpec(Image::kMaxDecodedSide, Image::kMaxDecodedSide, PNG_COLOR_TYPE_RGB).compression(1),
        [&red](int, png_bytep) -> const png_byte* { return red.data(); });
    auto kept = Image::decode(file, {90, 70});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width(), Image::kMaxDecodedSide);
    EXPECT_EQ(kept->pixelWidth(), 90);
    EXPECT_EQ(kept->byteCount(), 90u * 90 * 4);
    EXPECT_EQ(kept->pixel(4000, 4000).red255(), 200);
}

} // namespace
