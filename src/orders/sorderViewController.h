#pragma once

#include "kit/Alerts.h"
#include "kit/TableView.h"
#include "orders/kmdelegate.h"
#include "orders/subjectdelegate.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserModel;
class dataDAO;

// The registration order form, the tab bar's second tab: ticket number with the candidate's name, city and
// district from the catalogue's area tree, up to four subjects of different exam periods, and submission
// to the exam office. A cover hides it while the application is outdated, the catalogue is missing, nobody
// is signed in or ordering is closed; it empties itself whenever it leaves for anything but the picker.
class sorderViewController : public kit::TableViewController,
                             public kmdelegate,
                             public kit::TextFieldDelegate,
                             public kit::AlertViewDelegate {
public:
    sorderViewController();
    ~sorderViewController() override;

    // Outlets of the static table.
    std::shared_ptr<kit::TextField> textfield;
    std::shared_ptr<kit::Label> zkzxm;
    std::shared_ptr<kit::Label> city;
    std::shared_ptr<kit::Label> area;
    std::shared_ptr<kit::Label> kmdm1, kmdm2, kmdm3, kmdm4;
    std::shared_ptr<kit::Label> kmmc1, kmmc2, kmmc3, kmmc4;
    std::shared_ptr<kit::Button> km1btn, km2btn, km3btn, km4btn;

    // The picker about to be pushed; held weakly.
    std::weak_ptr<subjectdelegate> delegate;
    // Element i: the "ksjd" of the subject in slot i + 1, or 0 while the slot is empty.
    nlohmann::json kmArray;
    std::vector<std::string> cityname;
    nlohmann::json AllCity = nlohmann::json::array();
    SubjectList subject;  // shares the catalogue with the reader and the picker
    std::optional<std::string> uk;
    std::optional<std::string> uid;
    nlohmann::json orderParam = nlohmann::json::object();

    std::size_t row = 0;
    std::shared_ptr<dataDAO> data;
    kit::IndexPath index;
    std::shared_ptr<UserModel> user;
    bool viewchange = false;
    std::shared_ptr<kit::View> newView;
    std::shared_ptr<kit::Label> msg;
    bool click = false;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;

    // The availability check: decides the cover.
    void refreshUI();

    int numberOfSectionsInTableView(kit::TableView&) override { return 2; }
    std::optional<double> heightForHeaderInSection(kit::TableView&, int) override { return 20.0; }
    std::shared_ptr<kit::View> tableFooterView();
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath) override;

    void getkminfo(const nlohmann::json& entry) override;
    void km1btnTapped(kit::View& sender) { clearSlot(0, sender); }
    void km2btnTapped(kit::View& sender) { clearSlot(1, sender); }
    void km3btnTapped(kit::View& sender) { clearSlot(2, sender); }
    void km4btnTapped(kit::View& sender) { clearSlot(3, sender); }

    bool shouldChangeCharactersInRange(kit::TextField&, kit::Range, const std::string&) override;
    bool textFieldShouldReturn(kit::TextField&) override;
    void textFieldDidEndEditing(kit::TextField&) override;

    void requestzkzxm(const nlohmann::json& params);
    // The lookup's reply for the ticket it asked about.
    void loadzkzxm(const std::string& body, const std::string& askedTicket);

    void post(kit::View* sender);
    void requestOrder(const nlohmann::json& params);
    void loadOrder(const std::string& body);

    void getUserInfo();
    void addWarringView();
    void clean();

    void clickedButtonAtIndex(kit::AlertView&, int buttonIndex) override;

    void connect(kit::Connections& c) override;

    // Set by the first tap on any row of any form of the process; never cleared.
    static bool rowTapped();

private:
    void showCover(const std::string& text);
    void chooseCity(const nlohmann::json& values, const nlohmann::json& indexes);
    void chooseDistrict(const nlohmann::json& districts, const nlohmann::json& values, const nlohmann::json& indexes);
    void openPicker(int slot);
    void clearSlot(int slot, kit::View& sender);
    void resetDistrict();
    void endTicketEditing();
    std::shared_ptr<kit::Label> codeLabel(int slot) const;
    std::shared_ptr<kit::Label> nameLabel(int slot) const;
    std::shared_ptr<kit::Button> clearButton(int slot) const;
};
