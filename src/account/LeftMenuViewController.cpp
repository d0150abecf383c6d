/*
 * Runs the account menu in the drawer's left pane. It loads the stored account at start and again
 * whenever a login or logout notification arrives, and redraws the name, avatar and logout button
 * from it. Each entry button goes through openEntry. Entries push onto the drawer's outer
 * navigation controller, or show a sheet or the login screen. A picked avatar photo is uploaded
 * for the account stored at that moment and kept only if the exam office accepts it and that
 * account is still signed in. Sign-out clears the stored record and picture, then posts a logout
 * notification.
 */
#include "account/LeftMenuViewController.h"

#include "account/SettingViewController.h"
#include "app/AppDelegate.h"
#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/StoredDocuments.h"
#include "core/UserAct.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/UserDefaults.h"
#include "foundation/Values.h"
#include "kit/Application.h"
#include "kit/Hud.h"
#include "kit/Storyboard.h"
#include "net/HttpClient.h"
#include "ui/PhotoPayload.h"
#include "ui/ScreenHelpers.h"
#include "ui/WebViewController.h"

#include <cstdio>

namespace {

// The about page: the application server's own page, shown in the app without its share and favourite
// buttons.
std::shared_ptr<kit::ViewController> aboutPage(const std::string& url) {
    auto page = std::make_shared<WebViewController>();
    page->setTitle("关于我们");
    page->url = url;
    page->RightBtnHidden = true;
    return page;
}

}  // namespace

// The header styling comes before the first refreshUI so the avatar is drawn already rounded.
void LeftMenuViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    setHeaderImg();
    getUserInfo();
    // The observer holds only a weak reference, so the notification centre never keeps the menu
    // alive; a note arriving after the menu is gone does nothing.
    std::weak_ptr<LeftMenuViewController> weak = weakSelf<LeftMenuViewController>();
    foundation::NotificationCenter::defaultCenter().addObserver(weak, UserAct::name,
                                                                [weak](const foundation::Notification& note) {
                                                                    if (auto self = weak.lock())
                                                                        self->doUserHandle(note);
                                                                });
}

void LeftMenuViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    // The screens pushed from here show the outer bar again themselves.
    if (auto* drawer = drawerController())
        if (auto* outer = drawer->navigationController())
            outer->setNavigationBarHidden(true, true);
}

void LeftMenuViewController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    c.outlet("uname", uname);
    c.outlet("userHeaderBtn", userHeaderBtn);
    c.outlet("logoutBtn", logoutBtn);
    c.action("btnPressed:", [this](kit::View& sender) { btnPressed(sender); });
    c.action("checkVersion", [this] { checkVersion(); });
}

// The corner radius is half the button width, so the button and its image become a circle; for
// example, a 70-point button gets a radius of 35. Without the outlet, nothing is styled.
void LeftMenuViewController::setHeaderImg() {
    auto button = userHeaderBtn.lock();
    if (!button)
        return;
    const double radius = button->frame().size.width / 2;
    button->backgroundColor = kit::Color::grayColor();
    button->imageView().clipsToBounds = true;
    button->imageView().layer.cornerRadius = radius;
    button->imageView().contentMode = kit::ContentMode::AspectFill;
    button->layer.cornerRadius = radius;
    button->layer.borderColor = kit::Color::whiteColor();
    button->layer.borderWidth = 1.0;
}

void LeftMenuViewController::getUserInfo() {
    user = UserModel::load();
    refreshUI();
}

// Every outlet is optional. The signed-in branch shows the e-mail (or an empty text), the stored
// picture or "head_captain", and the logout button. The signed-out branch shows "登录",
// "head_default", and hides logout.
void LeftMenuViewController::refreshUI() {
    auto label = uname.lock();
    auto header = userHeaderBtn.lock();
    auto logout = logoutBtn.lock();
    if (user) {
        if (label)
            label->text = user->email.value_or("");
        if (header) {
            std::optional<kit::Image> picture;
            // Kept no larger than the button shows it, whatever size an older login stored.
            if (auto bytes = foundation::UserDefaults::standard().data(UserModel::userPictureKey))
                picture = kit::Image::decode(kit::Bytes(bytes->begin(), bytes->end()), header->frame().size);
            header->setImage(picture ? *picture : kit::Image::named("head_captain"));
        }
        if (logout)
            logout->hidden = false;
    } else {
        if (label)
            label->text = "登录";
        if (header)
            header->setImage(kit::Image::named("head_default"));
        if (logout)
            logout->hidden = true;
    }
}

// Only login and logout notes reload the account; any other value under the info key is ignored.
void LeftMenuViewController::doUserHandle(const foundation::Notification& note) {
    const auto* info = foundation::find(note.userInfo, UserAct::infoKey);
    if (foundation::isEqualToText(info, UserAct::login) || foundation::isEqualToText(info, UserAct::logout))
        getUserInfo();
}

void LeftMenuViewController::btnPressed(kit::View& sender) { openEntry(sender.tag); }

// The title comes from the button carrying the same tag, so the pushed screen reads like the entry
// that opened it. Without a loaded view it returns empty rather than forcing the view to load, and
// a tagged view that is not a button also gives an empty title.
std::string LeftMenuViewController::buttonTitle(int tag) const {
    if (!isViewLoaded())
        return {};
    auto* button = dynamic_cast<kit::Button*>(viewPtrUnchecked()->viewWithTag(tag));
    return button ? button->currentTitle() : std::string();
}

// Tag 5 (about) opens even when signed out. Tags below 0, above 7, or equal to 6 do nothing. Every
// other tag needs an account and shows login without one.
void LeftMenuViewController::openEntry(int tag) {
    if (tag == 5) {
        pushFromMenu(aboutPage(Config::shared().appBase() + "api/app2/about"));
        return;
    }
    if (tag < 0 || tag > 7 || tag == 6)
        return;
    if (!user) {
        presentLogin();
        return;
    }
    switch (tag) {
    case 0:
        showAvatarSheet();
        return;
    case 1:
        pushFromMenu(std::make_shared<SettingViewController>());
        return;
    case 7:
        showLogoutSheet();
        return;
    default:
        break;
    }
    // Tags 2 to 4 index this table with tag - 2. For example, tag 3 gives scenes[1], "MyMessage".
    // Tags 0, 1 and 7 have already returned, so the index stays between 0 and 2.
    static const char* const scenes[] = {"Collection", "MyMessage", "Information"};
    std::shared_ptr<kit::ViewController> screen;
    try {
        screen = kit::Storyboard::named("Activity")->instantiateViewControllerWithIdentifier(scenes[tag - 2]);
    } catch (const kit::KitError& error) {
        // A screen that cannot be built must not take the menu down with it.
        foundation::Console::log(error.what());
        return;
    }
    screen->setTitle(buttonTitle(tag));
    pushFromMenu(screen);
}

// Without a drawer nothing is pushed. The drawer width and toggle still run when the drawer has no
// outer navigation controller.
void LeftMenuViewController::pushFromMenu(std::shared_ptr<kit::ViewController> screen) {
    auto* drawer = drawerController();
    if (!drawer)
        return;
    if (auto* outer = drawer->navigationController()) {
        outer->pushViewController(std::move(screen), true);
        // The screens show the bar themselves; a plain titled screen needs it for its way back.
        outer->setNavigationBarHidden(false, true);
    }
    // The pushed screen covers the tab bar, which narrows the drawer again when it shows.
    drawer->maximumLeftDrawerWidth = kit::Application::shared().mainScreenBounds().size.width * 0.93;
    // Toggling the left side closes the open drawer, so the pushed screen is what remains visible.
    drawer->toggleDrawerSide(kit::DrawerSide::Left, true);
}

// The login screen is presented from the drawer when there is one, so it covers the whole drawer
// and not just the menu pane.
void LeftMenuViewController::presentLogin() {
    auto login = kit::Storyboard::named("Main")->instantiateViewControllerWithIdentifier("LoginNav");
    if (auto* drawer = drawerController())
        drawer->presentViewController(login, true);
    else
        presentViewController(login, true);
}

void LeftMenuViewController::checkVersion() {
    // The refresh is started, but the check below does not wait for it; it works from the document
    // an earlier fetch stored.
    if (auto delegate = AppDelegate::shared())
        delegate->initData();
    if (!HttpHelper::isNetWorkReachable())
        return;
    // The document the previous fetch wrote; the one just started is not awaited.
    auto init = StoredDocuments::readInit();
    if (!init) {
        // Without the document nothing can be said about a newer version.
        kit::Hud::shared().showImage(std::nullopt, "请重试");
        return;
    }
    // When a newer version is offered, this menu is that alert's delegate, and its button index 1
    // reaches clickedButtonAtIndex below.
    if (!ui::offerNewerVersion(&*init, weakSelf<kit::AlertViewDelegate>()))
        kit::AlertView::make("检测更新", "暂无新版本", {}, "好的")->show();
}

void LeftMenuViewController::clickedButtonAtIndex(kit::AlertView&, int buttonIndex) {
    if (buttonIndex == 1) ui::openStorePage();
}

void LeftMenuViewController::showAvatarSheet() {
    auto sheet = kit::ActionSheet::make(std::nullopt, weakSelf<kit::ActionSheetDelegate>(), "取消", std::nullopt,
                                        {"拍照", "从手机相册中选择"});
    sheet->tag = kAvatarSheetTag;
    sheet->showInView(view());
}

void LeftMenuViewController::showLogoutSheet() {
    auto sheet = kit::ActionSheet::make(std::nullopt, weakSelf<kit::ActionSheetDelegate>(), "取消", "注销");
    sheet->tag = kLogoutSheetTag;
    sheet->showInView(view());
}

// Both sheets share this delegate, so the tag tells them apart. On the avatar sheet, 0 is the
// camera and 1 is the library. On the logout sheet, only 0 ("注销") acts. Other indices do nothing.
void LeftMenuViewController::clickedButtonAtIndex(kit::ActionSheet& sheet, int buttonIndex) {
    if (sheet.tag == kAvatarSheetTag) {
        if (buttonIndex == 0)
            takePhoto();
        else if (buttonIndex == 1)
            chooseFromLibrary();
    } else if (sheet.tag == kLogoutSheetTag && buttonIndex == 0) {
        logout();
    }
}

void LeftMenuViewController::takePhoto() {
    // Devices without a camera get a notice instead of a picker.
    if (!kit::ImagePickerController::isSourceTypeAvailable(kit::ImagePickerSourceType::Camera)) {
        ui::showNotice("对不起，当前设备没有照相机");
        return;
    }
    auto picker = std::make_shared<kit::ImagePickerController>();
    picker->sourceType = kit::ImagePickerSourceType::Camera;
    picker->allowsEditing = true;
    picker->delegate = this;
    presentViewController(picker, true);
}

void LeftMenuViewController::chooseFromLibrary() {
    auto picker = std::make_shared<kit::ImagePickerController>();
    picker->sourceType = kit::ImagePickerSourceType::PhotoLibrary;
    picker->mediaTypes = {"public.image"};
    picker->allowsEditing = true;
    picker->delegate = this;
    presentViewController(picker, true);
}

kit::Image LeftMenuViewController::imageWithImageSimple(const kit::Image& image, int size) {
    return image.stretchedTo(size, size);
}

// The payload is built from the edited image before the picker is dismissed. The upload then
// starts with both forms: base64 for the request, jpeg to keep as the avatar.
void LeftMenuViewController::didFinishPickingImage(kit::ImagePickerController& picker, const kit::Image& edited) {
    ui::PhotoPayload payload = ui::photoPayload(edited);
    picker.dismissViewControllerAnimated(true);
    uploadImage(payload.base64, payload.jpeg);
}

void LeftMenuViewController::imagePickerControllerDidCancel(kit::ImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
}

void LeftMenuViewController::uploadImage(const std::string& base64, const kit::Bytes& jpeg) {
    // The account as stored now, not as the menu read it: binding a mobile number gives the account a new key
    // without a sign-in, and the exam office refuses the old one.
    const auto account = UserModel::load();
    if (!account)
        return;
    // The e-mail is the account's id in the request. It is also captured to check, when the reply
    // comes, that the same account is still stored.
    const std::string uid = account->email.value_or("");
    nlohmann::json params = {{"uk", account->uk.value_or("")}, {"uid", uid}, {"imageBase64", base64}};
    // The status HUD goes up before the reachability check.
    kit::Hud::shared().showWithStatus("正在上传头像...", kit::Hud::Mask::Clear);
    if (!HttpHelper::isNetWorkReachable())
        return;
    const std::string url = Config::shared().examBase() + "kvt/" + "appAction_savePicture.action?";
    // The full request URL is logged only through maskedForLog.
    foundation::Console::log(HttpHelper::maskedForLog(net::HttpClient::composeUrl(url, params)));

    // The raw body is read and text/html is accepted, since ReplyEnvelope parses the body itself.
    net::HttpClient client(net::HttpClient::ReplyKind::Raw);
    client.setAcceptableContentTypes(std::set<std::string>{"text/html"});
    std::weak_ptr<LeftMenuViewController> weak = weakSelf<LeftMenuViewController>();
    client.GET(
        url, params,
        [weak, uid, jpeg](const net::HttpReply& reply) {
            // A body that is not a parsable object counts as a network error. A parsed reply whose
            // status is not one shows the office's msg, or an empty text without one.
            auto answer = ReplyEnvelope::parseObject(reply.body);
            if (!answer) {
                kit::Hud::shared().showErrorWithStatus("网络错误");
                return;
            }
            if (!ReplyEnvelope::statusEqualsNumberOne(*answer)) {
                kit::Hud::shared().showErrorWithStatus(ReplyEnvelope::msg(*answer).value_or(""));
                return;
            }
            kit::Hud::shared().showSuccessWithStatus("上传成功");
            // A sign-out or another account's login while the photo travelled: the picture is not theirs.
            auto stored = UserModel::load();
            if (!stored || stored->email.value_or("") != uid)
                return;
            auto& defaults = foundation::UserDefaults::standard();
            defaults.setData(UserModel::userPictureKey,
                             std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
            // The person has been told the new avatar is theirs: it is on disk before they see it.
            defaults.synchronize();
            if (auto self = weak.lock())
                self->refreshUI();
        },
        [](const net::HttpFailure&) { kit::Hud::shared().showErrorWithStatus("网络错误"); });
}

// The stored account data and picture are both removed, so the next UserModel::load finds no
// account and refreshUI falls back to "head_default".
void LeftMenuViewController::logout() {
    auto& defaults = foundation::UserDefaults::standard();
    defaults.remove(UserModel::userDataKey);
    defaults.remove(UserModel::userPictureKey);
    // Written before "注销成功" shows: a process killed afterwards must not bring the account back.
    defaults.synchronize();
    UserAct::post(this, UserAct::logout);
    kit::Hud::shared().showSuccessWithStatus("注销成功");
}
