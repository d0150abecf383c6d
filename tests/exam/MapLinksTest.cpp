/*
 * Tests for the map-link helpers: the fixed list of probed map apps, reading one coordinate from
 * text, deciding when a seat has a usable venue, printing coordinates with six decimals, and each
 * app's URL template before and after escaping. Each parameterized suite names its cases through
 * support::CaseName and prints a case through PrintTo, so a failure shows the input rather than
 * raw bytes. The URL tests build their venue directly, so template and escaping are checked apart
 * from coordinate parsing.
 */
#include "exam/MapLinks.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks index by index, so both the order in which apps are offered and each display name's
// pairing with its probe scheme are fixed here.
TEST(MapLinks, ProbesTheThreeApplicationsInOrder) {
    const auto& apps = supportedMapApps();
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].displayName, "百度地图");
    EXPECT_EQ(apps[0].probeUrl, "baidumap://");
    EXPECT_EQ(apps[1].displayName, "高德地图");
    EXPECT_EQ(apps[1].probeUrl, "iosamap://");
    EXPECT_EQ(apps[2].displayName, "谷歌地图");
    EXPECT_EQ(apps[2].probeUrl, "comgooglemaps://");
}

// One coordinate string and the number it must give; an empty value means coordinateValue has to
// reject the text.
struct CoordinateCase {
    const char* name;
    const char* text;
    std::optional<double> value;
    // The text is printed in quotes so that blank-only or blank-padded inputs can be seen in a
    // failure message.
    friend void PrintTo(const CoordinateCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }
};

class CoordinateText : public testing::TestWithParam<CoordinateCase> {};

TEST_P(CoordinateText, IsReadOnlyWhenItIsOneFiniteNumber) {
    const auto& c = GetParam();
    // The accepted cases show that one signed decimal number, with optional exponent and outer
    // blanks, is enough. The rejected ones show that empty or blank text, trailing units, a
    // decimal comma, nan and infinity spellings, overflow such as 1e999, two signs, hex and a lone
    // minus all give nothing.
    auto value = coordinateValue(c.text);
    // Presence is compared first, and the ASSERT stops the test before a missing value is
    // dereferenced.
    ASSERT_EQ(value.has_value(), c.value.has_value()) << "text \"" << c.text << "\"";
    if (value) {
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so parsing "23.129112" need not
        // match the literal bit for bit.
        EXPECT_DOUBLE_EQ(*value, *c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    MapLinks, CoordinateText,
    testing::Values(
        CoordinateCase{"Decimal", "23.129112", 23.129112},
        CoordinateCase{"Negative", "-33.8688", -33.8688},
        CoordinateCase{"SurroundingBlanks", " 113.3 ", 113.3},
        CoordinateCase{"PlusSign", "+7", 7.0},
        CoordinateCase{"Zero", "0", 0.0},
        CoordinateCase{"Exponent", "1e1", 10.0},
        CoordinateCase{"Empty", "", std::nullopt},
        CoordinateCase{"BlanksOnly", "   ", std::nullopt},
        CoordinateCase{"Letters", "abc", std::nullopt},
        CoordinateCase{"TrailingUnit", "23.1km", std::nullopt},
        CoordinateCase{"DecimalComma", "23,1", std::nullopt},
        CoordinateCase{"NotANumber", "nan", std::nullopt},
        CoordinateCase{"Infinity", "inf", std::nullopt},
        CoordinateCase{"NegativeInfinitySpelledOut", "-infinity", std::nullopt},
        CoordinateCase{"OutOfRange", "1e999", std::nullopt},
        CoordinateCase{"PlusThenMinus", "+-1", std::nullopt},
        CoordinateCase{"TwoPluses", "++1", std::nullopt},
        CoordinateCase{"Hexadecimal", "0x1A", std::nullopt},
        CoordinateCase{"MinusAlone", "-", std::nullopt}),
    support::CaseName{});

TEST(MapLinks, AVenueNeedsBothCoordinates) {
    SeatModel seat;
    // A default seat has no coordinate text, which gives no venue; one coordinate alone, or an
    // empty second one, also gives none.
    EXPECT_FALSE(venueCoordinate(seat));
    seat.kclat = "23.1";
    EXPECT_FALSE(venueCoordinate(seat));
    seat.kclng = "";
    EXPECT_FALSE(venueCoordinate(seat));
    seat.kclng = "113.3";
    auto venue = venueCoordinate(seat);
    ASSERT_TRUE(venue);
    EXPECT_DOUBLE_EQ(venue->latitude, 23.1);
    EXPECT_DOUBLE_EQ(venue->longitude, 113.3);
    // A longitude that parses does not rescue a latitude that does not.
    seat.kclat = "nan";
    EXPECT_FALSE(venueCoordinate(seat));
    // The placeholder of no position, however written; one coordinate at zero is a real place.
    const std::pair<const char*, const char*> noPosition[] = {{"0", "0"}, {"0.000000", "-0"}, {" 0 ", "0.0"}};
    // Each spelling reads as zero for both values, including "-0" and padded " 0 ", so the zero
    // check runs on the numbers rather than on the text.
    for (const auto& [lat, lng] : noPosition) {
        SCOPED_TRACE(std::string(lat) + "," + lng);
        seat.kclat = lat;
        seat.kclng = lng;
        EXPECT_FALSE(venueCoordinate(seat));
    }
    // Only both at zero means no position: a zero latitude with a real longitude still yields a
    // venue with that longitude.
    seat.kclat = "0";
    seat.kclng = "113.3";
    ASSERT_TRUE(venueCoordinate(seat));
    EXPECT_DOUBLE_EQ(venueCoordinate(seat)->longitude, 113.3);
}

TEST(MapLinks, CoordinatesAreWrittenWithSixDecimals) {
    EXPECT_EQ(sixDecimals(23.1), "23.100000");
    EXPECT_EQ(sixDecimals(113.264385), "113.264385");
    // A tiny negative value keeps its minus after rounding to six places, giving "-0.000000"
    // rather than "0.000000".
    EXPECT_EQ(sixDecimals(-0.0000004), "-0.000000");
    // The seventh digit 5 here is expected to round down to ...013, so the result is not half-up
    // rounding of the decimal text.
    EXPECT_EQ(sixDecimals(22.5330135), "22.533013");
    EXPECT_EQ(sixDecimals(0), "0.000000");
}

// address is the filled template before percent-escaping; url is the exact string handed to the
// system to open.
struct UrlCase {
    const char* name;
    const char* displayName;
    const char* address;  // before escaping
    const char* url;      // as opened
    friend void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.displayName; }
};

class MapAppUrls : public testing::TestWithParam<UrlCase> {};

TEST_P(MapAppUrls, FollowTheirTemplateExactly) {
    const auto& c = GetParam();
    // 23.1 and 113.3 print as 23.100000 and 113.300000; the last two arguments fill the
    // source-application and back-scheme slots.
    const VenueCoordinate venue{23.1, 113.3};
    EXPECT_EQ(mapAppAddress(c.displayName, venue, "Qirv自考", "Korvel"), c.address);
    // The expected URLs escape braces, the pipe and every non-ASCII character as percent-encoded
    // UTF-8, while ":", ",", "=" and "&" stay as they are.
    EXPECT_EQ(mapAppUrl(c.displayName, venue, "Qirv自考", "Korvel"), c.url);
}

INSTANTIATE_TEST_SUITE_P(
    MapLinks, MapAppUrls,
    testing::Values(
        UrlCase{"BaiduMap", "百度地图",
                "baidumap://map/direction?origin={{我的位置}}&destination=latlng:23.100000,113.300000|name=目的地"
                "&mode=driving&coord_type=gcj02",
                "baidumap://map/direction?origin=%7B%7B%E6%88%91%E7%9A%84%E4%BD%8D%E7%BD%AE%7D%7D"
                "&destination=latlng:23.100000,113.300000%7Cname=%E7%9B%AE%E7%9A%84%E5%9C%B0"
                "&mode=driving&coord_type=gcj02"},
        UrlCase{"Amap", "高德地图",
                "iosamap://navi?sourceApplication=Qirv自考&backScheme=Korvel&lat=23.100000&lon=113.300000&dev=0"
                "&style=2",
                "iosamap://navi?sourceApplication=Qirv%E8%87%AA%E8%80%83&backScheme=Korvel&lat=23.100000"
                "&lon=113.300000&dev=0&style=2"},
        UrlCase{"GoogleMaps", "谷歌地图",
                "comgooglemaps://?x-source=Qirv自考&x-success=Korvel&saddr=&daddr=23.100000,113.300000"
                "&directionsmode=driving",
                "comgooglemaps://?x-source=Qirv%E8%87%AA%E8%80%83&x-success=Korvel&saddr="
                "&daddr=23.100000,113.300000&directionsmode=driving"}),
    support::CaseName{});

TEST(MapLinks, NegativeCoordinatesKeepTheirMinusAndAnUnknownAppGivesNothing) {
    // Both coordinates negative, so the minus must survive in the six-decimal text.
    const VenueCoordinate venue{-33.8688, -151.2093};
    EXPECT_EQ(mapAppUrl("谷歌地图", venue, "Qirv自考", "Korvel"),
              "comgooglemaps://?x-source=Qirv%E8%87%AA%E8%80%83&x-success=Korvel&saddr="
              "&daddr=-33.868800,-151.209300&directionsmode=driving");
    // A display name outside the supported list, including the built-in maps entry, gives no URL,
    // and so does an empty name.
    EXPECT_FALSE(mapAppUrl("苹果自带地图", venue, "Qirv自考", "Korvel"));
    EXPECT_FALSE(mapAppUrl("", venue, "Qirv自考", "Korvel"));
}

} // namespace
