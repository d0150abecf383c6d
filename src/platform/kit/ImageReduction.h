#pragma once

#include "kit/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Pictures kept smaller than they are: the box filters that reduce a picture's pixels into the kept bitmap, and
// the PNG and JPEG readers that hand them a row at a time, so a large picture shown small never stands whole
// in memory.
namespace kit::detail {

class BoxReducer {
public:
    // A width x height picture into keptWidth x keptHeight (each no larger, at least 1).
    BoxReducer(int width, int height, int keptWidth, int keptHeight);
    // The next row from the top: width RGBA pixels.
    void addRow(const std::uint8_t* rgba);
    // The kept bitmap, once every row has been added.
    std::vector<std::uint8_t> finish();

private:
    void flushBand();

    int m_height;
    int m_keptWidth;
    int m_keptHeight;
    int m_row = 0;
    int m_band = 0;
    int m_rowsInBand = 0;
    std::vector<int> m_columnCount; // how many columns each kept column averages
    std::vector<std::uint64_t> m_sums;
    std::vector<std::uint8_t> m_out;
};

// Keeps the sums of a picture whose pixels come in any order (the passes of an interlaced PNG): 32 bytes a
// kept pixel besides the bitmap, or, when nothing is reduced, the bitmap itself.
class GridReducer {
public:
    GridReducer(int width, int height, int keptWidth, int keptHeight);
    // What a reducer of that size takes in memory.
    static std::size_t bytesFor(int width, int height, int keptWidth, int keptHeight);
    void add(int x, int y, const std::uint8_t* rgba);
    std::vector<std::uint8_t> finish();

private:
    int m_keptWidth;
    bool m_direct;
    std::vector<int> m_column;      // the kept column of each column
    std::vector<int> m_columnCount; // how many columns each kept column averages
    std::vector<int> m_row;         // the kept row of each row
    std::vector<int> m_rowCount;    // how many rows each kept row averages
    std::vector<std::uint64_t> m_sums;
    std::vector<std::uint8_t> m_out;
};

// How large a picture a reader takes, and how much it may hold while it reads one.
struct PictureLimits {
    int maxSide = 0;
    // The memory a reader may hold besides the kept bitmap: the coefficients of a JPEG of several scans, the
    // sums of an interlaced PNG's passes, the canvases a GIF or BMP is decoded whole into.
    std::size_t workingBytes = 0;
    // The processor time the read may take and whether it was called off, looked at between the passes and
    // rows of the picture; none when absent.
    const DecodeBounds* bounds = nullptr;
};

// Watches one read against its bounds: the processor time of the reading thread since the read began, and
// whether it was called off. Cheap enough to ask at every row.
class DecodeWatch {
public:
    explicit DecodeWatch(const DecodeBounds* bounds);
    // Whether the read stops here; why() says why.
    bool stop();
    enum class Why { None, CalledOff, TooCostly };
    Why why() const { return m_why; }

private:
    double now() const;

    const DecodeBounds* m_bounds;
    double m_start = 0;
    Why m_why = Why::None;
};

// What reading a picture gave: its kept bitmap (pixelWidth x pixelHeight RGBA, the picture's keptSize for the
// view), or why there is none.
struct PictureRead {
    enum class Outcome {
        Read,
        NotAPicture, // not this format, damaged or cut short
        TooLarge,    // wider or taller than the limit (width and height say how large)
        OverBudget,  // within the limit, but reading it would hold more than the working memory allowed
        TooCostly,   // its reading took more processor time than allowed, or a JPEG whose scans add up to more
                     // work than its size can need (kMostJpegPasses)
        CalledOff,   // its request was called off before it was read
    };
    // With TooCostly: the processor budget was spent (rather than the JPEG's scans passing kMostJpegPasses).
    bool outOfTime = false;
    Outcome outcome = Outcome::NotAPicture;
    int width = 0;
    int height = 0;
    // What reading it would have held, when that was over the working memory.
    std::size_t workingBytes = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::vector<std::uint8_t> rgba;
};

bool looksLikePng(const std::uint8_t* data, std::size_t size);
bool looksLikeJpeg(const std::uint8_t* data, std::size_t size);
bool looksLikeGif(const std::uint8_t* data, std::size_t size);
bool looksLikeBmp(const std::uint8_t* data, std::size_t size);

// The work a JPEG's scans may add up to, in passes over the whole picture (each pass: every block of every
// component, all 64 coefficients). An encoder's progression takes a few; the deepest refinement of every
// coefficient about a dozen.
constexpr int kMostJpegPasses = 16;

// A GIF's or BMP's header, read before its reader is let near the file.
struct WholePictureHeader {
    int width = 0;
    int height = 0;
    // What the reader holds besides the kept bitmap: a BMP's RGBA bitmap (stb decodes it whole); a GIF's first
    // frame, a byte a pixel, and one row of the canvas.
    std::size_t workingBytes = 0;
    // The file holds what the header declares: every row of a BMP's pixels, a GIF's first image to the end
    // of its data (a frame that does not fit its canvas is no picture). Past the end stb reads zeros, so a
    // file cut short would come out black.
    bool complete = false;
    // A GIF's first frame: where it stands on the canvas and its size.
    int frameLeft = 0;
    int frameTop = 0;
    int frameWidth = 0;
    int frameHeight = 0;
};
// Nothing when the header itself is not there or not one stb reads.
std::optional<WholePictureHeader> readGifHeader(const std::uint8_t* data, std::size_t size);
std::optional<WholePictureHeader> readBmpHeader(const std::uint8_t* data, std::size_t size);
// What a stopped read comes to: called off, or out of processor time.
void stoppedBy(const DecodeWatch& watch, PictureRead& out);
// The start a GIF's and a BMP's reader share, before their decoder is let near the file: the header's sides
// against the limit, the file holding what it declares, the working memory against the budget, then the bounds.
// False when the picture is not to be read, out saying why (its width and height set once the header is read).
bool admitWholePicture(const std::optional<WholePictureHeader>& header, const PictureLimits& limits,
                       DecodeWatch& watch, PictureRead& out);

// libpng's reader, fed the file a slice at a time: rows go to the reducer as they are inflated, and once the
// declared rows are in, nothing more of the file is read (a data stream that inflates past them costs at most
// one more row). Every colour type and depth comes out as 8-bit RGBA.
PictureRead readPng(const std::uint8_t* data, std::size_t size, Size shownIn, const PictureLimits& limits);
// giflib's reader for a GIF's first frame, drawn on its canvas and handed to the reducer a row at a time. Its
// work is linear in the frame's pixels and in the file (the data past the frame's last pixel is skipped, not
// decoded); the bounds are looked at at every row of the frame and of the canvas.
PictureRead readGif(const std::uint8_t* data, std::size_t size, Size shownIn, const PictureLimits& limits);
// stb's reader for BMP, the whole picture at once (its work linear in its pixels), reduced after; the header
// is read first, and a file cut short or whose decoding would hold more than the working memory is refused
// before stb allocates anything. Defined beside stb, in Graphics.cpp.
PictureRead readWhole(const std::uint8_t* data, std::size_t size, Size shownIn, const PictureLimits& limits);
// libjpeg-turbo's reader, at 1/2, 1/4 or 1/8 of the picture's size when the view keeps that little, row by row.
// A file of several scans keeps every coefficient of the picture until its last scan: that memory is checked
// against the working memory before any scan is decoded, and the scans' work against kMostJpegPasses as
// each scan begins; the bounds are looked at at each row of blocks libjpeg reads or puts out.
PictureRead readJpeg(const std::uint8_t* data, std::size_t size, Size shownIn, const PictureLimits& limits);

} // namespace kit::detail
