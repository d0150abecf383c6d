#pragma once

#include "exam/SeatModel.h"

#include "kit/Alerts.h"
#include "kit/TableView.h"

#include <memory>
#include <string>

// One row of the seat list: the seat's fields and a map button that offers the system map and every
// supported map application installed here, and opens the chosen one with directions to the exam site.
// Laid out in the nib "SeatCell" (reuse identifier "SeatCell").
class SeatCell : public kit::TableViewCell, public kit::AlertViewDelegate {
public:
    SeatCell();

    std::shared_ptr<kit::Label> uidLabel;
    std::weak_ptr<kit::Label> unameLabel;
    std::shared_ptr<kit::Label> zkzhLabel;
    std::shared_ptr<kit::Label> kcdmLabel;
    std::shared_ptr<kit::Label> kcmcLabel;
    std::shared_ptr<kit::Label> kcdzLabel;
    std::shared_ptr<kit::Label> sshLabel;
    std::shared_ptr<kit::Label> zwhLabel;
    std::shared_ptr<kit::Label> kmmcLabel;
    std::shared_ptr<kit::Label> kstimeLabel;
    std::shared_ptr<kit::Button> DisplayPositionBtn;

    // Display names of the installed map applications in the order the last probe found them; empty slots
    // come last.
    std::string Map1;
    std::string Map2;
    std::string Map3;

    const std::shared_ptr<SeatModel>& model() const { return m_model; }
    // Stores the record and shows it.
    void setModel(std::shared_ptr<SeatModel> model);
    void loadModelData();
    void setupview();

    // The map button: probes the map applications and shows the chooser.
    void DisplayPosition(kit::View& sender);
    void showMap(kit::View& sender);

    // The chooser's answer: 0 cancels, 1 is the system map, 2 to 4 the applications in Map1 to Map3.
    void clickedButtonAtIndex(kit::AlertView& alert, int buttonIndex) override;

    void connect(kit::Connections& c) override;

private:
    void openSystemMap(double latitude, double longitude);
    void openMapApp(const std::string& displayName, double latitude, double longitude);

    std::shared_ptr<SeatModel> m_model;
};
