#include "core/UIColorHex.h"

#include <gtest/gtest.h>

namespace {

struct HexCase {
    const char* text;
    int red, green, blue;  // -1: the clear colour
};

TEST(UIColorHexTest, TextsGiveTheirColourOrTheClearColour) {
    const HexCase cases[] = {
        {"0xeeeeee", 238, 238, 238},
        {" \n0xeeeeee\t ", 238, 238, 238},
        {"0xfafafa", 250, 250, 250},
        {"#FAFAFA", 250, 250, 250},
        {" 999999 ", 153, 153, 153},
        {"ABCDEF", 171, 205, 239},
        {"0x666666", 102, 102, 102},
        {"0X#123456", 0x12, 0x34, 0x56},  // both prefixes, in that order
        {"#0X123456", -1, 0, 0},           // eight characters remain
        {"#abc", -1, 0, 0},                // fewer than six characters
        {"1234567", -1, 0, 0},             // seven digits, no prefix
        {"0x12345", -1, 0, 0},             // five digits after the prefix
        {"", -1, 0, 0},
        {"5G5G5G", 5, 5, 5},               // reading a pair stops at the first non-digit
        {"ZZ0000", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const kit::Color colour = UIColor::colorWithHexString(c.text);
        if (c.red < 0) {
            EXPECT_EQ(colour, kit::Color::clearColor());
            continue;
        }
        EXPECT_EQ(colour.red255(), c.red);
        EXPECT_EQ(colour.green255(), c.green);
        EXPECT_EQ(colour.blue255(), c.blue);
        EXPECT_EQ(colour.alpha, 1.0);
    }
}

TEST(UIColorHexTest, AlphaIsKeptAndComponentsAreSinglePrecisionFractions) {
    const kit::Color colour = UIColor::colorWithHexString("0x999999", 0.5);
    EXPECT_EQ(colour.alpha, 0.5);
    EXPECT_EQ(colour.red, static_cast<double>(153.0f / 255.0f));
    EXPECT_EQ(UIColor::colorWithHexString("bad", 0.5), kit::Color::clearColor());
}

} // namespace
