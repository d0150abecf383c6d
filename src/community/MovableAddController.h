#pragma once

#include "foundation/DateFormat.h"
#include "kit/Alerts.h"
#include "kit/ImagePicker.h"
#include "kit/TableView.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UserModel;

// The form for publishing an activity (the scene "ActAdd" of storyboard "Activity"): name, date and time,
// address, description, a mode and sub-mode from the server's lists, and optionally a photo. Static rows:
// section 0 row 1 the date and time, row 4 the mode, row 5 the sub-mode, the three fields in rows 0, 2 and
// 3; section 1 the photo. On success it returns to the activity list.
class MovableAddController : public kit::TableViewController,
                             public kit::TextFieldDelegate,
                             public kit::ActionSheetDelegate,
                             public kit::ImagePickerControllerDelegate {
public:
    MovableAddController();

    std::shared_ptr<UserModel> user;
    // A mode or a sub-mode as the form reads it from the server's list: its id as text, its title as shown,
    // and (a mode) its sub-modes. Only these are kept: the list may run to 10^5 modes.
    struct Mode {
        std::optional<std::string> id;
        std::string title;
        std::vector<Mode> children;
    };
    std::vector<Mode> ActmodeList;
    // The modes offered: every mode of the list, which holds them once.
    const std::vector<Mode>& AllActmode() const { return ActmodeList; }
    std::vector<Mode> AllCommmode;
    std::size_t row = 0;
    std::optional<std::string> _encodedImageStr;
    foundation::DateComponents comps;
    std::string _date;
    std::vector<std::string> acttype;
    nlohmann::json ActAddParam = nlohmann::json::object();

    std::shared_ptr<kit::TextField> titleField;
    std::shared_ptr<kit::TextField> adrTextField;
    std::shared_ptr<kit::TextField> contentTextField;
    std::shared_ptr<kit::Label> dtimeLabel;
    std::shared_ptr<kit::Label> actmodeLabel;
    std::shared_ptr<kit::Label> commmodeLabel;
    std::shared_ptr<kit::Button> addActPhotoBtn;
    std::weak_ptr<kit::ImageView> actImg;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    void loadJson();
    void getUserInfo();
    void getDate();
    void TextFieldCon();
    void getlistActmode();
    void getlistCommmode(std::size_t modeIndex);
    // The "提交" button.
    void addAct();
    void requestSverWitParam(const nlohmann::json& params);
    void addActPhoto();

    // Whether a publication is under way (taps on "提交" are ignored meanwhile).
    bool isSubmitting() const { return m_submitting; }

    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath) override;
    void clickedButtonAtIndex(kit::ActionSheet&, int buttonIndex) override;
    void didFinishPickingImage(kit::ImagePickerController&, const kit::Image& edited) override;
    void imagePickerControllerDidCancel(kit::ImagePickerController&) override;

    void connect(kit::Connections& c) override;

    static constexpr const char* modePrompt = "活动方式";

private:
    void openDatePicker();
    void openModePicker();
    void openSubModePicker();
    void chooseMode(std::size_t index);
    void clearSubMode();
    void published(const std::string& body);

    std::string m_subModePrompt;
    kit::Color m_subModePromptColor;
    bool m_submitting = false;
};
