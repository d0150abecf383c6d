#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Pictures kept smaller than they are: the box filter that reduces rows given top to bottom, and a PNG reader
// that hands it one row at a time, so a large picture shown small never stands whole in memory.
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

    int m_width;
    int m_height;
    int m_keptWidth;
    int m_keptHeight;
    int m_row = 0;
    int m_band = 0;
    int m_rowsInBand = 0;
    std::vector<int> m_column;       // the kept column of each column
    std::vector<int> m_columnCount;  // how many columns each kept column averages
    std::vector<std::uint64_t> m_sums;
    std::vector<std::uint8_t> m_out;
};

enum class PngRows {
    Read,        // every row went to the reducer
    NotHandled,  // a PNG this reader leaves to the whole-picture decoder (interlaced, not 8 bits a sample)
    Damaged,     // not a readable PNG of that size: no picture
};

// Reads a PNG of width x height (its header must say so) row by row, as RGBA, into reducer.
PngRows readPngRows(const std::uint8_t* data, std::size_t size, int width, int height, BoxReducer& reducer);

} // namespace kit::detail
