#pragma once

#include "exam/SeatModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The venue's way to the map applications: which applications the seat cell offers, the address each one
// is opened with, and the coordinates read from a seat record.

struct MapApp {
    std::string displayName;  // the chooser's button title
    std::string probeUrl;     // asked of the application object to learn whether it is installed
};

// In the order the seat cell probes them: "百度地图", "高德地图", "谷歌地图".
const std::vector<MapApp>& supportedMapApps();

struct VenueCoordinate {
    double latitude = 0;
    double longitude = 0;
};

// The decimal degrees of one coordinate text: the whole text (white space around it aside) must be one
// finite decimal number. "23.1" and " -7 " are read; "", "abc", "23.1km", "nan", "inf" and "1e999" are not,
// so that a seat without a usable position never sends anyone to latitude 0, longitude 0.
std::optional<double> coordinateValue(std::string_view text);

// The exam site of a record, or none when its latitude or longitude is missing or unusable.
std::optional<VenueCoordinate> venueCoordinate(const SeatModel& seat);

// Six decimals, as every map address writes a coordinate: 23.1 -> "23.100000".
std::string sixDecimals(double value);

// The address that opens the application of that display name with directions to the venue, before
// escaping; none for a name the cell does not support. appName and appScheme tell the application who
// sent the candidate and where to return (the bare scheme, no "://").
std::optional<std::string> mapAppAddress(std::string_view displayName, VenueCoordinate venue, std::string_view appName,
                                         std::string_view appScheme);

// The same address escaped as a whole the phone's old way (braces, the bar and non-ASCII text escaped;
// ":/?&=,.-" kept), ready to be opened.
std::optional<std::string> mapAppUrl(std::string_view displayName, VenueCoordinate venue, std::string_view appName,
                                     std::string_view appScheme);
