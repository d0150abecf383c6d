/*
 * Shows one seat record in the cell's labels. The map button probes which supported map
 * applications can be opened and offers up to three of them, after the system map, in a chooser.
 * The chooser's answer opens directions to the exam site, or shows a notice when the seat has no
 * usable position. Map1 to Map3 tie the probe to the answer, because a button index is read back
 * through these slots.
 */
#include "exam/SeatCell.h"

#include "ui/ScreenHelpers.h"

#include "core/Config.h"
#include "exam/MapLinks.h"
#include "foundation/Console.h"
#include "kit/Application.h"
#include "kit/Storyboard.h"
#include "services/MapDirections.h"
#include "ui/ScreenHelpers.h"

// The reuse identifier matches the nib's "SeatCell".
SeatCell::SeatCell() : kit::TableViewCell(kit::CellStyle::Default, "SeatCell") {}

void SeatCell::setModel(std::shared_ptr<SeatModel> model) {
    m_model = std::move(model);
    loadModelData();
}

void SeatCell::loadModelData() { setupview(); }

void SeatCell::setupview() {
    const SeatModel empty;
    // Without a record, an empty one is shown, so every label is cleared rather than keeping a
    // former row's text.
    const SeatModel& seat = m_model ? *m_model : empty;
    auto show = [](kit::Label* label, const SeatModel::Text& value) {
        if (label) label->text = value.value_or("");
    };
    show(uidLabel.get(), seat.uid);
    // The weak outlet is locked just for this call; a label that is gone is skipped.
    show(unameLabel.lock().get(), seat.uname);
    show(zkzhLabel.get(), seat.zkzh);
    show(kcdmLabel.get(), seat.kcdm);
    show(kcmcLabel.get(), seat.kcmc);
    show(kcdzLabel.get(), seat.kcdz);
    show(sshLabel.get(), seat.ssh);
    show(zwhLabel.get(), seat.zwh);
    show(kmmcLabel.get(), seat.kmmc);
    show(kstimeLabel.get(), seat.kstime);
    if (DisplayPositionBtn) DisplayPositionBtn->layer.cornerRadius = 5.0;
}

void SeatCell::DisplayPosition(kit::View&) {
    // Each tap asks afresh, so an application removed since the last tap is no longer offered and a cell the
    // table hands to another row brings none of that row's findings along.
    Map1.clear();
    Map2.clear();
    Map3.clear();
    auto& application = kit::Application::shared();
    for (const MapApp& app : supportedMapApps()) {
        // An application whose probe URL cannot be opened is treated as not installed.
        if (!application.canOpenURL(app.probeUrl)) continue;
        // The name takes the first empty slot, a name already held is not added again, and a
        // fourth installed application finds no slot and is not offered.
        for (std::string* slot : {&Map1, &Map2, &Map3}) {
            if (*slot == app.displayName) break;
            if (slot->empty()) {
                *slot = app.displayName;
                break;
            }
        }
    }
    auto slotTitle = [](const std::string& name) -> std::optional<std::string> {
        // An empty slot gives no button title.
        if (name.empty()) return std::nullopt;
        return name;
    };
    // The cell is the delegate, so the answer comes back to clickedButtonAtIndex.
    auto chooser = kit::AlertView::make("请选择一个地图", std::nullopt, weakSelf<kit::AlertViewDelegate>(), "取消",
                                        {"苹果自带地图", slotTitle(Map1), slotTitle(Map2), slotTitle(Map3)});
    chooser->show();
}

// A second action that leads to the same chooser.
void SeatCell::showMap(kit::View& sender) { DisplayPosition(sender); }

void SeatCell::clickedButtonAtIndex(kit::AlertView&, int buttonIndex) {
    // Index 0 (cancel) and any index past the four choices do nothing.
    if (buttonIndex < 1 || buttonIndex > 4) return;
    const std::string* chosen = nullptr;
    if (buttonIndex >= 2) {
        const std::string* slots[] = {&Map1, &Map2, &Map3};
        // Index 2 reads Map1, 3 reads Map2 and 4 reads Map3; choosing a slot that is empty does
        // nothing.
        chosen = slots[buttonIndex - 2];
        if (chosen->empty()) return;
    }
    // A seat without a usable position would send the candidate to latitude 0, longitude 0, in the ocean off
    // Africa; say so instead.
    auto venue = m_model ? venueCoordinate(*m_model) : std::nullopt;
    if (!venue) {
        ui::showNotice("暂无考点位置信息");
        return;
    }
    // Button 1 leaves chosen null and uses the system map.
    if (!chosen) {
        openSystemMap(venue->latitude, venue->longitude);
    } else {
        openMapApp(*chosen, venue->latitude, venue->longitude);
    }
}

void SeatCell::openSystemMap(double latitude, double longitude) {
    // A route from the current location to the exam site, with "driving" as the mode.
    services::MapDirections::shared().openMaps(
        {services::MapItem::forCurrentLocation(), services::MapItem::placemark({latitude, longitude})},
        services::LaunchOptions{"driving", true});
}

void SeatCell::openMapApp(const std::string& displayName, double latitude, double longitude) {
    const auto& config = Config::shared();
    auto url = mapAppUrl(displayName, {latitude, longitude}, config.appName(), config.appScheme());
    // mapAppUrl gives nothing for a name it cannot build a URL for, and then nothing opens.
    if (!url) return;
    // Whoever watches the console sees where the candidate was sent; an application that is gone answers
    // nothing, and nothing reports that either.
    foundation::Console::log("openURL " + *url);
    kit::Application::shared().openURL(*url);
}

void SeatCell::connect(kit::Connections& c) {
    kit::TableViewCell::connect(c);
    c.outlet("uidLabel", uidLabel);
    c.outlet("unameLabel", unameLabel);
    c.outlet("zkzhLabel", zkzhLabel);
    c.outlet("kcdmLabel", kcdmLabel);
    c.outlet("kcmcLabel", kcmcLabel);
    c.outlet("kcdzLabel", kcdzLabel);
    c.outlet("sshLabel", sshLabel);
    c.outlet("zwhLabel", zwhLabel);
    c.outlet("kmmcLabel", kmmcLabel);
    c.outlet("kstimeLabel", kstimeLabel);
    c.outlet("DisplayPositionBtn", DisplayPositionBtn);
    // Both actions open the same chooser.
    c.action("DisplayPosition:", [this](kit::View& sender) { DisplayPosition(sender); });
    c.action("showMap:", [this](kit::View& sender) { showMap(sender); });
}
