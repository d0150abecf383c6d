/*
 * Turns a seat record's coordinate texts into directions links for three map applications.
 * venueCoordinate reads both texts through coordinateValue and rejects the pair 0,0. mapAppAddress
 * writes each coordinate with sixDecimals into the address form of the chosen application, and
 * mapAppUrl escapes that whole address. An unknown display name yields no address at either step.
 */
#include "exam/MapLinks.h"

#include "foundation/PercentEscape.h"

#include <charconv>
#include <cmath>

const std::vector<MapApp>& supportedMapApps() {
    // Built once on the first call and then shared by reference.
    static const std::vector<MapApp> apps{
        {"百度地图", "baidumap://"},
        {"高德地图", "iosamap://"},
        {"谷歌地图", "comgooglemaps://"},
    };
    return apps;
}

std::optional<double> coordinateValue(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    auto first = text.find_first_not_of(space);
    // Empty or all-blank text is no number.
    if (first == std::string_view::npos) return std::nullopt;
    // Trims both ends: " -7 " becomes "-7". find_last_not_of cannot miss here, because a non-space
    // was already found.
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    // from_chars takes no plus sign; once it is gone, a second sign ("+-1") is no number.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must be consumed: "23.1km" stops at 'k' and is refused. "1e999"
    // reports out of range, and "nan" and "inf" fail isfinite.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<VenueCoordinate> venueCoordinate(const SeatModel& seat) {
    if (!seat.kclat || !seat.kclng) return std::nullopt;
    auto latitude = coordinateValue(*seat.kclat);
    auto longitude = coordinateValue(*seat.kclng);
    if (!latitude || !longitude) return std::nullopt;
    // "0"/"0" is what servers send for a venue they have no position for, not a place in the Gulf of Guinea.
    if (*latitude == 0 && *longitude == 0) return std::nullopt;
    return VenueCoordinate{*latitude, *longitude};
}

std::string sixDecimals(double value) {
    // 400 characters hold even the largest double in fixed notation with six decimals.
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc()) return "0.000000";
    return std::string(buffer, end);
}

std::optional<std::string> mapAppAddress(std::string_view displayName, VenueCoordinate venue, std::string_view appName,
                                         std::string_view appScheme) {
    const std::string latitude = sixDecimals(venue.latitude);
    const std::string longitude = sixDecimals(venue.longitude);
    // Example: latitude 23.1 and longitude 113.25 give destination=latlng:23.100000,113.250000.
    if (displayName == "百度地图") {
        // This one names neither our application nor a way back, and declares the datum of the coordinates.
        return "baidumap://map/direction?origin={{我的位置}}&destination=latlng:" + latitude + "," + longitude +
               "|name=目的地&mode=driving&coord_type=gcj02";
    }
    if (displayName == "高德地图") {
        return "iosamap://navi?sourceApplication=" + std::string(appName) + "&backScheme=" + std::string(appScheme) +
               "&lat=" + latitude + "&lon=" + longitude + "&dev=0&style=2";
    }
    if (displayName == "谷歌地图") {
        return "comgooglemaps://?x-source=" + std::string(appName) + "&x-success=" + std::string(appScheme) +
               "&saddr=&daddr=" + latitude + "," + longitude + "&directionsmode=driving";
    }
    return std::nullopt;
}

std::optional<std::string> mapAppUrl(std::string_view displayName, VenueCoordinate venue, std::string_view appName,
                                     std::string_view appScheme) {
    auto address = mapAppAddress(displayName, venue, appName, appScheme);
    if (!address) return std::nullopt;
    // Escaping runs after assembly, so the braces and the bar inside the first address are escaped
    // as well.
    return foundation::escapeLegacy(*address);
}
