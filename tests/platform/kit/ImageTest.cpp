#include "KitFixture.h"
#include "BuildPaths.h"

#include "kit/Controls.h"
#include "kit/TableView.h"

#include <fstream>
#include <iterator>

namespace {

class Images : public kittest::KitTest {};

TEST_F(Images, NamedImagesLoadFromTheBundleAndCompareByName) {
    auto dot = kit::Image::named("dot");
    EXPECT_EQ(dot.name(), "dot");
    ASSERT_TRUE(dot.hasPixels());
    EXPECT_EQ(dot.width(), 2);
    EXPECT_EQ(dot.pixel(0, 0).red255(), 255);
    EXPECT_EQ(dot.pixel(1, 0).blue255(), 255);
    // A picture nobody has drawn yet still carries its name.
    auto missing = kit::Image::named("head_default");
    EXPECT_FALSE(missing.hasPixels());
    EXPECT_EQ(missing, kit::Image::named("head_default"));
    EXPECT_FALSE(missing == dot);
}

TEST_F(Images, PngRoundTripsAndGarbageDecodesToNothing) {
    auto image = kit::Image::filled(3, 2, kit::Color::rgb(36, 166, 253));
    auto back = kit::Image::decode(image.png());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, image);
    EXPECT_FALSE(kit::Image::decode({1, 2, 3, 4}));
    EXPECT_FALSE(kit::Image::decode({}));
}

// An empty data chunk carries nothing: the picture reads the same with one before, or after, its data (the
// decoder copied an empty first one to no address, which the sanitizer builds stop on).
TEST_F(Images, EmptyPngDataChunksChangeNothing) {
    auto image = kit::Image::filled(3, 2, kit::Color::rgb(36, 166, 253));
    const kit::Bytes png = image.png();
    const std::string text(png.begin(), png.end());
    const std::size_t firstData = text.find("IDAT") - 4;
    const std::size_t end = text.find("IEND") - 4;
    // Length 0, "IDAT", its CRC.
    const kit::Bytes empty = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    for (std::size_t at : {firstData, end}) {
        SCOPED_TRACE(at == firstData ? "before the first IDAT" : "before IEND");
        kit::Bytes withEmpty(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
        withEmpty.insert(withEmpty.end(), empty.begin(), empty.end());
        withEmpty.insert(withEmpty.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
        auto back = kit::Image::decode(withEmpty);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, image);
    }
    // A file that ends with an empty data chunk and no CRC (before any data) is no picture.
    kit::Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(firstData));
    cut.insert(cut.end(), empty.begin(), empty.begin() + 8);
    EXPECT_FALSE(kit::Image::decode(cut));
}

TEST_F(Images, JpegQualityTradesSizeForFidelity) {
    // A picture with detail, so that quality matters.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            rgba.push_back(static_cast<std::uint8_t>((x * 37 + y * 11) % 256));
            rgba.push_back(static_cast<std::uint8_t>((x * y) % 256));
            rgba.push_back(static_cast<std::uint8_t>((x ^ y) * 4 % 256));
            rgba.push_back(255);
        }
    kit::Image picture(64, 64, rgba);
    auto low = picture.jpeg(0.1);
    auto half = picture.jpeg(0.5);
    auto high = picture.jpeg(1.0);
    EXPECT_LT(low.size(), half.size());
    EXPECT_LT(half.size(), high.size());
    auto decoded = kit::Image::decode(half);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 64);
    EXPECT_EQ(decoded->height(), 64);
    EXPECT_EQ(half[0], 0xFF);
    EXPECT_EQ(half[1], 0xD8);
}

TEST_F(Images, StretchingIgnoresTheAspectAndKeepsColours) {
    auto wide = kit::Image::filled(300, 150, kit::Color::rgb(200, 10, 10));
    auto square = wide.stretchedTo(100, 100);
    EXPECT_EQ(square.width(), 100);
    EXPECT_EQ(square.height(), 100);
    EXPECT_EQ(square.pixel(50, 50).red255(), 200);
    EXPECT_EQ(square.pixel(99, 99).green255(), 10);
    EXPECT_EQ(wide.stretchedTo(0, 10).width(), 0);
}

TEST_F(Images, ColoursStateTheirComponents) {
    struct ColourCase {
        const char* name;
        kit::Color color;
        int r, g, b;
    };
    for (auto c : {ColourCase{"rgb(238, 238, 238)", kit::Color::rgb(238, 238, 238), 238, 238, 238},
                   ColourCase{"grayColor", kit::Color::grayColor(), 128, 128, 128},
                   ColourCase{"darkGrayColor", kit::Color::darkGrayColor(), 85, 85, 85},
                   ColourCase{"blueColor", kit::Color::blueColor(), 0, 0, 255}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color.red255(), c.r);
        EXPECT_EQ(c.color.green255(), c.g);
        EXPECT_EQ(c.color.blue255(), c.b);
    }
    EXPECT_EQ(kit::Color::clearColor().alpha, 0);
    EXPECT_EQ(kit::Color::rgb(1, 2, 3), kit::Color::rgb(1, 2, 3));
}

} // namespace

namespace {

kit::Bytes fileBytes(const std::string& name) {
    std::ifstream in(std::string(QIRV_TEST_DATA) + "/kit/" + name, std::ios::binary);
    return kit::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small file can claim a huge picture: its size decides before any pixel is decoded. Over 4096 wide or
// tall is no picture at all, in either format.
TEST_F(Images, PicturesLargerThanTheLimitAreNoPicture) {
    const int side = kit::Image::kMaxDecodedSide;
    EXPECT_EQ(side, 4096);
    const auto blue = kit::Color::rgb(36, 166, 253);
    struct Case {
        const char* name;
        kit::Bytes bytes;
        bool decoded;
    };
    const Case cases[] = {
        {"PNG as wide as the limit", kit::Image::filled(side, 1, blue).png(), true},
        {"PNG as tall as the limit", kit::Image::filled(1, side, blue).png(), true},
        {"PNG one wider", kit::Image::filled(side + 1, 1, blue).png(), false},
        {"PNG one taller", kit::Image::filled(1, side + 1, blue).png(), false},
        {"JPEG one wider", kit::Image::filled(side + 1, 8, blue).jpeg(0.5), false},
        {"JPEG as wide as the limit", kit::Image::filled(side, 8, blue).jpeg(0.5), true},
        // 17 KB of PNG that unpacks to 12000 x 12000 pixels (576 MB as RGBA).
        {"12000 x 12000 PNG bomb", fileBytes("huge-12000x12000.png"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        auto image = kit::Image::decode(c.bytes);
        EXPECT_EQ(image.has_value(), c.decoded);
    }
}

// Every picture or icon in a table row reads the same way on the console, wherever the cell keeps its image
// view; outside a row only a picture marked as content is described.
TEST_F(Images, PicturesInRowsAreDescribedOneWay) {
    struct Case {
        const char* name;
        std::optional<kit::Image> image;
        bool inCell;
        bool standardImageView; // the cell's own image view, else one nested in its content
        bool marked;
        std::string shown; // the description, "" for none
    };
    const Case cases[] = {
        {"named icon, standard view", kit::Image::named("nav_mess_zixun"), true, true, false,
         "[picture nav_mess_zixun]"},
        {"placeholder, nested", kit::Image::named("aio_image_fail"), true, false, false, "[picture aio_image_fail]"},
        {"downloaded photo, nested", kit::Image::filled(4, 3, kit::Color::redColor()), true, false, false,
         "[picture 4x3]"},
        {"marked in a cell", kit::Image::filled(4, 3, kit::Color::redColor()), true, false, true, "[picture 4x3]"},
        {"no image in a cell", std::nullopt, true, false, false, ""},
        {"decoration outside a row", kit::Image::named("share_icon"), false, false, false, ""},
        {"content outside a row", kit::Image::filled(120, 80, kit::Color::blueColor()), false, false, true,
         "[picture 120x80]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = std::make_shared<kit::TableViewCell>(kit::CellStyle::Default, "Cell");
        auto holder = std::make_shared<kit::View>(kit::Rect{0, 0, 100, 44});
        kit::ImageView* picture = nullptr;
        if (c.standardImageView) {
            picture = &cell->imageView();
        } else {
            auto nested = std::make_shared<kit::ImageView>(kit::Rect{0, 0, 40, 40});
            auto box = std::make_shared<kit::View>(kit::Rect{0, 0, 60, 44});
            box->addSubview(nested);
            (c.inCell ? cell->contentView() : *holder).addSubview(box);
            picture = nested.get();
        }
        picture->image = c.image;
        picture->describesPicture = c.marked;
        auto label = std::make_shared<kit::Label>(kit::Rect{60, 0, 40, 44});
        label->text = "标题";
        (c.inCell ? cell->contentView() : *holder).addSubview(label);
        const std::string expected = (c.shown.empty() ? "" : c.shown + " | ") + std::string("标题");
        if (c.inCell) {
            EXPECT_EQ(cell->rowText(), expected);
        } else {
            EXPECT_EQ(kit::renderView(*holder).find("[picture") != std::string::npos, !c.shown.empty());
            if (!c.shown.empty()) {
                EXPECT_NE(kit::renderView(*holder).find(c.shown), std::string::npos) << kit::renderView(*holder);
            }
        }
    }
}

} // namespace
