/*
 * A form for publishing an activity. It takes a title, an address, a text, a date and time, a mode
 * and a sub-mode picked from a list the server gives, and an optional photo, and sends them as GET
 * parameters to the add-activity endpoint. viewDidLoad requests the mode list, fills in the
 * current time and wires the "提交" and photo buttons. Picks and texts collect in ActAddParam, the
 * one parameter object that requestSverWitParam sends. Choosing a mode fills AllCommmode with its
 * children and clears the sub-mode when the mode's id changes. m_submitting blocks a second send
 * until published or the failure callback runs.
 */
#include "community/MovableAddController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "foundation/RunLoop.h"
#include "kit/Hud.h"
#include "kit/PickerSheets.h"
#include "kit/Storyboard.h"
#include "net/HttpClient.h"
#include "ui/PhotoPayload.h"
#include "ui/ScreenHelpers.h"

#include <cstdio>

namespace {

// Used both to parse _date for the picker and to format the picked date back, so _date keeps this
// layout.
constexpr const char* kDateFormat = "yyyy-MM-dd HH:mm:ss";

// Marks a picked mode or sub-mode; clearSubMode restores the prompt colour saved at load.
const kit::Color kChosenColor = kit::Color::rgb(97, 135, 224);

// The titles of a list of modes or sub-modes, in order.
std::vector<std::string> titlesOf(const std::vector<MovableAddController::Mode>& list) {
    std::vector<std::string> titles;
    titles.reserve(list.size());
    for (const auto& entry : list)
        titles.push_back(entry.title);
    return titles;
}

// An element of the list as the form reads it; anything that is not an object reads as a mode without id,
// title or sub-modes, and a "children" that is not a list as none. The sub-modes are records of the reply's
// budget (given when the mode reads its sub-modes).
MovableAddController::Mode modeOf(const nlohmann::json& entry, RecordBudget* budget) {
    MovableAddController::Mode mode;
    mode.id = foundation::textForm(foundation::find(entry, "id"));
    mode.title = ui::fieldText(entry, "title");
    // Only a top-level mode reads "children" (budget given). The children themselves are read with
    // no budget, so their own children are never read. Each child spends one record of the budget,
    // and once take() fails the rest are dropped.
    const nlohmann::json* children = budget ? foundation::find(entry, "children") : nullptr;
    if (foundation::isArray(children)) {
        for (const auto& child : *children)
            if (budget->take()) mode.children.push_back(modeOf(child, nullptr));
        mode.children.shrink_to_fit();
    }
    return mode;
}

} // namespace

MovableAddController::MovableAddController() : kit::TableViewController(kit::TableStyle::Grouped) {}

void MovableAddController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    loadJson();
    setTitle("添加活动");
    // With no reachable network the form pops itself on a later main-queue turn, and only if it is
    // still on top.
    if (!HttpHelper::isNetWorkReachable()) {
        // The form leaves once it is on screen; the rest of the set-up still runs.
        std::weak_ptr<MovableAddController> weak = weakSelf<MovableAddController>();
        foundation::MainQueue::async([weak] {
            auto form = weak.lock();
            auto* navigation = form ? form->navigationController() : nullptr;
            if (navigation && navigation->topViewController() == form.get())
                navigation->popViewControllerAnimated(true);
        });
    }
    std::weak_ptr<MovableAddController> weak = weakSelf<MovableAddController>();
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::titled("提交", kit::BarButtonStyle::Done, [weak] {
        if (auto form = weak.lock()) form->addAct();
    }));
    getUserInfo();
    getDate();
    // What the date label shows from the start is what goes out when the picker is never opened.
    if (dtimeLabel) dtimeLabel->text = _date;
    // The sub-mode label's text and colour from the storyboard become the prompt that clearSubMode
    // puts back.
    if (commmodeLabel) {
        m_subModePrompt = commmodeLabel->text;
        m_subModePromptColor = commmodeLabel->textColor;
    }
    // Starts empty, so a reload drops any mode, sub-mode or text held from before.
    ActAddParam = nlohmann::json::object();
    TextFieldCon();
    if (addActPhotoBtn) {
        addActPhotoBtn->addTarget(kit::ControlEvent::TouchUpInside, [weak] {
            if (auto form = weak.lock()) form->addActPhoto();
        });
    }
}

void MovableAddController::viewWillDisappear(bool animated) {
    kit::TableViewController::viewWillDisappear(animated);
    // The HUD is shared between screens, so leaving dismisses it and the submission spinner does
    // not stay over the next screen.
    kit::Hud::shared().dismiss();
}

void MovableAddController::loadJson() {
    ui::setNetworkActivity(true);
    const std::string url = Config::shared().appBase() + "api/" + "app2/actmodes?";
    auto self = this->self<MovableAddController>();
    HttpHelper::get(url, nlohmann::json::object(),
                    [self](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        // Each mode is read as its element is parsed, on this worker; the screen takes
                        // the list whole.
                        std::optional<std::vector<Mode>> modes;
                        if (body && !error) {
                            std::vector<Mode> read;
                            // The list is handed over only when the reply parses. A failed or
                            // unparsable reply leaves ActmodeList as it was, empty on first load,
                            // and the mode picker then opens nothing.
                            if (ReplyEnvelope::parseObjectWithRows(
                                    *body, read,
                                    [](nlohmann::json&& element, RecordBudget& budget) -> std::optional<Mode> {
                                        return modeOf(element, &budget);
                                    }))
                                modes = std::move(read);
                        }
                        // Mutable so the vector can be moved into ActmodeList instead of copied.
                        foundation::MainQueue::async([self, modes = std::move(modes)]() mutable {
                            if (modes) {
                                self->ActmodeList = std::move(*modes);
                                self->getlistActmode();
                            }
                            ui::setNetworkActivity(false);
                        });
                    });
}

void MovableAddController::getUserInfo() {
    user = UserModel::load();
}

void MovableAddController::getDate() {
    comps = foundation::DateFormat::components(foundation::DateFormat::now());
    char text[128];
    // Two-digit fields pad with zeros: month 3 and minute 7 come out as "03" and "07", matching
    // kDateFormat.
    std::snprintf(text, sizeof text, "%ld-%02ld-%02ld %02ld:%02ld:%02ld", static_cast<long>(comps.year),
                  static_cast<long>(comps.month), static_cast<long>(comps.day), static_cast<long>(comps.hour),
                  static_cast<long>(comps.minute), static_cast<long>(comps.second));
    _date = text;
}

void MovableAddController::TextFieldCon() {
    // Unconnected fields are skipped. With clearsOnBeginEditing false, typed text survives a
    // return to the field.
    for (auto* field : {titleField.get(), adrTextField.get(), contentTextField.get()}) {
        if (!field) continue;
        field->delegate = this;
        field->clearsOnBeginEditing = false;
    }
}

// Every mode of the list is offered; AllActmode reads the list itself rather than a copy of it.
void MovableAddController::getlistActmode() {}

// An index past the list leaves AllCommmode empty, and the sub-mode picker then offers nothing.
void MovableAddController::getlistCommmode(std::size_t modeIndex) {
    AllCommmode.clear();
    if (modeIndex >= ActmodeList.size()) return;
    AllCommmode = ActmodeList[modeIndex].children;
}

void MovableAddController::didSelectRowAtIndexPath(kit::TableView& table, kit::IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    // Emptied on every tap; openModePicker fills it again from the current modes.
    acttype.clear();
    // Section 0 row 1 is the date, row 4 the mode and row 5 the sub-mode. Any row of section 1 is
    // the photo. Other rows only clear their highlight.
    if (indexPath.section == 0 && indexPath.row == 1)
        openDatePicker();
    else if (indexPath.section == 0 && indexPath.row == 4)
        openModePicker();
    else if (indexPath.section == 0 && indexPath.row == 5)
        openSubModePicker();
    else if (indexPath.section == 1)
        addActPhoto();
}

void MovableAddController::openDatePicker() {
    auto start = foundation::DateFormat::parse(_date, kDateFormat);
    // A _date that does not parse falls back to a fixed start; if that also fails, 0 is used
    // below.
    if (!start) start = foundation::DateFormat::parse("1990-01-01 00:00:00", kDateFormat);
    std::weak_ptr<MovableAddController> weak = weakSelf<MovableAddController>();
    auto sheet = kit::DatePickerSheet::make(
        std::nullopt, kit::DatePickerMode::DateAndTime, start.value_or(0),
        [weak](double picked) {
            auto form = weak.lock();
            if (!form) return;
            // Formatted with kDateFormat, so the label and _date keep the layout parsed the next
            // time the picker opens.
            form->_date = foundation::DateFormat::format(picked, kDateFormat);
            if (form->dtimeLabel) form->dtimeLabel->text = form->_date;
        },
        [] {}, view());
    // Nothing earlier than the moment the picker opens with can be chosen.
    sheet->minimumDate = start.value_or(0);
    sheet->show();
}

void MovableAddController::openModePicker() {
    acttype = titlesOf(AllActmode());
    // No modes (not loaded yet, or none received): there is nothing to pick from.
    if (acttype.empty()) return;
    std::weak_ptr<MovableAddController> weak = weakSelf<MovableAddController>();
    // The wheel starts at the first mode whatever its title says.
    kit::StringPickerSheet::show(
        std::nullopt, {acttype}, nlohmann::json::array({0}),
        [weak](const nlohmann::json&, const nlohmann::json& indexes) {
            auto form = weak.lock();
            if (!form || !indexes.is_array() || indexes.empty()) return;
            // A negative index is ignored here; chooseMode rejects one past the list.
            const long long chosen = foundation::integerValue(indexes[0]);
            if (chosen < 0) return;
            form->chooseMode(static_cast<std::size_t>(chosen));
        },
        nullptr, view());
}

void MovableAddController::chooseMode(std::size_t index) {
    if (index >= ActmodeList.size()) return;
    // row records the last pick and is shared with the sub-mode picker, which overwrites it.
    row = index;
    const Mode& mode = ActmodeList[index];
    const auto& id = mode.id;
    // Another mode makes the sub-mode chosen under the former one meaningless.
    if (!ActAddParam.contains("actmode") || !id || ActAddParam["actmode"] != *id) clearSubMode();
    getlistCommmode(index);
    if (actmodeLabel) {
        actmodeLabel->text = mode.title;
        actmodeLabel->textColor = kChosenColor;
    }
    // A mode without id removes "actmode", so the former mode's id is not sent.
    if (id)
        ActAddParam["actmode"] = *id;
    else
        ActAddParam.erase("actmode");
}

void MovableAddController::clearSubMode() {
    ActAddParam.erase("commmode");
    if (commmodeLabel) {
        commmodeLabel->text = m_subModePrompt;
        commmodeLabel->textColor = m_subModePromptColor;
    }
}

void MovableAddController::openSubModePicker() {
    // While the mode label still shows its prompt text, no mode has been picked and the sub-mode
    // picker refuses with a notice.
    if (!actmodeLabel || actmodeLabel->text == modePrompt) {
        ui::showNotice("请先选择活动方式");
        return;
    }
    const auto titles = titlesOf(AllCommmode);
    // A mode without sub-modes has nothing to pick.
    if (titles.empty()) return;
    std::weak_ptr<MovableAddController> weak = weakSelf<MovableAddController>();
    kit::StringPickerSheet::show(
        std::nullopt, {titles}, nlohmann::json::array({0}),
        [weak](const nlohmann::json&, const nlohmann::json& indexes) {
            auto form = weak.lock();
            if (!form || !indexes.is_array() || indexes.empty()) return;
            const long long chosen = foundation::integerValue(indexes[0]);
            // The index is checked against AllCommmode as it is when the pick arrives, since a
            // mode change may have replaced the list.
            if (chosen < 0 || static_cast<std::size_t>(chosen) >= form->AllCommmode.size()) return;
            form->row = static_cast<std::size_t>(chosen);
            const auto& subMode = form->AllCommmode[form->row];
            if (form->commmodeLabel) {
                form->commmodeLabel->text = subMode.title;
                form->commmodeLabel->textColor = kChosenColor;
            }
            // A sub-mode without id removes "commmode" rather than keeping the former one.
            if (subMode.id)
                form->ActAddParam["commmode"] = *subMode.id;
            else
                form->ActAddParam.erase("commmode");
        },
        nullptr, view());
}

void MovableAddController::addActPhoto() {
    auto sheet = kit::ActionSheet::make(std::nullopt, weakSelf<kit::ActionSheetDelegate>(), "取消", std::nullopt,
                                        {"拍照", "从手机相册中选择"});
    // The tag lets clickedButtonAtIndex ignore any other action sheet that reports to this form.
    sheet->tag = 101;
    sheet->showInView(view());
}

void MovableAddController::clickedButtonAtIndex(kit::ActionSheet& sheet, int buttonIndex) {
    if (sheet.tag != 101) return;
    std::optional<kit::ImagePickerSourceType> source;
    // Button 0 is the camera and button 1 the album; cancel or any other index opens nothing.
    if (buttonIndex == 0) {
        if (!kit::ImagePickerController::isSourceTypeAvailable(kit::ImagePickerSourceType::Camera)) {
            ui::showNotice("对不起，当前设备没有照相机");
            return;
        }
        source = kit::ImagePickerSourceType::Camera;
    } else if (buttonIndex == 1) {
        source = kit::ImagePickerSourceType::PhotoLibrary;
    }
    if (!source) return;
    auto picker = std::make_shared<kit::ImagePickerController>();
    picker->sourceType = *source;
    if (*source == kit::ImagePickerSourceType::PhotoLibrary) picker->mediaTypes = {"public.image"};
    // With editing allowed, the delegate receives the edited image.
    picker->allowsEditing = true;
    picker->delegate = this;
    presentViewController(picker, true);
}

void MovableAddController::didFinishPickingImage(kit::ImagePickerController& picker, const kit::Image& edited) {
    auto payload = ui::photoPayload(edited);
    picker.dismissViewControllerAnimated(true);
    // The form shows the photo as it will travel.
    if (auto image = actImg.lock()) {
        // If the JPEG does not decode, the edited image stretched to a kPhotoSide square is shown
        // instead.
        image->image = kit::Image::decode(payload.jpeg).value_or(edited.stretchedTo(ui::kPhotoSide, ui::kPhotoSide));
    }
    // The Base64 text is what goes out as "pic"; a later pick replaces it.
    _encodedImageStr = std::move(payload.base64);
}

void MovableAddController::imagePickerControllerDidCancel(kit::ImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
}

void MovableAddController::addAct() {
    // One publication at a time: a second tap while the first is on its way would publish twice.
    if (m_submitting) return;
    const std::string title = titleField ? titleField->text() : "";
    const std::string address = adrTextField ? adrTextField->text() : "";
    if (title.empty()) {
        ui::showNotice("请输入活动名称");
        return;
    }
    if (address.empty()) {
        ui::showNotice("请输入活动地址");
        return;
    }
    // The texts are written again on each attempt, over those of an earlier one. The mode and
    // sub-mode are already in the object.
    ActAddParam["title"] = title;
    // The date label's text is sent when the label is connected, otherwise _date.
    ActAddParam["dtime"] = dtimeLabel ? dtimeLabel->text : _date;
    ActAddParam["adr"] = address;
    ActAddParam["content"] = contentTextField ? contentTextField->text() : "";
    // "uid" and "pic" are removed when absent, so values from an earlier attempt do not linger.
    if (user && user->email)
        ActAddParam["uid"] = *user->email;
    else
        ActAddParam.erase("uid");
    if (_encodedImageStr)
        ActAddParam["pic"] = *_encodedImageStr;
    else
        ActAddParam.erase("pic");
    if (!HttpHelper::NetWorkIsOK()) {
        ui::showNotice("请检查网络");
        kit::Hud::shared().dismiss();
        return;
    }
    kit::Hud::shared().showWithStatus("正在提交...", kit::Hud::Mask::Clear);
    requestSverWitParam(ActAddParam);
}

void MovableAddController::requestSverWitParam(const nlohmann::json& params) {
    // A second reachability test. If it fails, the HUD goes away with no notice and m_submitting
    // stays false, so the form can be sent again.
    if (!HttpHelper::isNetWorkReachable()) {
        kit::Hud::shared().dismiss();
        return;
    }
    m_submitting = true;
    // The reply comes back as a raw body, which published parses itself; only a JSON content type
    // is accepted.
    net::HttpClient client(net::HttpClient::ReplyKind::Raw);
    client.setAcceptableContentTypes(std::set<std::string>{"application/json"});
    const std::string url = Config::shared().appBase() + "api/" + "app2/addact?";
    auto self = this->self<MovableAddController>();
    // Both callbacks hold the form strongly until the request ends.
    client.GET(
        url, params, [self](const net::HttpReply& reply) { self->published(reply.body); },
        [self](const net::HttpFailure&) {
            // Clearing the flag lets the same input be sent again from the form as it stands.
            self->m_submitting = false;
            ui::showNotice("网络错误");
            kit::Hud::shared().dismiss();
        });
}

void MovableAddController::published(const std::string& body) {
    m_submitting = false;
    // Status 1 shows success and pops the form if it is on top. Any other reply shows its "msg" if
    // it has one and leaves the form open with its input.
    const auto reply = ReplyEnvelope::parseObject(body);
    if (reply && ReplyEnvelope::statusEqualsNumberOne(*reply)) {
        ui::showNotice("发布成功");
        kit::Hud::shared().dismiss();
        if (auto* navigation = navigationController()) {
            if (navigation->topViewController() == this) navigation->popViewControllerAnimated(true);
        }
        return;
    }
    if (reply) {
        if (auto message = ReplyEnvelope::msg(*reply)) ui::showNotice(message);
    }
    kit::Hud::shared().dismiss();
}

void MovableAddController::connect(kit::Connections& c) {
    kit::TableViewController::connect(c);
    // The outlet names must match those in the storyboard scene; an unmatched outlet stays empty
    // and the code above skips it.
    c.outlet("titleField", titleField);
    c.outlet("adrTextField", adrTextField);
    c.outlet("contentTextField", contentTextField);
    c.outlet("dtimeLabel", dtimeLabel);
    c.outlet("actmodeLabel", actmodeLabel);
    c.outlet("commmodeLabel", commmodeLabel);
    c.outlet("addActPhotoBtn", addActPhotoBtn);
    c.outlet("actImg", actImg);
}
