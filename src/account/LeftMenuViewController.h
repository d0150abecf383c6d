#pragma once

#include "foundation/NotificationCenter.h"
#include "kit/Alerts.h"
#include "kit/Controls.h"
#include "kit/ImagePicker.h"
#include "kit/ViewController.h"

#include <memory>
#include <string>

class UserModel;

// The account menu on the drawer's left: the signed-in account with its avatar, the entries that open the
// about page, the settings, favourites, messages and feedback on the outer navigation, the avatar change
// (camera or photo library, uploaded to the exam office), sign-out and the version check.
class LeftMenuViewController : public kit::ViewController,
                               public kit::ActionSheetDelegate,
                               public kit::AlertViewDelegate,
                               public kit::ImagePickerControllerDelegate {
public:
    static constexpr int kAvatarSheetTag = 101;
    static constexpr int kLogoutSheetTag = 102;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void connect(kit::Connections& c) override;

    void setHeaderImg();
    void getUserInfo();
    void refreshUI();
    void doUserHandle(const foundation::Notification& note);
    void btnPressed(kit::View& sender);
    // The entry of that tag, as its button would open it.
    void openEntry(int tag);
    void checkVersion();

    void clickedButtonAtIndex(kit::AlertView& alert, int buttonIndex) override;
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int buttonIndex) override;
    void didFinishPickingImage(kit::ImagePickerController& picker, const kit::Image& edited) override;
    void imagePickerControllerDidCancel(kit::ImagePickerController& picker) override;

    // The picture stretched into exactly size x size (aspect not kept).
    static kit::Image imageWithImageSimple(const kit::Image& image, int size);
    // Sends the photo to the exam office for the account stored at that moment; jpeg is what is kept as the
    // avatar once the office accepts it, unless another account (or none) is stored by then.
    void uploadImage(const std::string& base64, const kit::Bytes& jpeg);

    std::shared_ptr<UserModel> user;
    std::weak_ptr<kit::Label> uname;
    std::weak_ptr<kit::Button> userHeaderBtn;
    std::weak_ptr<kit::Button> logoutBtn;

private:
    void pushFromMenu(std::shared_ptr<kit::ViewController> screen);
    void presentLogin();
    void showAvatarSheet();
    void showLogoutSheet();
    void takePhoto();
    void chooseFromLibrary();
    void logout();
    std::string buttonTitle(int tag) const;
};
