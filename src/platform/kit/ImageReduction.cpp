#include "kit/ImageReduction.h"

#include <cstdio>

#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

namespace kit::detail {

BoxReducer::BoxReducer(int width, int height, int keptWidth, int keptHeight)
    : m_height(height), m_keptWidth(keptWidth), m_keptHeight(keptHeight),
      m_columnCount(static_cast<std::size_t>(keptWidth), 0), m_sums(static_cast<std::size_t>(keptWidth) * 4, 0),
      m_out(static_cast<std::size_t>(keptWidth) * static_cast<std::size_t>(keptHeight) * 4, 0) {
    // Each kept pixel averages the pixels that map onto it; with no enlarging every kept pixel gets some.
    for (int x = 0; x < width; ++x) {
        const int kept = static_cast<int>(static_cast<std::int64_t>(x) * keptWidth / width);
        ++m_columnCount[static_cast<std::size_t>(kept)];
    }
}

void BoxReducer::addRow(const std::uint8_t* rgba) {
    if (m_row >= m_height) return;
    const int band = static_cast<int>(static_cast<std::int64_t>(m_row) * m_keptHeight / m_height);
    if (band != m_band) {
        flushBand();
        m_band = band;
    }
    // The columns of a kept column are side by side: each run is summed in registers, one pixel a read (red in
    // the low byte, as the machines this runs on keep it).
    static_assert(std::endian::native == std::endian::little);
    const std::uint8_t* pixel = rgba;
    for (std::size_t kept = 0; kept < static_cast<std::size_t>(m_keptWidth); ++kept) {
        std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
        for (int i = 0; i < m_columnCount[kept]; ++i, pixel += 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, pixel, 4);
            red += value & 0xFF;
            green += (value >> 8) & 0xFF;
            blue += (value >> 16) & 0xFF;
            alpha += value >> 24;
        }
        std::uint64_t* sum = &m_sums[kept * 4];
        sum[0] += red;
        sum[1] += green;
        sum[2] += blue;
        sum[3] += alpha;
    }
    ++m_rowsInBand;
    ++m_row;
}

void BoxReducer::flushBand() {
    if (m_rowsInBand == 0) return;
    std::uint8_t* out = &m_out[static_cast<std::size_t>(m_band) * static_cast<std::size_t>(m_keptWidth) * 4];
    for (int kept = 0; kept < m_keptWidth; ++kept) {
        const std::uint64_t count = static_cast<std::uint64_t>(m_columnCount[static_cast<std::size_t>(kept)]) *
                                    static_cast<std::uint64_t>(m_rowsInBand);
        for (int c = 0; c < 4; ++c) {
            std::uint64_t& sum = m_sums[static_cast<std::size_t>(kept) * 4 + static_cast<std::size_t>(c)];
            out[static_cast<std::size_t>(kept) * 4 + static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>((sum + count / 2) / count);
            sum = 0;
        }
    }
    m_rowsInBand = 0;
}

std::vector<std::uint8_t> BoxReducer::finish() {
    flushBand();
    return std::move(m_out);
}

GridReducer::GridReducer(int width, int height, int keptWidth, int keptHeight)
    : m_keptWidth(keptWidth), m_direct(keptWidth == width && keptHeight == height) {
    const std::size_t kept = static_cast<std::size_t>(keptWidth) * static_cast<std::size_t>(keptHeight);
    m_out.assign(kept * 4, 0);
    if (m_direct) return;
    auto bands = [](int length, int keptLength, std::vector<int>& of, std::vector<int>& count) {
        of.resize(static_cast<std::size_t>(length));
        count.assign(static_cast<std::size_t>(keptLength), 0);
        for (int i = 0; i < length; ++i) {
            of[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(i) * keptLength / length);
            ++count[static_cast<std::size_t>(of[static_cast<std::size_t>(i)])];
        }
    };
    bands(width, keptWidth, m_column, m_columnCount);
    bands(height, keptHeight, m_row, m_rowCount);
    m_sums.assign(kept * 4, 0);
}

std::size_t GridReducer::bytesFor(int width, int height, int keptWidth, int keptHeight) {
    const std::size_t kept = static_cast<std::size_t>(keptWidth) * static_cast<std::size_t>(keptHeight);
    if (keptWidth == width && keptHeight == height) return kept * 4;
    return kept * (4 + 4 * sizeof(std::uint64_t)) +
           (static_cast<std::size_t>(width) + static_cast<std::size_t>(height)) * 2 * sizeof(int);
}

void GridReducer::add(int x, int y, const std::uint8_t* rgba) {
    if (m_direct) {
        std::memcpy(
            &m_out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(m_keptWidth) + static_cast<std::size_t>(x)) *
                   4],
            rgba, 4);
        return;
    }
    const std::size_t at =
        (static_cast<std::size_t>(m_row[static_cast<std::size_t>(y)]) * static_cast<std::size_t>(m_keptWidth) +
         static_cast<std::size_t>(m_column[static_cast<std::size_t>(x)])) *
        4;
    for (std::size_t c = 0; c < 4; ++c)
        m_sums[at + c] += rgba[c];
}

std::vector<std::uint8_t> GridReducer::finish() {
    if (m_direct) return std::move(m_out);
    const std::size_t keptHeight = m_rowCount.size();
    for (std::size_t ky = 0; ky < keptHeight; ++ky)
        for (std::size_t kx = 0; kx < static_cast<std::size_t>(m_keptWidth); ++kx) {
            const std::uint64_t count =
                static_cast<std::uint64_t>(m_columnCount[kx]) * static_cast<std::uint64_t>(m_rowCount[ky]);
            const std::size_t at = (ky * static_cast<std::size_t>(m_keptWidth) + kx) * 4;
            for (std::size_t c = 0; c < 4; ++c) {
                const std::uint64_t sum = m_sums[at + c];
                m_out[at + c] = static_cast<std::uint8_t>((sum + count / 2) / count);
            }
        }
    return std::move(m_out);
}

DecodeWatch::DecodeWatch(const DecodeBounds* bounds) : m_bounds(bounds) {
    if (m_bounds && m_bounds->processorSeconds > 0) m_start = now();
}

double DecodeWatch::now() const {
    if (m_bounds->processorClock) return m_bounds->processorClock();
    timespec spent{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

bool DecodeWatch::stop() {
    if (m_why != Why::None) return true;
    if (!m_bounds) return false;
    if (m_bounds->calledOff && m_bounds->calledOff())
        m_why = Why::CalledOff;
    else if (m_bounds->processorSeconds > 0 && now() - m_start > m_bounds->processorSeconds)
        m_why = Why::TooCostly;
    return m_why != Why::None;
}

void stoppedBy(const DecodeWatch& watch, PictureRead& out) {
    out.outcome =
        watch.why() == DecodeWatch::Why::CalledOff ? PictureRead::Outcome::CalledOff : PictureRead::Outcome::TooCostly;
    out.outOfTime = watch.why() == DecodeWatch::Why::TooCostly;
}

bool admitWholePicture(const std::optional<WholePictureHeader>& header, const PictureLimits& limits,
                       DecodeWatch& watch, PictureRead& out) {
    if (!header) return false;
    out.width = header->width;
    out.height = header->height;
    if (header->width > limits.maxSide || header->height > limits.maxSide) {
        out.outcome = PictureRead::Outcome::TooLarge;
        return false;
    }
    if (!header->complete) return false;
    if (header->workingBytes > limits.workingBytes) {
        out.outcome = PictureRead::Outcome::OverBudget;
        out.workingBytes = header->workingBytes;
        return false;
    }
    if (watch.stop()) {
        stoppedBy(watch, out);
        return false;
    }
    return true;
}

bool looksLikePng(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return size >= 8 && std::memcmp(data, signature, 8) == 0;
}

bool looksLikeJpeg(const std::uint8_t* data, std::size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool looksLikeGif(const std::uint8_t* data, std::size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

bool looksLikeBmp(const std::uint8_t* data, std::size_t size) {
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

namespace {

std::uint32_t littleEndian16(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8);
}

std::uint32_t littleEndian32(const std::uint8_t* p) {
    return littleEndian16(p) | (littleEndian16(p + 2) << 16);
}

// A GIF's data sub-blocks from at: a length byte and that many bytes, until a length of 0. Where the next
// byte after them is, or nothing when the file ends first.
std::optional<std::size_t> pastSubBlocks(const std::uint8_t* data, std::size_t size, std::size_t at) {
    while (at < size) {
        const std::size_t length = data[at];
        ++at;
        if (length == 0) return at;
        at += length;
    }
    return std::nullopt;
}

} // namespace

std::optional<WholePictureHeader> readGifHeader(const std::uint8_t* data, std::size_t size) {
    // The signature and the logical screen: the canvas every frame is drawn on.
    if (!looksLikeGif(data, size) || size < 13) return std::nullopt;
    WholePictureHeader header;
    header.width = static_cast<int>(littleEndian16(data + 6));
    header.height = static_cast<int>(littleEndian16(data + 8));
    if (header.width == 0 || header.height == 0) return std::nullopt;
    const auto colourTable = [](std::uint8_t flags) -> std::size_t {
        return (flags & 0x80) ? std::size_t{3} << ((flags & 0x07) + 1) : 0;
    };
    std::size_t at = 13 + colourTable(data[10]);
    // Extensions up to the first image, then that image to its last data block; stb reads no further.
    while (at < size) {
        const std::uint8_t introducer = data[at];
        if (introducer == 0x21) {
            if (at + 2 > size) return header;
            const auto past = pastSubBlocks(data, size, at + 2);
            if (!past) return header;
            at = *past;
        } else if (introducer == 0x2C) {
            if (at + 10 > size) return header;
            header.frameLeft = static_cast<int>(littleEndian16(data + at + 1));
            header.frameTop = static_cast<int>(littleEndian16(data + at + 3));
            header.frameWidth = static_cast<int>(littleEndian16(data + at + 5));
            header.frameHeight = static_cast<int>(littleEndian16(data + at + 7));
            header.workingBytes =
                static_cast<std::size_t>(header.frameWidth) * static_cast<std::size_t>(header.frameHeight) +
                static_cast<std::size_t>(header.width) * 4;
            at += 10 + colourTable(data[at + 9]) + 1; // the descriptor, its colour table, the LZW code size
            if (at > size) return header;
            header.complete = pastSubBlocks(data, size, at).has_value() && header.frameWidth > 0 &&
                              header.frameHeight > 0 && header.frameLeft + header.frameWidth <= header.width &&
                              header.frameTop + header.frameHeight <= header.height;
            return header;
        } else {
            return header; // the trailer or a stray byte before any image: no frame to show
        }
    }
    return header;
}

std::optional<WholePictureHeader> readBmpHeader(const std::uint8_t* data, std::size_t size) {
    // The file header (14 bytes: "BM", the file's size, two reserved words, where the pixels start), then
    // the info header, whose own first word is its size: 12 in the oldest form (16-bit sides), 40 to 124.
    if (!looksLikeBmp(data, size) || size < 18) return std::nullopt;
    const std::uint32_t pixelsAt = littleEndian32(data + 10);
    const std::uint32_t infoSize = littleEndian32(data + 14);
    if (infoSize != 12 && infoSize != 40 && infoSize != 56 && infoSize != 108 && infoSize != 124) return std::nullopt;
    if (size < 14 + std::size_t{infoSize}) return std::nullopt;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bitsPerPixel = 0;
    if (infoSize == 12) {
        width = littleEndian16(data + 18);
        height = littleEndian16(data + 20);
        bitsPerPixel = littleEndian16(data + 24);
    } else {
        width = static_cast<std::int32_t>(littleEndian32(data + 18));
        height = static_cast<std::int32_t>(littleEndian32(data + 22));
        bitsPerPixel = littleEndian16(data + 28);
    }
    // A negative height stores the rows top-down, which the format allows.
    height = height < 0 ? -height : height;
    if (width <= 0 || height == 0) return std::nullopt;
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 &&
        bitsPerPixel != 32)
        return std::nullopt;
    WholePictureHeader header;
    header.width = static_cast<int>(std::min<std::int64_t>(width, INT32_MAX));
    header.height = static_cast<int>(std::min<std::int64_t>(height, INT32_MAX));
    header.workingBytes =
        std::size_t{4} * static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
    // Each row is padded to four bytes; the last row's padding may be left out, its pixels may not.
    const auto bits = static_cast<std::uint64_t>(width) * bitsPerPixel;
    const std::uint64_t rowBytes = (bits + 31) / 32 * 4;
    const std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(height - 1) + (bits + 7) / 8;
    header.complete = pixelsAt >= 14 + infoSize && pixelsAt + pixelBytes <= size;
    return header;
}

namespace {

// libpng and libjpeg report a failure by a longjmp to the function that set the jump. The functions that set
// one keep no C++ object of their own (the jump would skip its destructor, and a local changed after the jump
// was set is unreliable after it): everything they fill lives in the caller's frame.

// --- PNG ---

// A slice of the file at a time, so that reading stops soon after the last row.
constexpr std::size_t kPngSlice = 64 * 1024;

struct PngReading {
    Size shownIn;
    PictureLimits limits;
    PictureRead* out = nullptr;
    bool interlaced = false;
    std::optional<BoxReducer> rows;  // rows top to bottom
    std::optional<GridReducer> grid; // an interlaced picture's passes
    std::uint64_t pixelsWanted = 0;
    std::uint64_t pixelsSeen = 0;
    bool done = false;
    DecodeWatch* watch = nullptr;
};

PngReading& readingOf(png_structp png) {
    return *static_cast<PngReading*>(png_get_progressive_ptr(png));
}

void pngFailed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void pngWarned(png_structp, png_const_charp) {}

void pngHeaderRead(png_structp png, png_infop info) {
    PngReading& reading = readingOf(png);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    // Whatever the file holds, 8-bit RGBA comes out.
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // No png_set_interlace_handling: that would hand over each pass's rows at full width, to be merged into a
    // whole picture. The passes come as they are (each its own smaller grid) and go straight to the sums.
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) png_error(png, "not RGBA");
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    const Image::PixelSize kept = Image::keptSize(w, h, reading.shownIn);
    reading.interlaced = interlace != PNG_INTERLACE_NONE;
    reading.pixelsWanted = static_cast<std::uint64_t>(width) * height;
    // An interlaced picture is kept by its sums, as large as the kept bitmap and four times it: refused when
    // that passes the working memory (a picture shown at its own size needs no sums, only its bitmap).
    if (reading.interlaced &&
        GridReducer::bytesFor(w, h, kept.width, kept.height) >
            static_cast<std::size_t>(kept.width) * kept.height * 4 + reading.limits.workingBytes) {
        reading.out->outcome = PictureRead::Outcome::OverBudget;
        png_error(png, "over budget");
    }
    bool made = false;
    try {
        if (reading.interlaced)
            reading.grid.emplace(w, h, kept.width, kept.height);
        else
            reading.rows.emplace(w, h, kept.width, kept.height);
        made = true;
    } catch (const std::bad_alloc&) {
    }
    if (!made) png_error(png, "out of memory");
    reading.out->pixelWidth = kept.width;
    reading.out->pixelHeight = kept.height;
}

void pngRowRead(png_structp png, png_bytep row, png_uint_32 rowInPass, int pass) {
    PngReading& reading = readingOf(png);
    if (!row || reading.done) return;
    if (reading.watch->stop()) png_error(png, "stopped");
    if (!reading.interlaced) {
        reading.rows->addRow(row);
        reading.pixelsSeen += static_cast<std::uint64_t>(reading.out->width);
    } else {
        const auto width = static_cast<png_uint_32>(reading.out->width);
        const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(rowInPass, pass);
        const png_uint_32 columns = PNG_PASS_COLS(width, pass);
        for (png_uint_32 i = 0; i < columns; ++i)
            reading.grid->add(static_cast<int>(PNG_COL_FROM_PASS_COL(i, pass)), static_cast<int>(y),
                              row + std::size_t{i} * 4);
        reading.pixelsSeen += columns;
    }
    reading.done = reading.pixelsSeen >= reading.pixelsWanted;
}

bool runPng(png_structp png, png_infop info, const std::uint8_t* data, std::size_t size, PngReading& reading) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_progressive_read_fn(png, &reading, pngHeaderRead, pngRowRead, nullptr);
    for (std::size_t at = 0; at < size && !reading.done; at += kPngSlice)
        png_process_data(png, info, const_cast<png_bytep>(data + at), std::min(kPngSlice, size - at));
    return reading.done;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// --- GIF ---

struct GifInput {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

int gifRead(GifFileType* gif, GifByteType* into, int length) {
    auto* input = static_cast<GifInput*>(gif->UserData);
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(length, 0)), input->size - input->at);
    std::memcpy(into, input->data + input->at, count);
    input->at += count;
    return static_cast<int>(count);
}

struct GifClose {
    GifFileType* gif;
    ~GifClose() {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

using Rgba = std::array<std::uint8_t, 4>;

// The records up to the first image: the transparent colour of a graphic control extension before it, or -1;
// nothing when the file has no image or is damaged.
std::optional<int> gifRecordsToFirstImage(GifFileType* gif) {
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::nullopt;
        if (type == IMAGE_DESC_RECORD_TYPE) return transparent;
        if (type != EXTENSION_RECORD_TYPE) return std::nullopt;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return std::nullopt;
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) transparent = (block[1] & 0x01) ? block[4] : -1;
        while (block)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return std::nullopt;
    }
}

// The frame's colour indices, row by row (an interlaced frame's rows put where they belong); false when the
// data is damaged or the watch stops the read.
bool readGifFrame(GifFileType* gif, int width, int height, std::vector<GifPixelType>& indices, DecodeWatch& watch) {
    std::vector<int> rows;
    if (gif->Image.Interlace) {
        for (const auto& [first, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
            for (int y = first; y < height; y += step)
                rows.push_back(y);
    } else {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
    }
    for (const int y : rows) {
        if (watch.stop()) return false;
        if (DGifGetLine(gif, indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width) ==
            GIF_ERROR)
            return false;
    }
    return true;
}

} // namespace

PictureRead readGif(const std::uint8_t* data, std::size_t size, Size shownIn, const PictureLimits& limits) {
    PictureRead out;
    const auto header = readGifHeader(data, size);
    DecodeWatch watch(limits.bounds);
    if (!admitWholePicture(header, limits, watch, out)) return out;
    const int w = header->width;
    const int h = header->height;
    GifInput input{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, gifRead, &error);
    if (!gif) return out;
    const GifClose close{gif};
    const auto transparent = gifRecordsToFirstImage(gif);
    if (!transparent || DGifGetImageDesc(gif) == GIF_ERROR) return out;
    const int left = header->frameLeft, top = header->frameTop;
    const int frameWidth = header->frameWidth, frameHeight = header->frameHeight;
    if (gif->Image.Left != left || gif->Image.Top != top || gif->Image.Width != frameWidth ||
        gif->Image.Height != frameHeight)
        return out;
    // The frame's own colours, else the file's; a colour past the table's end, and the transparent one, draw
    // nothing. Where the frame does not reach, the canvas shows the file's background colour, opaque, unless
    // that is the first colour (then nothing).
    const ColorMapObject* colours = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!colours) return out;
    std::array<Rgba, 256> table{};
    for (int i = 0; i < std::min(colours->ColorCount, 256); ++i)
        table[static_cast<std::size_t>(i)] = {colours->Colors[i].Red, colours->Colors[i].Green, colours->Colors[i].Blue,
                                              255};
    if (*transparent >= 0) table[static_cast<std::size_t>(*transparent)] = {};
    Rgba background{};
    if (gif->SBackGroundColor > 0) {
        if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
            const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
            background = {c.Red, c.Green, c.Blue, 255};
        } else {
            background = {0, 0, 0, 255};
        }
    }
    std::vector<GifPixelType> indices;
    std::vector<std::uint8_t> row;
    const Image::PixelSize kept = Image::keptSize(w, h, shownIn);
    std::optional<BoxReducer> reducer;
    try {
        indices.resize(static_cast<std::size_t>(frameWidth) * static_cast<std::size_t>(frameHeight));
        row.resize(static_cast<std::size_t>(w) * 4);
        reducer.emplace(w, h, kept.width, kept.height);
    } catch (const std::bad_alloc&) {
        return out;
    }
    if (!readGifFrame(gif, frameWidth, frameHeight, indices, watch)) {
        if (watch.why() != DecodeWatch::Why::None) stoppedBy(watch, out);
        return out;
    }
    // The canvas a row at a time: the background, and the frame's row over it where the frame stands.
    bool backgroundRow = false;
    for (int y = 0; y < h; ++y) {
        if (watch.stop()) {
            stoppedBy(watch, out);
            return out;
        }
        const bool inFrame = y >= top && y < top + frameHeight;
        if (inFrame || !backgroundRow) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x)
                std::memcpy(&row[x * 4], background.data(), 4);
            backgroundRow = !inFrame;
        }
        if (inFrame) {
            const GifPixelType* line =
                indices.data() + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(frameWidth);
            for (int x = 0; x < frameWidth; ++x) {
                const Rgba& colour = table[line[x]];
                std::uint8_t* pixel = &row[static_cast<std::size_t>(left + x) * 4];
                if (colour[3] != 0)
                    std::memcpy(pixel, colour.data(), 4);
                else
                    std::memset(pixel, 0, 4);
            }
        }
        reducer->addRow(row.data());
    }
    out.pixelWidth = kept.width;
    out.pixelHeight = kept.height;
    out.rgba = reducer->finish();
    out.outcome = PictureRead::Outcome::Read;
    return out;
}

namespace {

// --- JPEG ---

// Each scan begins with its own few markers and tables: past this many, a file is refused whatever its
// scans cover. Encoders write about ten.
constexpr int kMostScans = 1000;

// What a scan costs for each block it covers, in coefficients walked: the coefficients of its band (all 64 in
// a sequential file), and besides them the decoder's call for the block, which takes as long as walking about
// 40 (a progressive scan of one coefficient runs a quarter as long as one of all 63 on this machine's
// libjpeg-turbo, whatever the file says in it).
constexpr std::uint64_t kBlockCall = 40;

struct JpegFailure {
    jpeg_error_mgr manager{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    // The work of the scans begun so far against what the picture may take (see kMostJpegPasses).
    std::uint64_t work = 0;
    std::uint64_t mostWork = 0;
    int countedScan = 0;
    bool tooCostly = false;
    DecodeWatch* watch = nullptr;
};

[[noreturn]] void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// A file cut short reads on as grey (libjpeg's own warning says so): it is no picture. Other warnings (stray
// bytes between segments, common in camera files) are let be.
void jpegMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpegFailed(info);
}

std::uint64_t blocksOf(const jpeg_component_info& component) {
    return std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
}

// libjpeg calls this before each row of blocks it reads and each row it puts out; a new scan number means
// the next scan's header has been read and none of its data yet, so a scan past the budget costs nothing.
void jpegProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    if (failure->watch->stop()) jpegFailed(info);
    if (decompress->input_scan_number == failure->countedScan) return;
    failure->countedScan = decompress->input_scan_number;
    std::uint64_t blocks = 0;
    for (int i = 0; i < decompress->comps_in_scan; ++i)
        blocks += blocksOf(*decompress->cur_comp_info[i]);
    const int band = decompress->Se >= decompress->Ss ? decompress->Se - decompress->Ss + 1 : 1;
    const std::uint64_t coefficients = decompress->progressive_mode ? static_cast<std::uint64_t>(band) : DCTSIZE2;
    failure->work += blocks * (coefficients + kBlockCall);
    if (decompress->input_scan_number > kMostScans || failure->work > failure->mostWork) {
        failure->tooCostly = true;
        jpegFailed(info);
    }
}

struct JpegReading {
    Size shownIn;
    PictureLimits limits;
    PictureRead* out = nullptr;
    std::optional<BoxReducer> rows;
    std::vector<std::uint8_t> line;
    std::size_t working = 0;
};

// The smallest of 1/1, 1/2, 1/4, 1/8 whose picture still covers the kept size.
unsigned jpegScale(int width, int height, Image::PixelSize kept) {
    for (unsigned denominator : {8u, 4u, 2u}) {
        const auto scaled = [denominator](int side) {
            return (static_cast<unsigned>(side) + denominator - 1) / denominator;
        };
        if (scaled(width) >= static_cast<unsigned>(kept.width) && scaled(height) >= static_cast<unsigned>(kept.height))
            return denominator;
    }
    return 1;
}

// The coefficients libjpeg keeps for a file of several scans: every block of every component, in rows
// rounded up to whole sampling units, as its coefficient controller asks the memory manager for them.
std::size_t jpegCoefficientBytes(const jpeg_decompress_struct& info) {
    std::size_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto roundUp = [](std::size_t value, int unit) {
            const auto by = static_cast<std::size_t>(std::max(unit, 1));
            return (value + by - 1) / by * by;
        };
        bytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
                 roundUp(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
    }
    return bytes;
}

// The header, the size checks, the working memory and the scale; false when the picture is not read further.
bool startJpeg(jpeg_decompress_struct& info, JpegFailure& failure, const std::uint8_t* data, std::size_t size,
               JpegReading& reading) {
    if (setjmp(failure.jump)) return false;
    jpeg_create_decompress(&info);
    info.progress = &failure.progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    reading.out->width = static_cast<int>(info.image_width);
    reading.out->height = static_cast<int>(info.image_height);
    if (info.image_width > static_cast<unsigned>(reading.limits.maxSide) ||
        info.image_height > static_cast<unsigned>(reading.limits.maxSide)) {
        reading.out->outcome = PictureRead::Outcome::TooLarge;
        return false;
    }
    const Image::PixelSize kept = Image::keptSize(reading.out->width, reading.out->height, reading.shownIn);
    info.out_color_space = JCS_EXT_RGBA;
    info.scale_num = 1;
    info.scale_denom = jpegScale(reading.out->width, reading.out->height, kept);
    jpeg_calc_output_dimensions(&info);
    // A file of several scans, progressive or not, keeps every coefficient of the whole picture (two bytes a
    // sample) until its last scan: refused when that passes the working memory. The memory manager holds
    // to the same bound, counting its own tables too, and ends the read before any scan is decoded.
    if (jpeg_has_multiple_scans(&info)) {
        const std::size_t coefficients = jpegCoefficientBytes(info);
        if (coefficients > reading.limits.workingBytes) {
            reading.out->outcome = PictureRead::Outcome::OverBudget;
            reading.out->workingBytes = coefficients;
            return false;
        }
        reading.working = coefficients;
    }
    info.mem->max_memory_to_use = static_cast<long>(reading.limits.workingBytes);
    std::uint64_t pass = 0;
    for (int c = 0; c < info.num_components; ++c)
        pass += blocksOf(info.comp_info[c]) * (DCTSIZE2 + kBlockCall);
    failure.mostWork = pass * kMostJpegPasses;
    const int outWidth = static_cast<int>(info.output_width);
    const int outHeight = static_cast<int>(info.output_height);
    if (outWidth < kept.width || outHeight < kept.height) return false;
    reading.out->pixelWidth = kept.width;
    reading.out->pixelHeight = kept.height;
    return true;
}

bool readJpegRows(jpeg_decompress_struct& info, JpegFailure& failure, JpegReading& reading) {
    if (setjmp(failure.jump)) {
        if (failure.tooCostly) {
            reading.out->outcome = PictureRead::Outcome::TooCostly;
        } else if (failure.manager.msg_code == JERR_NO_BACKING_STORE ||
                   failure.manager.msg_code == JERR_OUT_OF_MEMORY) {
            reading.out->outcome = PictureRead::Outcome::OverBudget;
            reading.out->workingBytes = reading.working;
        }
        return false;
    }
    const int outWidth = static_cast<int>(info.output_width);
    const int outHeight = static_cast<int>(info.output_height);
    reading.rows.emplace(outWidth, outHeight, reading.out->pixelWidth, reading.out->pixelHeight);
    reading.line.resize(static_cast<std::size_t>(outWidth) * 4);
    if (!jpeg_start_decompress(&info)) return false;
    if (info.output_components != 4) return false;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reading.line.data();
        if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
        reading.rows->addRow(reading.line.data());
    }
    return true;
}

} // namespace

PictureRead readPng(const std::uint8_t* data, std::size_t size, Size shownIn, const PictureLimits& limits) {
    PictureRead out;
    // The header's size, read before libpng makes anything: a picture too large is refused by its size.
    if (!looksLikePng(data, size) || size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return out;
    out.width = static_cast<int>(std::min<std::uint32_t>(bigEndian32(data + 16), INT32_MAX));
    out.height = static_cast<int>(std::min<std::uint32_t>(bigEndian32(data + 20), INT32_MAX));
    if (out.width <= 0 || out.height <= 0) return out;
    if (out.width > limits.maxSide || out.height > limits.maxSide) {
        out.outcome = PictureRead::Outcome::TooLarge;
        return out;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    struct Release {
        png_structp& png;
        png_infop& info;
        ~Release() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    } release{png, info};
    if (!info) return out;
    png_set_user_limits(png, static_cast<png_uint_32>(limits.maxSide), static_cast<png_uint_32>(limits.maxSide));
    // Text, colour profiles and chunks nobody knows are skipped unread, and no chunk may hold more than this.
    png_set_chunk_malloc_max(png, 1024 * 1024);
    png_set_chunk_cache_max(png, 128);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    static const png_byte skipped[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0hIST\0tIME\0pCAL\0sCAL\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, static_cast<int>(sizeof skipped / 5));
    PngReading reading;
    reading.shownIn = shownIn;
    reading.limits = limits;
    reading.out = &out;
    DecodeWatch watch(limits.bounds);
    reading.watch = &watch;
    if (watch.stop() || !runPng(png, info, data, size, reading)) {
        if (watch.why() != DecodeWatch::Why::None)
            stoppedBy(watch, out);
        else if (out.outcome != PictureRead::Outcome::OverBudget)
            out.outcome = PictureRead::Outcome::NotAPicture;
        return out;
    }
    out.rgba = reading.interlaced ? reading.grid->finish() : reading.rows->finish();
    out.outcome = PictureRead::Outcome::Read;
    return out;
}

PictureRead readJpeg(const std::uint8_t* data, std::size_t size, Size shownIn, const PictureLimits& limits) {
    PictureRead out;
    if (!looksLikeJpeg(data, size)) return out;
    jpeg_decompress_struct info{};
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.emit_message = jpegMessage;
    failure.progress.progress_monitor = jpegProgress;
    JpegReading reading{shownIn, limits, &out, std::nullopt, {}, 0};
    DecodeWatch watch(limits.bounds);
    failure.watch = &watch;
    bool read = !watch.stop() && startJpeg(info, failure, data, size, reading);
    if (read) read = readJpegRows(info, failure, reading);
    jpeg_destroy_decompress(&info);
    if (watch.why() != DecodeWatch::Why::None) stoppedBy(watch, out);
    if (!read) return out;
    out.rgba = reading.rows->finish();
    out.outcome = PictureRead::Outcome::Read;
    return out;
}

} // namespace kit::detail
