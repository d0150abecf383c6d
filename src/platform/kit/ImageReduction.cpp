#include "kit/ImageReduction.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kit::detail {

BoxReducer::BoxReducer(int width, int height, int keptWidth, int keptHeight)
    : m_width(width), m_height(height), m_keptWidth(keptWidth), m_keptHeight(keptHeight),
      m_column(static_cast<std::size_t>(width)), m_columnCount(static_cast<std::size_t>(keptWidth), 0),
      m_sums(static_cast<std::size_t>(keptWidth) * 4, 0),
      m_out(static_cast<std::size_t>(keptWidth) * static_cast<std::size_t>(keptHeight) * 4, 0) {
    // Each kept pixel averages the pixels that map onto it; with no enlarging every kept pixel gets some.
    for (int x = 0; x < width; ++x) {
        const int kept = static_cast<int>(static_cast<std::int64_t>(x) * keptWidth / width);
        m_column[static_cast<std::size_t>(x)] = kept;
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
    for (int x = 0; x < m_width; ++x) {
        std::uint64_t* sum = &m_sums[static_cast<std::size_t>(m_column[static_cast<std::size_t>(x)]) * 4];
        const std::uint8_t* pixel = rgba + static_cast<std::size_t>(x) * 4;
        sum[0] += pixel[0];
        sum[1] += pixel[1];
        sum[2] += pixel[2];
        sum[3] += pixel[3];
    }
    ++m_rowsInBand;
    ++m_row;
}

void BoxReducer::flushBand() {
    if (m_rowsInBand == 0) return;
    std::uint8_t* out = &m_out[static_cast<std::size_t>(m_band) * static_cast<std::size_t>(m_keptWidth) * 4];
    for (int kept = 0; kept < m_keptWidth; ++kept) {
        const std::uint64_t count =
            static_cast<std::uint64_t>(m_columnCount[static_cast<std::size_t>(kept)]) * static_cast<std::uint64_t>(m_rowsInBand);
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

namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool isType(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

int samplesPerPixel(int colourType) {
    switch (colourType) {
    case 0: return 1;  // grey
    case 2: return 3;  // RGB
    case 3: return 1;  // palette index
    case 4: return 2;  // grey and alpha
    case 6: return 4;  // RGBA
    default: return 0;
    }
}

int paeth(int left, int up, int upLeft) {
    const int p = left + up - upLeft;
    const int toLeft = std::abs(p - left);
    const int toUp = std::abs(p - up);
    const int toUpLeft = std::abs(p - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// Undoes a row's filter in place against the row above (zeros above the first). False for an unknown filter.
bool unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above, std::size_t length, std::size_t step) {
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = step; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
        return true;
    case 2:
        for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < length; ++i) {
            const int left = i >= step ? row[i - step] : 0;
            row[i] = static_cast<std::uint8_t>(row[i] + ((left + above[i]) >> 1));
        }
        return true;
    case 4:
        for (std::size_t i = 0; i < length; ++i) {
            const int left = i >= step ? row[i - step] : 0;
            const int upLeft = i >= step ? above[i - step] : 0;
            row[i] = static_cast<std::uint8_t>(row[i] + paeth(left, above[i], upLeft));
        }
        return true;
    default:
        return false;
    }
}

struct Inflater {
    z_stream stream{};
    bool ready = false;
    Inflater() { ready = inflateInit(&stream) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

} // namespace

PngRows readPngRows(const std::uint8_t* data, std::size_t size, int width, int height, BoxReducer& reducer) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, signature, 8) != 0) return PngRows::Damaged;
    int colourType = -1;
    // The palette as RGBA; entries tRNS leaves out are opaque, entries past the palette black.
    std::array<std::uint8_t, 256 * 4> palette{};
    for (std::size_t i = 3; i < palette.size(); i += 4) palette[i] = 255;
    std::size_t paletteSize = 0;
    bool hasKey = false;
    std::array<std::uint8_t, 3> key{};
    std::vector<std::pair<const std::uint8_t*, std::size_t>> compressed;
    bool ended = false;
    std::size_t at = 8;
    while (!ended) {
        if (size - at < 8) return PngRows::Damaged;
        const std::size_t length = bigEndian32(data + at);
        const std::uint8_t* type = data + at + 4;
        const std::uint8_t* body = data + at + 8;
        if (length > size - at - 8) return PngRows::Damaged;
        const bool first = at == 8;
        if (first != isType(type, "IHDR")) return PngRows::Damaged;
        if (isType(type, "IHDR")) {
            if (length != 13) return PngRows::Damaged;
            if (static_cast<std::int64_t>(bigEndian32(body)) != width ||
                static_cast<std::int64_t>(bigEndian32(body + 4)) != height || body[10] != 0 || body[11] != 0)
                return PngRows::Damaged;
            colourType = body[9];
            if (samplesPerPixel(colourType) == 0) return PngRows::Damaged;
            if (body[8] != 8 || body[12] != 0) return PngRows::NotHandled;
        } else if (isType(type, "CgBI")) {
            return PngRows::NotHandled;
        } else if (isType(type, "PLTE")) {
            if (length % 3 != 0 || length > 256 * 3) return PngRows::Damaged;
            paletteSize = length / 3;
            for (std::size_t i = 0; i < paletteSize; ++i) std::memcpy(&palette[i * 4], body + i * 3, 3);
        } else if (isType(type, "tRNS")) {
            if (colourType == 3) {
                if (paletteSize == 0 || length > paletteSize) return PngRows::Damaged;
                for (std::size_t i = 0; i < length; ++i) palette[i * 4 + 3] = body[i];
            } else if (colourType == 0 || colourType == 2) {
                const std::size_t samples = static_cast<std::size_t>(samplesPerPixel(colourType));
                if (length != samples * 2) return PngRows::Damaged;
                hasKey = true;
                // Eight-bit samples: the key's low byte.
                for (std::size_t i = 0; i < samples; ++i) key[i] = body[i * 2 + 1];
            } else {
                return PngRows::Damaged;  // the picture has its own alpha
            }
        } else if (isType(type, "IDAT")) {
            compressed.emplace_back(body, length);
        } else if (isType(type, "IEND")) {
            ended = true;
        } else if ((type[0] & 0x20) == 0) {
            return PngRows::Damaged;  // a critical chunk no reader knows
        }
        at += std::min(size - at, length + 12);
    }
    if (compressed.empty() || (colourType == 3 && paletteSize == 0)) return PngRows::Damaged;

    const std::size_t samples = static_cast<std::size_t>(samplesPerPixel(colourType));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * samples;
    std::vector<std::uint8_t> above(rowBytes, 0);
    std::vector<std::uint8_t> line(rowBytes + 1);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4);
    Inflater inflater;
    if (!inflater.ready) return PngRows::Damaged;
    z_stream& z = inflater.stream;
    std::size_t nextPart = 0;
    bool streamEnded = false;
    for (int y = 0; y < height; ++y) {
        z.next_out = line.data();
        z.avail_out = static_cast<uInt>(line.size());
        while (z.avail_out > 0) {
            if (streamEnded) return PngRows::Damaged;
            if (z.avail_in == 0) {
                if (nextPart == compressed.size()) return PngRows::Damaged;
                z.next_in = const_cast<Bytef*>(compressed[nextPart].first);
                z.avail_in = static_cast<uInt>(compressed[nextPart].second);
                ++nextPart;
                continue;
            }
            const int result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_STREAM_END) streamEnded = true;
            else if (result != Z_OK) return PngRows::Damaged;
        }
        std::uint8_t* row = line.data() + 1;
        if (!unfilter(line[0], row, above.data(), rowBytes, samples)) return PngRows::Damaged;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* in = row + static_cast<std::size_t>(x) * samples;
            std::uint8_t* out = rgba.data() + static_cast<std::size_t>(x) * 4;
            switch (colourType) {
            case 0:
                out[0] = out[1] = out[2] = in[0];
                out[3] = hasKey && in[0] == key[0] ? 0 : 255;
                break;
            case 2:
                std::memcpy(out, in, 3);
                out[3] = hasKey && in[0] == key[0] && in[1] == key[1] && in[2] == key[2] ? 0 : 255;
                break;
            case 3:
                std::memcpy(out, &palette[static_cast<std::size_t>(in[0]) * 4], 4);
                break;
            case 4:
                out[0] = out[1] = out[2] = in[0];
                out[3] = in[1];
                break;
            default:
                std::memcpy(out, in, 4);
                break;
            }
        }
        reducer.addRow(rgba.data());
        std::memcpy(above.data(), row, rowBytes);
    }
    return PngRows::Read;
}

} // namespace kit::detail
