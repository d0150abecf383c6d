#include "KitFixture.h"

#include "kit/ImageReduction.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kit::Bytes;
using kit::Image;

void appendBig32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(Bytes& out, const char* type, const Bytes& body) {
    appendBig32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    appendBig32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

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
    for (const auto& [type, body] : before) appendChunk(out, type, body);
    const std::size_t part = packed.size() / static_cast<std::size_t>(dataChunks) + 1;
    for (std::size_t at = 0; at < packed.size(); at += part)
        appendChunk(out, "IDAT", Bytes(packed.begin() + static_cast<std::ptrdiff_t>(at),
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
            for (int s = 0; s < samples; ++s) row.push_back(static_cast<std::uint8_t>((x * 7 + y * 13 + s * 50 + x * y) % modulo));
        rows.push_back(row);
    }
    return rows;
}

Image pattern(int width, int height) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                rgba.push_back(static_cast<std::uint8_t>(c == 3 ? 128 + (x * y) % 128 : (x * 5 + y * 11 + c * 70 + (x ^ y)) % 256));
    return Image(width, height, std::move(rgba));
}

struct ReductionCase {
    std::string name;
    Bytes file;
    kit::Size shownIn;
};

void PrintTo(const ReductionCase& c, std::ostream* os) { *os << c.name; }

class PictureReduction : public testing::TestWithParam<ReductionCase> {};

// A picture decoded for a smaller view is the whole picture averaged into the kept size, pixel for pixel,
// whichever way it was read (a PNG row by row, anything else whole), and still says its own size.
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
        reducer.addRow(whole->rgba().data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(whole->width()) * 4);
    EXPECT_EQ(kept->rgba(), reducer.finish());
    EXPECT_EQ(kept->byteCount(), static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4);
    EXPECT_TRUE(kept->covers(c.shownIn));
    EXPECT_FALSE(kept->covers({c.shownIn.width * 4, c.shownIn.height * 4}));
}

Bytes palette() {
    Bytes entries;
    for (int i = 0; i < 16; ++i) entries.insert(entries.end(), {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 9), 40});
    return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Kit, PictureReduction,
    testing::Values(
        ReductionCase{"RgbaWithEveryFilter", pattern(97, 61).png(), {10, 7}},
        ReductionCase{"SolidColourToOnePixel", Image::filled(300, 200, kit::Color::rgb(36, 166, 253)).png(), {1, 1}},
        ReductionCase{"TallAndNarrow", pattern(20, 400).png(), {5, 30}},
        ReductionCase{"GreyInSeveralDataChunks", handMadePng(64, 48, 8, 0, patternRows(64, 48, 1), {}, 5), {16, 12}},
        ReductionCase{"GreyWithATransparentKey",
                      handMadePng(40, 40, 8, 0, patternRows(40, 40, 1, 8), {{"tRNS", {0, 3}}}), {9, 9}},
        ReductionCase{"RgbWithATransparentKey",
                      handMadePng(40, 30, 8, 2, patternRows(40, 30, 3, 4), {{"tRNS", {0, 1, 0, 3, 0, 2}}}), {8, 6}},
        ReductionCase{"GreyAndAlpha", handMadePng(50, 50, 8, 4, patternRows(50, 50, 2)), {7, 7}},
        ReductionCase{"PaletteWithAlphaForSomeEntries",
                      handMadePng(48, 32, 8, 3, patternRows(48, 32, 1, 16),
                                  {{"PLTE", palette()}, {"tRNS", {0, 64, 128, 200}}}),
                      {12, 8}},
        ReductionCase{"SixteenBitsASampleReadWhole", handMadePng(30, 30, 16, 2, patternRows(30, 30, 6)), {10, 10}},
        ReductionCase{"Jpeg", pattern(120, 90).jpeg(0.9), {30, 20}}),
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

// What is no picture whole is no picture kept small either.
TEST(PictureSizes, DamagedPicturesGiveNothingWhateverTheView) {
    const Bytes good = pattern(64, 64).png();
    const std::string text(good.begin(), good.end());
    const std::size_t data = text.find("IDAT");
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(data + 40));
    const Bytes unknownCritical = handMadePng(64, 64, 8, 0, patternRows(64, 64, 1), {{"ABCD", {1, 2}}});
    const Bytes paletteMissing = handMadePng(64, 64, 8, 3, patternRows(64, 64, 1, 4));
    for (const auto& [name, file] : std::vector<std::pair<const char*, Bytes>>{
             {"data cut short", cut}, {"a critical chunk nobody knows", unknownCritical}, {"no palette", paletteMissing}}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Image::decode(file));
        EXPECT_FALSE(Image::decode(file, {8, 8}));
    }
}

// A large picture shown small keeps a small bitmap: 4096 x 4096 in a news row takes 90 x 90 pixels.
TEST(PictureSizes, TheLargestPictureInASmallViewKeepsASmallBitmap) {
    const Bytes file = Image::filled(Image::kMaxDecodedSide, Image::kMaxDecodedSide, kit::Color::rgb(200, 30, 30)).png();
    auto kept = Image::decode(file, {90, 70});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width(), Image::kMaxDecodedSide);
    EXPECT_EQ(kept->pixelWidth(), 90);
    EXPECT_EQ(kept->byteCount(), 90u * 90 * 4);
    EXPECT_EQ(kept->pixel(4000, 4000).red255(), 200);
}

} // namespace
