#pragma once

#include "kit/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// RGBA with components from 0 to 1, as the phone keeps them.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    static Color rgb(int r, int g, int b, double alpha = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, alpha}; }
    static Color withWhite(double white, double alpha = 1.0) { return {white, white, white, alpha}; }
    static Color clearColor() { return {0, 0, 0, 0}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color blackColor() { return {0, 0, 0, 1}; }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color blueColor() { return {0, 0, 1, 1}; }
    static Color grayColor() { return withWhite(0.5); }
    static Color darkGrayColor() { return withWhite(1.0 / 3.0); }
    static Color lightGrayColor() { return withWhite(2.0 / 3.0); }

    // Components as 0-255 integers (rounded), which is how tests state colours.
    int red255() const;
    int green255() const;
    int blue255() const;
    bool operator==(const Color&) const = default;
};

struct Font {
    double size = 17;
    bool bold = false;
    static Font system(double size) { return {size, false}; }
    static Font boldSystem(double size) { return {size, true}; }
    bool operator==(const Font&) const = default;
};

using Bytes = std::vector<std::uint8_t>;

// The bytes of a text (a reply's body, a file read whole), to be decoded where they are rather than copied.
inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What may end a decode before its last row: the processor time it takes, and its request called off. Both are
// looked at between the passes and rows of the picture, whatever its format, so a picture stops soon after
// either.
struct DecodeBounds {
    // The processor time of the decoding thread the picture may take, in seconds; 0 for no bound.
    double processorSeconds = 0;
    // Whether the picture is no longer wanted (its screen left, its request called off); never when empty.
    std::function<bool()> calledOff;
    // Seconds of the decoding thread's processor time: its own clock when empty (tests feed one of their own).
    std::function<double()> processorClock;
};

// A bitmap (RGBA, 8 bits a channel) or a named image from the resources. Named images compare by name, so a
// test can ask which picture a view shows; decoded and drawn images compare by their pixels.
//
// A picture decoded for a view of a known size keeps fewer pixels than it has: its width and height stay the
// picture's own (what a screen describes and lays out), while its bitmap (pixelWidth x pixelHeight) is only
// as large as the view shows it.
class Image {
public:
    Image() = default;
    Image(int width, int height, std::vector<std::uint8_t> rgba);

    // Looks for <name>.png, .jpg or .jpeg under the bundle's resources. A name with no file still gives an
    // image carrying the name (and no pixels), so screens work before their pictures are drawn.
    static Image named(const std::string& name);
    // The widest and tallest picture decoded; anything larger is treated as no picture.
    static constexpr int kMaxDecodedSide = 4096;
    // PNG, JPEG, GIF or BMP; nothing for anything else, and nothing for a picture wider or taller than
    // kMaxDecodedSide (its size is read before any pixel is).
    static std::optional<Image> decode(const Bytes& data);
    // The same picture kept for a view of that size (points, one pixel each): no more pixels than the view
    // shows (keptSize). A PNG or JPEG is read row by row into the smaller bitmap (a JPEG at 1/2, 1/4 or 1/8 of
    // its size when that still covers the view) and is never whole in memory, and nothing past its declared
    // rows is read; a GIF's first frame is drawn on its canvas a row at a time; a BMP is decoded whole and
    // reduced at once. What a read may hold besides the kept bitmap is bounded (a JPEG's coefficients kept across its
    // scans, an interlaced PNG's sums, a GIF's frame, the bitmap a BMP is decoded into), and so are the work of
    // a JPEG's scans and the processor time of every read (kPictureProcessorSeconds); a file that ends before the
    // pixels it declares is no picture. An empty size keeps the whole picture.
    static std::optional<Image> decode(const Bytes& data, Size shownIn);
    // The same, read where the bytes are (a reply's body, a file's text) without a copy of them.
    static std::optional<Image> decode(std::span<const std::uint8_t> data, Size shownIn);
    // A picture from a server may take this much of the decoding thread's processor time (a large progressive
    // picture takes a tenth of it on this machine); past it, it is no picture.
    static constexpr double kPictureProcessorSeconds = 1.0;
    // The same within bounds of the caller's (the budget above unless they say otherwise).
    static std::optional<Image> decode(std::span<const std::uint8_t> data, Size shownIn, const DecodeBounds& bounds);
    // A photo the person picked from their library may be larger than a picture from a server: up to
    // kMaxPhotoSide a side. What reading it may hold is bounded all the same, so a photo within that size can
    // still be refused for its working memory or for its work.
    static constexpr int kMaxPhotoSide = 8192;
    // The photo kept for a view of that size; when it is refused, nothing, and whyNot says why: "is W x H
    // pixels, over the limit of 8192 pixels a side", "is W x H pixels and too large to decode: reading it
    // would hold N MB, over the limit of 152 MB", "is W x H pixels and too costly to decode: ..." (its scans, or
    // the processor time it took), "is not a picture ..." or "was called off".
    static std::optional<Image> decodePhoto(std::span<const std::uint8_t> data, Size shownIn, std::string& whyNot);
    // A photo may take twice a server picture's processor time.
    static constexpr double kPhotoProcessorSeconds = 2.0;
    static std::optional<Image> decodePhoto(std::span<const std::uint8_t> data, Size shownIn, std::string& whyNot,
                                            const DecodeBounds& bounds);
    // The bitmap a width x height picture keeps in a view of that size: scaled down, aspect kept, to the
    // smallest size that still covers the view in both directions (so any content mode draws it at full
    // sharpness); never enlarged, and the whole picture when the size is empty.
    struct PixelSize {
        int width = 0;
        int height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    static PixelSize keptSize(int width, int height, Size shownIn);
    // A solid colour, for tests and placeholders.
    static Image filled(int width, int height, const Color& color);

    const std::string& name() const { return m_name; }
    // The picture's own size.
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The bitmap kept: the picture's size unless it was decoded for a smaller view.
    int pixelWidth() const { return m_pixelWidth; }
    int pixelHeight() const { return m_pixelHeight; }
    // Whether the bitmap is enough for a view of that size (keptSize of the picture, or more).
    bool covers(Size shownIn) const;
    bool hasPixels() const { return m_pixels && !m_pixels->empty(); }
    // pixelWidth x pixelHeight pixels.
    const std::vector<std::uint8_t>& rgba() const;
    // What the bitmap takes in memory.
    std::size_t byteCount() const { return m_pixels ? m_pixels->size() : 0; }

    // Encode the bitmap kept (so a picture decoded for a small view encodes small). quality from 0
    // (smallest) to 1 (best).
    Bytes jpeg(double quality) const;
    Bytes png() const;
    // The whole picture drawn into width x height (aspect not kept), bilinear.
    Image stretchedTo(int width, int height) const;
    // The colour at a point of the picture (clear outside it), read from the bitmap kept.
    Color pixel(int x, int y) const;

    bool operator==(const Image& other) const;

private:
    Image(int width, int height, int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba);

    std::string m_name;
    int m_width = 0;
    int m_height = 0;
    int m_pixelWidth = 0;
    int m_pixelHeight = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> m_pixels;
};

} // namespace kit
