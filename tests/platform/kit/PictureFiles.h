/*
 * Builds PNG and JPEG files in memory for tests. writePng takes a PngSpec, whose setters return
 * the spec so they chain, and a Sample callback; it asks for every sample of each row in order and
 * packs them into one row buffer that libpng compresses. writeJpeg does the same through libjpeg
 * with a per-pixel callback. Each writer collects its output into a kit::Bytes and returns it, and
 * each reuses a single row buffer for the whole picture, so memory grows with the width, not the
 * height.
 */
#pragma once

// Picture files made in the test by libpng's and libjpeg's writers, a row at a time, so that a large picture
// never stands whole in the test's memory either. A writer's failure is a fault of the test: libpng and
// libjpeg end the program then.
#include "kit/Graphics.h"

#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace picturefiles {

// A PNG header description. Width, height, bit depth and colour type are set at construction, and
// the setters chain, as in PngSpec(4, 4, PNG_COLOR_TYPE_PALETTE).withPalette(colours).interlace().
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
    // zlib compression level passed to png_set_compression_level; it is 6 unless compression()
    // changes it.
    int level = 6;
};

// sample(x, y, s) is sample s of the pixel at (x, y), up to 2^depth - 1.
using Sample = std::function<unsigned(int x, int y, int s)>;

// Samples per pixel for a PNG colour type. A palette pixel is a single index sample, and any type
// not listed, RGB with alpha among them, counts as 4.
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

inline kit::Bytes writePng(const PngSpec& spec, const Sample& sample) {
    kit::Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng's output goes through this callback, which finds out again through the io pointer and
    // appends to it; no flush function is given.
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
    // With Adam7, png_set_interlace_handling returns the pass count (7). libpng then expects every
    // full row once per pass and takes from each row the pixels that pass needs, so sample is
    // called once per pass for each pixel.
    const int passes = spec.interlaced ? png_set_interlace_handling(png) : 1;
    const int samples = samplesOf(spec.colourType);
    // Row size in bits, then in bytes rounded up. 5 grey pixels at depth 1 take 5 bits and so 1
    // byte; 3 RGB pixels at depth 8 take 72 bits, or 9 bytes.
    const std::size_t bits = static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(samples * spec.depth);
    std::vector<png_byte> row((bits + 7) / 8);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < spec.height; ++y) {
            // Depths below 8 OR their samples into shared bytes, so the row must be cleared first
            // or bits from the previous row would remain.
            std::fill(row.begin(), row.end(), 0);
            std::size_t at = 0; // in bits
            for (int x = 0; x < spec.width; ++x)
                for (int s = 0; s < samples; ++s, at += static_cast<std::size_t>(spec.depth)) {
                    const unsigned value = sample(x, y, s);
                    // At depth 16 each sample fills two whole bytes, high byte first as PNG stores
                    // them. at is then a multiple of 16, so at / 8 is byte-aligned.
                    if (spec.depth == 16) {
                        row[at / 8] = static_cast<png_byte>(value >> 8);
                        row[at / 8 + 1] = static_cast<png_byte>(value);
                    } else {
                        // Lower depths pack from the most significant bit. At depth 2 the sample
                        // at bit offset 6 shifts by 8 - 2 - 6 = 0 into the lowest two bits, and
                        // the one at offset 0 shifts by 6. value must stay below 2^depth, since
                        // nothing masks it here.
                        row[at / 8] |= static_cast<png_byte>(value << (8 - spec.depth - at % 8));
                    }
                }
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// components: 1 (grey) or 3 (colour, stored at half resolution); pixel(x, y, out) writes the components.
inline kit::Bytes writeJpeg(int width, int height, int components, bool progressive, int quality,
                            const std::function<void(int x, int y, std::uint8_t* out)>& pixel) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer, jpeg_mem_dest lets libjpeg allocate and grow the buffer itself; buffer
    // and size describe the finished data only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    // The colour space must be set before jpeg_set_defaults, which chooses its defaults from it.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE forces baseline quantisation tables, whose values are limited to 8 bits.
    jpeg_set_quality(&info, quality, TRUE);
    // The progressive scan script replaces the default one, so it must come after
    // jpeg_set_defaults.
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
    // Each jpeg_write_scanlines call below advances next_scanline by one row; that ends the loop
    // and also supplies the y passed to pixel.
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x)
            pixel(x, static_cast<int>(info.next_scanline),
                  &row[static_cast<std::size_t>(x) * static_cast<std::size_t>(components)]);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The data is copied out before the buffer libjpeg allocated for the caller is released with
    // std::free.
    kit::Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

} // namespace picturefiles
