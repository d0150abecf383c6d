#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace services {

// The system map's stand-in. A screen opens it the way the phone's map does: with a list of map items (the
// current location, a placemark at a coordinate) and launch options; nothing is drawn, the request is recorded,
// written to the console as one line and handed to whoever listens.

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
};

struct MapItem {
    // The item for wherever the phone is; it has no coordinate of its own.
    static MapItem forCurrentLocation();
    // A placemark at the coordinate, without address or name.
    static MapItem placemark(Coordinate coordinate);

    bool isCurrentLocation = false;
    std::optional<Coordinate> coordinate;
    std::string name;
};

struct LaunchOptions {
    std::string directionsMode;  // "driving", "walking" or empty (just show the items)
    bool showsTraffic = false;
};

struct MapRequest {
    std::vector<MapItem> items;
    LaunchOptions options;

    // One line for a person: "maps: directions from the current location to 23.100000,113.300000, mode
    // driving, traffic shown" (coordinates with six decimals).
    std::string describe() const;
};

class MapDirections {
public:
    using Observer = std::function<void(const MapRequest&)>;
    using ObserverId = std::size_t;

    static MapDirections& shared();

    // The system map opening the items in order (the first is where directions start) with the options;
    // always succeeds, as the phone's map application is always there.
    bool openMaps(std::vector<MapItem> items, LaunchOptions options);

    // Every request since the last reset, in order.
    std::vector<MapRequest> requests() const;
    std::optional<MapRequest> lastRequest() const;

    // Called on the opening thread (the main thread) after the request is recorded.
    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);

    // No requests and no observers.
    void reset();

private:
    MapDirections() = default;

    mutable std::mutex m_mutex;
    std::vector<MapRequest> m_requests;
    std::map<ObserverId, Observer> m_observers;
    ObserverId m_nextId = 1;
};

} // namespace services
