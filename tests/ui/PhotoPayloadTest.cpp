#include "ui/PhotoPayload.h"

#include "foundation/Digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A picture whose left half is red and right half blue, so a stretch and a crop come out differently.
kit::Image halves(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            bool left = x < width / 2;
            p[0] = left ? 255 : 0;
            p[1] = 0;
            p[2] = left ? 0 : 255;
            p[3] = 255;
        }
    }
    return kit::Image(width, height, std::move(rgba));
}

std::vector<std::string> splitOnCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(text.substr(start, at - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

TEST(PhotoPayloadTest, AnyPictureBecomesAStretchedHundredSquareJpegInCrLfBase64Lines) {
    struct Case {
        int width;
        int height;
    };
    for (const Case& c : {Case{640, 480}, Case{90, 300}, Case{100, 100}, Case{3, 2}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ui::PhotoPayload payload = ui::photoPayload(halves(c.width, c.height));

        // Every line but the last has exactly 64 characters; breaks are CR LF, never a lone LF or CR.
        std::vector<std::string> lines = splitOnCrLf(payload.base64);
        ASSERT_GT(lines.size(), 1u);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE("line " + std::to_string(i));
            EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string::npos);
            if (i + 1 < lines.size()) EXPECT_EQ(lines[i].size(), 64u);
            else EXPECT_TRUE(!lines[i].empty() && lines[i].size() <= 64u);
        }

        // The Base64 text carries the JPEG bytes the screen keeps.
        auto decoded = foundation::base64Decode(payload.base64);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, std::string(payload.jpeg.begin(), payload.jpeg.end()));
        ASSERT_GE(payload.jpeg.size(), 2u);
        EXPECT_EQ(payload.jpeg[0], 0xFF);
        EXPECT_EQ(payload.jpeg[1], 0xD8);

        // Stretched, not cropped: both halves survive at full height.
        auto image = kit::Image::decode(payload.jpeg);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 100);
        EXPECT_EQ(image->height(), 100);
        for (int y : {5, 50, 94}) {
            EXPECT_GT(image->pixel(10, y).red255(), 200);
            EXPECT_LT(image->pixel(10, y).blue255(), 60);
            EXPECT_GT(image->pixel(89, y).blue255(), 200);
            EXPECT_LT(image->pixel(89, y).red255(), 60);
        }
    }
}

TEST(PhotoPayloadTest, JpegIsEncodedAtHalfQuality) {
    // A detailed picture shows the quality in the size: half quality is clearly smaller than best quality.
    std::vector<std::uint8_t> rgba(100 * 100 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>((i * 7919u) % 251u);
    kit::Image noisy(100, 100, rgba);
    ui::PhotoPayload payload = ui::photoPayload(noisy);
    EXPECT_LT(payload.jpeg.size(), noisy.jpeg(0.9).size());
    EXPECT_GT(payload.jpeg.size(), noisy.jpeg(0.1).size());
}

}  // namespace
