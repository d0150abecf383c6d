/*
 * Records each map launch a screen asks for, writes a one-line description of it to the console
 * and passes it to the registered observers. MapItem and LaunchOptions make up a MapRequest.
 * openMaps() stores the request in the shared instance, whose mutex guards the request list, the
 * observer map and the next id.
 */
#include "services/MapDirections.h"

#include "foundation/Console.h"

#include <charconv>

namespace services {

namespace {

std::string sixDecimals(double value) {
    char buffer[400];
    // Fixed notation with six decimals, so 23.1 becomes "23.100000"; "?" replaces the number if
    // the conversion reports an error.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc()) return "?";
    return std::string(buffer, end);
}

std::string describeItem(const MapItem& item) {
    if (item.isCurrentLocation) return "the current location";
    std::string text;
    if (item.coordinate) text = sixDecimals(item.coordinate->latitude) + "," + sixDecimals(item.coordinate->longitude);
    // The name follows the coordinate in parentheses, or stands alone without one:
    // "1.000000,2.000000 (Home)" or "Home".
    if (!item.name.empty()) text += text.empty() ? item.name : " (" + item.name + ")";
    return text.empty() ? "an unnamed place" : text;
}

} // namespace

MapItem MapItem::forCurrentLocation() {
    MapItem item;
    item.isCurrentLocation = true;
    return item;
}

MapItem MapItem::placemark(Coordinate coordinate) {
    MapItem item;
    item.coordinate = coordinate;
    return item;
}

std::string MapRequest::describe() const {
    std::string text = "maps: ";
    // Directions need a mode and at least two items; a mode with a single item is described as
    // "show", and the mode is not mentioned.
    if (!options.directionsMode.empty() && items.size() >= 2) {
        text += "directions from " + describeItem(items[0]) + " to " + describeItem(items[1]);
        for (std::size_t i = 2; i < items.size(); ++i) text += " then " + describeItem(items[i]);
        text += ", mode " + options.directionsMode;
    } else {
        text += "show";
        for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : " ") + describeItem(items[i]);
        if (items.empty()) text += " nothing";
    }
    text += options.showsTraffic ? ", traffic shown" : ", no traffic";
    return text;
}

MapDirections& MapDirections::shared() {
    // Never destroyed: screens that die at exit still switch it off, post to it or read it.
    static MapDirections& instance = *new MapDirections;
    return instance;
}

bool MapDirections::openMaps(std::vector<MapItem> items, LaunchOptions options) {
    MapRequest request{std::move(items), std::move(options)};
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_mutex);
        // The request is copied into the list and the observers are copied out while the lock is
        // held, so an observer that adds or removes observers as it runs leaves this loop
        // untouched.
        m_requests.push_back(request);
        for (const auto& [id, observer] : m_observers) observers.push_back(observer);
    }
    // A person at the console sees where the map would have taken them.
    foundation::Console::log(request.describe());
    // Outside the lock, so that an observer may look at the requests.
    for (const auto& observer : observers) observer(request);
    return true;
}

std::vector<MapRequest> MapDirections::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::optional<MapRequest> MapDirections::lastRequest() const {
    std::lock_guard lock(m_mutex);
    if (m_requests.empty()) return std::nullopt;
    return m_requests.back();
}

MapDirections::ObserverId MapDirections::addObserver(Observer observer) {
    std::lock_guard lock(m_mutex);
    // Ids only grow, and reset() leaves m_nextId alone, so a stale id never removes a newer
    // observer.
    ObserverId id = m_nextId++;
    m_observers[id] = std::move(observer);
    return id;
}

void MapDirections::removeObserver(ObserverId id) {
    std::lock_guard lock(m_mutex);
    m_observers.erase(id);
}

void MapDirections::reset() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_observers.clear();
}

} // namespace services
