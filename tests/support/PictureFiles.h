#pragma once

// Picture files made by libpng's and libjpeg's writers, a row at a time, so that a large picture never stands
// whole in a test's or a benchmark's memory either, and PNGs changed chunk by chunk. A writer's failure is a
// fault of the caller: libpng and libjpeg end the program then.
#include "kit/Graphics.h"

#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace picturefiles {

struct PngSpec {
    PngSpec(int w, int h, int type, int bits = 8) : width(w), height(h), depth(bits), colourType(type) {}
    PngSpec& interlace() {
        interlaced = true;
        return *this;
    }
    PngSpec& withPalette(std::vector<png_color> colours, kit::Bytes alphas = {}) {
        palette = std::move(colours);
        transparency = std::move(alphas);
        return *this;
    }
    PngSpec& compression(int zlibLevel) {
        level = zlibLevel;
        return *this;
    }

    int width;
    int height;
    int depth;
    int colourType;
    bool interlaced = false;
    std::vector<png_color> palette;
    kit::Bytes transparency; // palette alphas
    int level = 6;
};

// rowOf(y, scratch) gives row y as the file keeps it (its samples packed, big-endian when 16 bits): written
// into scratch, or a row of the caller's own.
using RowFiller = std::function<const png_byte*(int y, png_bytep scratch)>;

inline int samplesOf(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        return 1;
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

inline std::size_t rowBytesOf(const PngSpec& spec) {
    return (static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(samplesOf(spec.colourType) * spec.depth) +
            7) /
           8;
}

inline kit::Bytes writePngRows(const PngSpec& spec, const RowFiller& rowOf) {
    kit::Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<kit::Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.depth,
                 spec.colourType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.transparency.empty())
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
    png_set_compression_level(png, spec.level);
    png_write_info(png, info);
    const int passes = spec.interlaced ? png_set_interlace_handling(png) : 1;
    std::vector<png_byte> row(rowBytesOf(spec));
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < spec.height; ++y) {
            png_write_row(png, rowOf(y, row.data()));
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// sample(x, y, s) is sample s of the pixel at (x, y), up to 2^depth - 1.
using Sample = std::function<unsigned(int x, int y, int s)>;

inline kit::Bytes writePng(const PngSpec& spec, const Sample& sample) {
    const int samples = samplesOf(spec.colourType);
    const std::size_t size = rowBytesOf(spec);
    return writePngRows(spec, [&](int y, png_bytep row) -> const png_byte* {
        std::fill(row, row + size, 0);
        std::size_t at = 0; // in bits
        for (int x = 0; x < spec.width; ++x)
            for (int s = 0; s < samples; ++s, at += static_cast<std::size_t>(spec.depth)) {
                const unsigned value = sample(x, y, s);
                if (spec.depth == 16) {
                    row[at / 8] = static_cast<png_byte>(value >> 8);
                    row[at / 8 + 1] = static_cast<png_byte>(value);
                } else {
                    row[at / 8] |= static_cast<png_byte>(value << (8 - spec.depth - at % 8));
                }
            }
        return row;
    });
}

// What a JPEG writer is told besides the picture: its own scans (none: one scan, or the standard progression
// when progressive), arithmetic coding instead of Huffman's, and colour kept at full resolution.
struct JpegOptions {
    std::vector<jpeg_scan_info> scans;
    bool arithmetic = false;
    bool fullResolutionColour = false;
};

// One scan of a script: its components, its band of coefficients (Ss..Se) and its bits (Ah, Al).
inline jpeg_scan_info jpegScan(std::vector<int> components, int Ss, int Se, int Ah, int Al) {
    jpeg_scan_info scan{};
    scan.comps_in_scan = static_cast<int>(components.size());
    for (std::size_t i = 0; i < components.size(); ++i)
        scan.component_index[i] = components[i];
    scan.Ss = Ss;
    scan.Se = Se;
    scan.Ah = Ah;
    scan.Al = Al;
    return scan;
}

// components: 1 (grey) or 3 (colour, stored at half resolution unless the options say otherwise); rowOf(y,
// scratch) gives row y's components, written into scratch or a row of the caller's own.
inline kit::Bytes writeJpegRows(int width, int height, int components, bool progressive, int quality,
                                const std::function<const std::uint8_t*(int y, std::uint8_t* scratch)>& rowOf,
                                const JpegOptions& options = {}) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    if (!options.scans.empty()) {
        info.scan_info = options.scans.data();
        info.num_scans = static_cast<int>(options.scans.size());
    }
    info.arith_code = options.arithmetic ? TRUE : FALSE;
    if (options.fullResolutionColour) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[] = {const_cast<JSAMPROW>(rowOf(static_cast<int>(info.next_scanline), row.data()))};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    kit::Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// pixel(x, y, out) writes the pixel's components.
inline kit::Bytes writeJpeg(int width, int height, int components, bool progressive, int quality,
                            const std::function<void(int x, int y, std::uint8_t* out)>& pixel,
                            const JpegOptions& options = {}) {
    return writeJpegRows(
        width, height, components, progressive, quality,
        [&](int y, std::uint8_t* row) {
            for (int x = 0; x < width; ++x)
                pixel(x, y, row + static_cast<std::size_t>(x) * static_cast<std::size_t>(components));
            return static_cast<const std::uint8_t*>(row);
        },
        options);
}

// A JPEG of one flat colour (grey when components is 1), whatever its size: each row is the same.
inline kit::Bytes writeFlatJpeg(int width, int height, int components, bool progressive,
                                const JpegOptions& options = {}) {
    const std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(components), 90);
    return writeJpegRows(
        width, height, components, progressive, 75, [&row](int, std::uint8_t*) { return row.data(); }, options);
}

// Where each scan of a JPEG lies: from its SOS marker to the marker after its data.
inline std::vector<std::pair<std::size_t, std::size_t>> scansOf(const kit::Bytes& jpeg) {
    std::vector<std::pair<std::size_t, std::size_t>> scans;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xD9) break;
        const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        std::size_t next = at + 2 + length;
        if (marker == 0xDA) {
            // Entropy-coded data runs to the first marker that is neither a stuffed zero nor a restart.
            while (next + 1 < jpeg.size() &&
                   !(jpeg[next] == 0xFF && jpeg[next + 1] != 0 && (jpeg[next + 1] < 0xD0 || jpeg[next + 1] > 0xD7)))
                ++next;
            scans.emplace_back(at, next);
        }
        at = next;
    }
    return scans;
}

// The same JPEG with scan `index` (from 0) written `times` more times right after itself: a decoder reads
// each copy as a scan of its own.
inline kit::Bytes withScanRepeated(const kit::Bytes& jpeg, std::size_t index, int times) {
    const auto [start, end] = scansOf(jpeg).at(index);
    kit::Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(start),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(end), jpeg.end());
    return out;
}

// A flat progressive JPEG (grey, or colour kept at full resolution) coded arithmetically, whose first
// component's refinement scan comes `repeats` times more: each such scan decodes every block from almost no
// data, so the file stays small while its decoding takes long.
inline kit::Bytes refinedArithmeticJpeg(int side, int components, int repeats) {
    JpegOptions options{.scans = {}, .arithmetic = true, .fullResolutionColour = true};
    std::vector<int> all;
    for (int c = 0; c < components; ++c)
        all.push_back(c);
    options.scans.push_back(jpegScan(all, 0, 0, 0, 0));
    for (int c = 0; c < components; ++c) {
        options.scans.push_back(jpegScan({c}, 1, 63, 0, 1));
        options.scans.push_back(jpegScan({c}, 1, 63, 1, 0));
    }
    return withScanRepeated(writeFlatJpeg(side, side, components, true, options), 2, repeats);
}

// The colour of entry i of writeGif's palette (128 entries).
inline std::array<int, 3> gifColour(int i) {
    return {i * 2, 255 - i * 2, (i * 37) % 256};
}

// A GIF whose first frame (frameWidth x frameHeight, at the top left corner) lies on a canvas of its own
// size; index(x, y) picks the palette entry (0 to 127) of a frame pixel. The frame's data is one 8-bit code a
// pixel, with a clear code often enough that the code size never grows: no compression, and no encoder.
inline kit::Bytes writeGif(int canvasWidth, int canvasHeight, int frameWidth, int frameHeight,
                           const std::function<int(int x, int y)>& index) {
    kit::Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    const auto little16 = [&out](int value) {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    little16(canvasWidth);
    little16(canvasHeight);
    out.insert(out.end(), {0xF6, 0, 0}); // a colour table of 128 entries, background 0, no aspect
    for (int i = 0; i < 128; ++i)
        for (const int component : gifColour(i))
            out.push_back(static_cast<std::uint8_t>(component));
    out.push_back(0x2C);
    little16(0);
    little16(0);
    little16(frameWidth);
    little16(frameHeight);
    out.push_back(0);
    constexpr std::uint8_t kCodeSize = 7, kClear = 128, kEnd = 129;
    out.push_back(kCodeSize);
    kit::Bytes codes;
    for (int y = 0, n = 0; y < frameHeight; ++y)
        for (int x = 0; x < frameWidth; ++x, ++n) {
            if (n % 120 == 0) codes.push_back(kClear);
            codes.push_back(static_cast<std::uint8_t>(index(x, y) & 0x7F));
        }
    codes.push_back(kEnd);
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, codes.size() - at);
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                   codes.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

// A 1 x 1 GIF of about `bytes` whose LZW data goes on far past its one pixel: after the pixel, each code
// extends the string of the one before until the table is full, and then the longest string comes again and
// again. A reader that walks each code's string whatever the frame holds works some 4,000 steps a code.
inline kit::Bytes writeLongLzwGif(std::size_t bytes) {
    kit::Bytes out = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0};
    out.insert(out.end(), {0, 0, 0, 255, 255, 255, 200, 0, 0, 0, 200, 0}); // four colours
    out.insert(out.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2});           // the frame, LZW code size 2
    kit::Bytes data;
    std::uint32_t bits = 0;
    int held = 0;
    int width = 3;
    const auto emit = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << held;
        held += width;
        while (held >= 8) {
            data.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            held -= 8;
        }
    };
    emit(4); // clear
    emit(0);
    for (int next = 6; data.size() < bytes;) {
        emit(next < 4096 ? next : 4095);
        if (next < 4096 && ++next == (1 << width) && width < 12) ++width;
    }
    emit(5); // end
    if (held > 0) data.push_back(static_cast<std::uint8_t>(bits));
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

inline void appendBig32(kit::Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void appendChunk(kit::Bytes& out, const char* type, const kit::Bytes& body) {
    appendBig32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    appendBig32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The chunks of a PNG: type and body.
inline std::vector<std::pair<std::string, kit::Bytes>> chunksOf(const kit::Bytes& png) {
    std::vector<std::pair<std::string, kit::Bytes>> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                                   (std::size_t{png[at + 2]} << 8) | png[at + 3];
        chunks.emplace_back(std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                        png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                            kit::Bytes(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                       png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length)));
        at += length + 12;
    }
    return chunks;
}

// The same picture whose data stream goes on past its rows: `zeros` bytes more of inflated data (compressed
// to about a thousandth), then a block no inflater accepts; the picture's own data must inflate to less
// than 1 MB. A reader that inflated past the declared rows would spend the time (and with a whole-picture
// decoder, the memory) and then fail on the damage.
inline kit::Bytes withDataPastItsRows(const kit::Bytes& png, std::size_t zeros) {
    kit::Bytes packed;
    for (const auto& [type, body] : chunksOf(png))
        if (type == "IDAT") packed.insert(packed.end(), body.begin(), body.end());
    kit::Bytes raw(1 << 20);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK) std::abort();
    raw.resize(rawSize);
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) std::abort();
    kit::Bytes stream;
    kit::Bytes out(1 << 16);
    auto pour = [&](const std::uint8_t* data, std::size_t size, int flush) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            stream.insert(stream.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    pour(raw.data(), raw.size(), Z_NO_FLUSH);
    const kit::Bytes nothing(1 << 20, 0);
    for (std::size_t poured = 0; poured < zeros; poured += nothing.size())
        pour(nothing.data(), nothing.size(), Z_NO_FLUSH);
    pour(nullptr, 0, Z_SYNC_FLUSH);
    deflateEnd(&z);
    // A last block of the reserved type.
    stream.insert(stream.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    kit::Bytes file(png.begin(), png.begin() + 8);
    bool dataWritten = false;
    for (const auto& [type, body] : chunksOf(png)) {
        if (type == "IDAT") {
            if (!dataWritten) appendChunk(file, "IDAT", stream);
            dataWritten = true;
            continue;
        }
        appendChunk(file, type.c_str(), body);
    }
    return file;
}

} // namespace picturefiles
