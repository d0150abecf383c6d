/*
 * Drives the order form. Row taps open pickers for city, district and four subject slots, and each
 * choice writes a key into orderParam and updates its labels. When editing of the ticket field
 * ends, a name lookup starts. refreshUI decides whether a cover hides the form, and post checks
 * the labels and sends orderParam with the account's keys; on success loadOrder pushes the orders
 * screen. kmArray passes each slot's exam period to the catalogue reader, and viewchange marks a
 * push to the picker so that leaving does not empty the form. The click flag blocks a second
 * submission until a reply or a failure arrives.
 */
#include "orders/sorderViewController.h"

#include "app/AppDelegate.h"
#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/StoredDocuments.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Text.h"
#include "foundation/UserDefaults.h"
#include "foundation/Values.h"
#include "kit/Application.h"
#include "kit/Hud.h"
#include "kit/PickerSheets.h"
#include "kit/Storyboard.h"
#include "orders/SelectKmControllerTableViewController.h"
#include "orders/dataDAO.h"
#include "ui/ScreenHelpers.h"

#include <algorithm>
#include <cstdio>

using nlohmann::json;

namespace {

// Indexed by slot 0 to 3: clearSlot and clean put a slot's placeholder back into its code label,
// and kSlotKeys names that slot's key in orderParam.
const char* const kSlotPlaceholders[4] = {"科目一", "科目二", "科目三", "科目四"};
const char* const kSlotKeys[4] = {"km1", "km2", "km3", "km4"};
// clean puts these texts back, and didSelectRowAtIndexPath and post treat a label that still shows
// one as not chosen.
constexpr const char* kCityPlaceholder = "城市";
constexpr const char* kDistrictPlaceholder = "行政区";

// Chosen values are drawn in this colour, and placeholders are drawn in light grey.
kit::Color chosenColor() { return kit::Color::rgb(97, 135, 224); }

// Shared by every instance. refreshUI reads it to pick the table's top offset on systems below 9.
bool processRowTapped = false;

bool olderThanNine() {
    return foundation::doubleValueOfText(kit::Application::shared().systemVersion()) < 9.0;
}


void warn(const std::optional<std::string>& message, std::weak_ptr<kit::AlertViewDelegate> delegate = {}) {
    kit::AlertView::make("警告", message, std::move(delegate), "确定")->show();
}


// A value of absent or null removes the key, as setting nil does.
// A subject already in another slot is not offered again: without a numeric exam period the period rule
// alone would let one subject fill all four slots.
SubjectList withoutSubjectsOfOtherSlots(const SubjectList& offered, const json& orderParam, int slot) {
    // Collects the codes that orderParam holds under the other three slot keys; for slot 2 it
    // reads km1, km2 and km4.
    std::vector<std::string> taken;
    for (int other = 0; other < 4; ++other) {
        if (other == slot) continue;
        const std::string key = "km" + std::to_string(other + 1);
        if (auto code = foundation::textForm(foundation::find(orderParam, key))) taken.push_back(*code);
    }
    // With nothing taken elsewhere, the offered list passes through as it is.
    if (taken.empty()) return offered;
    std::vector<std::size_t> kept;
    kept.reserve(offered.size());
    for (std::size_t i = 0; i < offered.size(); ++i) {
        auto code = foundation::textForm(foundation::find(offered[i], "kmdm"));
        // An entry without a readable code is kept, since it cannot match a taken one.
        if (!code || std::find(taken.begin(), taken.end(), *code) == taken.end()) kept.push_back(i);
    }
    // When nothing was dropped the list comes back as it came; otherwise only the kept indexes are
    // selected.
    return kept.size() == offered.size() ? offered : offered.select(kept);
}

// Taking the pointer from foundation::find means a missing field and a null field both clear the
// key, so no value from an earlier choice stays behind.
void setParam(json& params, const char* key, const json* value) {
    if (!value || value->is_null()) params.erase(key);
    else params[key] = *value;
}

// Overload for the account fields: an empty optional removes the key, e.g. uk while nobody is
// signed in.
void setParam(json& params, const char* key, const std::optional<std::string>& value) {
    if (!value) params.erase(key);
    else params[key] = *value;
}

// The row a list picker reports for its one column: the row number when the wheel was moved, else the row
// of the initial selection, which is always the first.
std::size_t pickedRow(const json& indexes) {
    // Anything other than a non-empty array with a numeric first element gives row 0, and negative
    // numbers become 0; callers still check the row against their own list.
    if (!indexes.is_array() || indexes.empty()) return 0;
    const json& first = indexes[0];
    if (!foundation::isNumber(first)) return 0;
    long long value = foundation::integerValue(first);
    return value < 0 ? 0 : static_cast<std::size_t>(value);
}

// Joins the picked text of every column with spaces, and a value with no text form becomes an
// empty part; a one-column sheet gives just its one text.
std::string joinedTexts(const json& values) {
    std::vector<std::string> parts;
    if (values.is_array())
        for (const auto& value : values) parts.push_back(foundation::textForm(value).value_or(""));
    return foundation::join(parts, " ");
}

} // namespace

// One zero period for each of the four empty slots; viewDidLoad and clean reset it the same way.
sorderViewController::sorderViewController() : kit::TableViewController(kit::TableStyle::Grouped) {
    kmArray = json::array({0, 0, 0, 0});
}

sorderViewController::~sorderViewController() = default;

bool sorderViewController::rowTapped() { return processRowTapped; }

// Callers pass only slots 0 to 3: the loops, the four clear actions, openPicker for rows 0 to 3,
// and getkminfo after its range check.
std::shared_ptr<kit::Label> sorderViewController::codeLabel(int slot) const {
    const std::shared_ptr<kit::Label>* labels[4] = {&kmdm1, &kmdm2, &kmdm3, &kmdm4};
    return *labels[slot];
}

std::shared_ptr<kit::Label> sorderViewController::nameLabel(int slot) const {
    const std::shared_ptr<kit::Label>* labels[4] = {&kmmc1, &kmmc2, &kmmc3, &kmmc4};
    return *labels[slot];
}

std::shared_ptr<kit::Button> sorderViewController::clearButton(int slot) const {
    const std::shared_ptr<kit::Button>* buttons[4] = {&km1btn, &km2btn, &km3btn, &km4btn};
    return *buttons[slot];
}

// --- loading and appearing ---------------------------------------------------------------------------------

void sorderViewController::viewDidLoad() {
    kit::TableViewController::viewDidLoad();
    std::weak_ptr<sorderViewController> weak = weakSelf<sorderViewController>();
    // The weak capture keeps the notification centre from holding the form, and each "userAct"
    // notice runs refreshUI again.
    foundation::NotificationCenter::defaultCenter().addObserver(weak, "userAct",
                                                                [weak](const foundation::Notification&) {
                                                                    if (auto self = weak.lock()) self->refreshUI();
                                                                });
    getUserInfo();
    orderParam = json::object();
    kmArray = json::array({0, 0, 0, 0});
    tableView().tableFooterView = tableFooterView();
    // shouldChangeCharactersInRange still refuses everything but digits, whatever this keyboard
    // offers.
    if (textfield) textfield->keyboardType = kit::KeyboardNumbersAndPunctuation;
}

// The submit button is 44 points high and inset 20 points on each side, so a 320-point screen
// gives a 280-point button.
std::shared_ptr<kit::View> sorderViewController::tableFooterView() {
    const double width = kit::Application::shared().mainScreenBounds().size.width;
    auto footer = std::make_shared<kit::View>(kit::Rect{0, 0, width, 44});
    auto button = std::make_shared<kit::Button>(kit::Rect{20, 0, width - 40, 44}, kit::ButtonType::System);
    button->setTitle("确  定");
    button->tintColor = kit::Color::whiteColor();
    button->backgroundColor = kit::Color::rgb(36, 166, 253, 1);
    button->layer.cornerRadius = 5;
    button->actionNames.push_back("post:");
    std::weak_ptr<sorderViewController> weak = weakSelf<sorderViewController>();
    // A tap that arrives after the controller is gone does nothing.
    button->addTarget(kit::ControlEvent::TouchUpInside, [weak](kit::View& sender, const kit::Touch&) {
        if (auto self = weak.lock()) self->post(&sender);
    });
    footer->addSubview(button);
    return footer;
}

void sorderViewController::viewWillAppear(bool animated) {
    for (int slot = 0; slot < 4; ++slot) {
        auto name = nameLabel(slot);
        // A clear button shows only while its slot has a subject name; a missing name label counts
        // as empty.
        if (auto button = clearButton(slot)) button->hidden = !name || name->text.empty();
    }
    // The reader is rebuilt and the catalogue reloaded on each appearance. An empty city list here
    // makes refreshUI show the network message.
    data = std::make_shared<dataDAO>();
    data->loadJson();
    AllCity = data->getlistcities();
    kit::TableViewController::viewWillAppear(animated);
    // Back from the picker, viewchange is cleared, so the next departure to anywhere else empties
    // the form.
    viewchange = false;
    refreshUI();
}

// --- the cover -------------------------------------------------------------------------------------------

void sorderViewController::refreshUI() {
    if (auto delegate = AppDelegate::shared()) delegate->initData();
    // Every appearance and every sign-in or sign-out: the requests that follow carry the current account.
    getUserInfo();

    const kit::Rect screen = kit::Application::shared().mainScreenBounds();
    // Below system 9 the table's frame is set by hand: its top is at 64 until the first row tap,
    // and at 0 after it.
    if (olderThanNine())
        tableView().setFrame({0, processRowTapped ? 0.0 : 64.0, screen.size.width, screen.size.height});

    const auto init = StoredDocuments::readInit();
    // document is null when nothing was stored, and is passed on that way to every lookup below.
    const json* document = init ? &*init : nullptr;
    const bool hasUser = foundation::UserDefaults::standard().contains(UserModel::userDataKey);

    // The first check that matches decides the cover, in this order: an update offer, then a
    // missing catalogue, then no user, then the status flag.
    if (ui::offerNewerVersion(document, weakSelf<kit::AlertViewDelegate>())) {
        showCover("请前去更新");
        return;
    }
    if (AllCity.empty()) {
        showCover("请检查网络");
        return;
    }
    if (!newView) addWarringView();
    if (!hasUser) {
        // Only a hidden cover is given a new frame (64 points higher below system 9), so a cover
        // that is already showing keeps its frame.
        if (newView->hidden) {
            newView->setFrame({0, olderThanNine() ? -64.0 : 0.0, screen.size.width, screen.size.height});
            newView->hidden = false;
        }
        msg->text = "请先登陆";
        return;
    }
    // Only a status equal to one opens the form; any other status, or none, shows the document's
    // tips on the cover.
    if (foundation::isEqualToNumberOne(foundation::find(document, "status"))) {
        newView->hidden = true;
        return;
    }
    showCover(ui::fieldText(document, "tips"));
}

void sorderViewController::showCover(const std::string& text) {
    // The cover is built on first use, so callers need not check newView first.
    if (!newView) addWarringView();
    msg->text = text;
    newView->hidden = false;
}

void sorderViewController::addWarringView() {
    const kit::Rect screen = kit::Application::shared().mainScreenBounds();
    // The height is the screen's less 64 and 49 points; a 568-point screen gives a 455-point
    // cover.
    newView = std::make_shared<kit::View>(kit::Rect{0, 0, screen.size.width, screen.size.height - 64 - 49});
    newView->backgroundColor = kit::Color::whiteColor();
    newView->outletName = "cover";
    const kit::Rect cover = newView->frame();
    // The message label fills the cover's height, is centred 20 points in from each side, and
    // takes any number of lines so long tips wrap.
    msg = std::make_shared<kit::Label>(kit::Rect{0, 0, screen.size.width - 40, cover.size.height});
    msg->setCenter({cover.size.width / 2, cover.size.height / 2});
    msg->textColor = kit::Color::blueColor();
    msg->font = kit::Font::system(14);
    msg->textAlignment = kit::TextAlignment::Center;
    msg->numberOfLines = 0;
    msg->outletName = "msg";
    newView->addSubview(msg);
    tableView().addSubview(newView);
}

// --- rows --------------------------------------------------------------------------------------------------

void sorderViewController::didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath path) {
    // Ends ticket editing before any picker opens; processRowTapped turns true for every instance.
    processRowTapped = true;
    endTicketEditing();
    // getkminfo later reads index.row as the slot that the picker's choice fills.
    index = path;
    cityname.clear();
    if (path.section == 0 && path.row == 1) {
        // Names follow AllCity's order, so the row picked in chooseCity indexes AllCity directly.
        for (const auto& entry : AllCity)
            cityname.push_back(ui::fieldText(entry, "dqmc"));
        if (cityname.empty()) return;
        std::weak_ptr<sorderViewController> weak = weakSelf<sorderViewController>();
        kit::StringPickerSheet::show(
            std::nullopt, {cityname}, json::array({cityname.front()}),
            [weak](const json& values, const json& indexes) {
                if (auto self = weak.lock()) self->chooseCity(values, indexes);
            },
            {}, view());
    } else if (path.section == 0 && path.row == 2) {
        if (!city || city->text == kCityPlaceholder) {
            kit::Hud::shared().showErrorWithStatus("请先选择城市");
            return;
        }
        // A reader dropped on a memory warning reads as an empty catalogue until the next appearance.
        const json districts = data ? data->getlistarea(row) : json::array();
        std::vector<std::string> names;
        for (const auto& entry : districts)
            names.push_back(ui::fieldText(entry, "dqmc"));
        if (names.empty()) return;
        std::weak_ptr<sorderViewController> weak = weakSelf<sorderViewController>();
        kit::StringPickerSheet::show(
            std::nullopt, {names}, json::array({names.front()}),
            [weak, districts](const json& values, const json& indexes) {
                if (auto self = weak.lock()) self->chooseDistrict(districts, values, indexes);
            },
            {}, view());
    } else if (path.section == 1 && path.row >= 0 && path.row <= 3) {
        openPicker(path.row);
    }
}

void sorderViewController::chooseCity(const json& values, const json& indexes) {
    const std::size_t chosen = pickedRow(indexes);
    // A row past the catalogue leaves the form unchanged.
    if (chosen >= AllCity.size()) return;
    // A district belongs to one city: another city takes the chosen district away with it.
    if (chosen != row) resetDistrict();
    if (city) {
        city->text = joinedTexts(values);
        city->textColor = chosenColor();
    }
    // row is stored after the comparison, so choosing the same city again keeps the district,
    // while a move from row 2 to row 5 clears it.
    row = chosen;
    // bkcs takes the city's "dqdm", or is removed when the entry has none.
    setParam(orderParam, "bkcs", foundation::find(AllCity[row], "dqdm"));
}

void sorderViewController::resetDistrict() {
    if (area) {
        area->text = kDistrictPlaceholder;
        area->textColor = kit::Color::lightGrayColor();
    }
    orderParam.erase("bkdq");
}

void sorderViewController::chooseDistrict(const json& districts, const json& values, const json& indexes) {
    const std::size_t chosen = pickedRow(indexes);
    // A row outside the captured list is ignored.
    if (chosen >= districts.size()) return;
    setParam(orderParam, "bkdq", foundation::find(districts[chosen], "dqdm"));
    if (area) {
        area->text = joinedTexts(values);
        area->textColor = chosenColor();
    }
}

void sorderViewController::openPicker(int slot) {
    // Set before the push so that viewWillDisappear keeps the choices while the picker is on top.
    viewchange = true;
    auto picker = kit::Storyboard::named("OrderBody")->instantiate<SelectKmControllerTableViewController>("SelectKm");
    // delegate is weak; within this method only the local picker keeps the picker alive.
    delegate = picker;
    // The reader chooses from kmArray which subjects suit this slot; without a reader the list is
    // empty.
    subject = data ? data->getlistsubject(kmArray, static_cast<std::size_t>(slot)) : SubjectList();
    subject = withoutSubjectsOfOtherSlots(subject, orderParam, slot);
    if (auto receiver = delegate.lock()) receiver->subject(subject);
    if (auto* navigation = navigationController()) navigation->pushViewController(picker, true);
}

// --- subject slots -----------------------------------------------------------------------------------------

void sorderViewController::getkminfo(const json& entry) {
    // The picker reports only the entry, so the slot comes from the row tapped before it opened.
    const int slot = index.row;
    if (slot < 0 || slot > 3) return;
    const json* code = foundation::find(entry, "kmdm");
    if (auto label = codeLabel(slot)) {
        label->text = foundation::textForm(code).value_or("");
        label->textColor = chosenColor();
    }
    if (auto label = nameLabel(slot)) label->text = ui::fieldText(entry, "kmmc");
    // The slot key takes the entry's "kmdm", or is removed when the entry has none.
    setParam(orderParam, kSlotKeys[slot], code);
    const json* period = foundation::find(entry, "ksjd");
    // Later slots' lists read this period; an entry without "ksjd" stores 0, the same as an empty
    // slot.
    kmArray[static_cast<std::size_t>(slot)] = period && !period->is_null() ? *period : json(0);
    if (auto button = clearButton(slot)) button->hidden = false;
}

// Undoes getkminfo for one slot: placeholder code, empty name, period 0, hidden button and no slot
// key, so the subject is offered to the other slots again.
void sorderViewController::clearSlot(int slot, kit::View&) {
    if (auto label = codeLabel(slot)) {
        label->text = kSlotPlaceholders[slot];
        label->textColor = kit::Color::lightGrayColor();
    }
    if (auto label = nameLabel(slot)) label->text.clear();
    kmArray[static_cast<std::size_t>(slot)] = 0;
    if (auto button = clearButton(slot)) button->hidden = true;
    orderParam.erase(kSlotKeys[slot]);
}

// --- the ticket field and the name lookup ------------------------------------------------------------------

bool sorderViewController::shouldChangeCharactersInRange(kit::TextField& field, kit::Range range,
                                                         const std::string& replacement) {
    // A paste that holds any character other than a digit is refused whole.
    if (!foundation::consistsOf(replacement, "1234567890")) return false;
    // Lengths are counted in UTF-16 units, and the range is capped at the current text. With 12
    // digits, typing one more gives 13 and is refused, while replacing one of them gives 12 and is
    // accepted.
    const std::size_t current = foundation::utf16Length(field.text());
    const std::size_t replaced = std::min(range.length, current);
    return current - replaced + foundation::utf16Length(replacement) < 13;
}

bool sorderViewController::textFieldShouldReturn(kit::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void sorderViewController::textFieldDidEndEditing(kit::TextField& field) {
    // An empty field has nobody to look up; after a reset the form may already be off screen.
    if (field.text().empty()) return;
    json params = json::object();
    // uk is left out when nobody is signed in.
    setParam(params, "uk", user ? user->uk : std::nullopt);
    params["zkzh"] = field.text();
    requestzkzxm(params);
}

void sorderViewController::endTicketEditing() {
    if (textfield && textfield->isEditing()) textfield->resignFirstResponder();
}

void sorderViewController::requestzkzxm(const json& params) {
    // Offline, only the network message shows and no request is sent.
    if (!HttpHelper::NetWorkIsOK()) {
        kit::Hud::shared().showErrorWithStatus("请检查网络");
        return;
    }
    ui::setNetworkActivity(true);
    // The ticket asked about is kept so that the reply can be matched against the field's text
    // when it arrives.
    const std::string asked = ui::fieldText(params, "zkzh");
    const std::string url = Config::shared().examBase() + "kvt/" + "appAction_queryExaminmeeByName.action?";
    // The strong capture keeps the controller alive until the reply is handled.
    auto self = this->self<sorderViewController>();
    HttpHelper::get(url, params,
                    [self, asked](const HttpHelper::Response&, const std::optional<std::string>& body,
                                  const std::optional<net::Error>& error) {
                        if (body && !error) {
                            // Runs synchronously, capturing by reference, because body lives only
                            // for this callback.
                            foundation::MainQueue::sync([&] { self->loadzkzxm(*body, asked); });
                        } else {
                            foundation::MainQueue::async([self, asked] {
                                // Only while the field still asks about this ticket.
                                if (self->textfield && self->textfield->text() == asked)
                                    kit::Hud::shared().showErrorWithStatus("请检查网络");
                            });
                        }
                        // The activity indicator goes off after either branch.
                        foundation::MainQueue::async([] { ui::setNetworkActivity(false); });
                    });
}

void sorderViewController::loadzkzxm(const std::string& body, const std::string& askedTicket) {
    // A reply to an older ticket (the candidate typed on, or the form was reset) belongs to nobody now.
    if (!textfield || textfield->text() != askedTicket) return;
    const auto reply = foundation::parseJson(body);
    const json* document = reply ? &*reply : nullptr;
    // With status one, the first data entry's "uname" fills the name label; an empty or missing
    // list leaves the label as it was.
    if (foundation::isEqualToNumberOne(foundation::find(document, "status"))) {
        const json* list = foundation::find(document, "data");
        if (foundation::isArray(list) && !list->empty() && zkzxm)
            zkzxm->text = ui::fieldText((*list)[0], "uname");
        return;
    }
    // Any other reply shows its "msg" in a warning, which may have no text.
    kit::Hud::shared().dismiss();
    warn(foundation::textForm(foundation::find(document, "msg")));
}

// --- submission --------------------------------------------------------------------------------------------

void sorderViewController::post(kit::View*) {
    // click stays set from the moment requestOrder sends until its reply or failure.
    if (click) {
        warn(std::string("请勿重复提交"));
        return;
    }
    // Reloads the account so that uk and uid match whoever is signed in now.
    getUserInfo();
    endTicketEditing();
    auto delegateSelf = weakSelf<kit::AlertViewDelegate>();
    const std::string ticket = textfield ? textfield->text() : std::string();
    // The checks run in the form's order and only the first failure is shown, with this controller
    // as the alert's delegate.
    if (ticket.empty()) return warn(std::string("请输入准考证号"), delegateSelf);
    if (!city || city->text == kCityPlaceholder) return warn(std::string("请选择报考城市"), delegateSelf);
    if (!area || area->text == kDistrictPlaceholder) return warn(std::string("请选择报考地区"), delegateSelf);
    bool anySubject = false;
    // A slot counts as chosen by its name label, not by orderParam.
    for (int slot = 0; slot < 4; ++slot)
        if (auto name = nameLabel(slot); name && !name->text.empty()) anySubject = true;
    if (!anySubject) return warn(std::string("请至少选择一科"), delegateSelf);

    // uk and uid are removed when absent; pt is fixed at 2, and the URL also carries it.
    setParam(orderParam, "uk", uk);
    setParam(orderParam, "uid", uid);
    orderParam["zkzh"] = ticket;
    orderParam["pt"] = 2;
    requestOrder(orderParam);
}

void sorderViewController::requestOrder(const json& params) {
    kit::Hud::shared().showWithStatus("订单提交中..");
    // The status shows before the network check, so being offline is reported by dismissing it.
    if (!HttpHelper::NetWorkIsOK()) {
        kit::Hud::shared().dismiss();
        ui::showTitledNotice("提示", "请检查网络");
        return;
    }
    // Set only once the request goes out. Each failure path below clears it on the main queue, and
    // loadOrder clears it for any body.
    click = true;
    ui::setNetworkActivity(true);
    const std::string url =
        Config::shared().examBase() + "kvt/" + "appAction_createPaymentOrder.action?" + "pt=2&";
    auto self = this->self<sorderViewController>();
    HttpHelper::get(url, params,
                    [self](const HttpHelper::Response&, const std::optional<std::string>& body,
                           const std::optional<net::Error>& error) {
                        // An error wins over a body.
                        if (error) {
                            foundation::MainQueue::async([self] {
                                kit::Hud::shared().dismiss();
                                ui::showTitledNotice("提示", "网络错误");
                                self->click = false;
                            });
                        } else if (body) {
                            foundation::MainQueue::sync([&] { self->loadOrder(*body); });
                        } else {
                            foundation::MainQueue::async([self] {
                                kit::Hud::shared().dismiss();
                                ui::showTitledNotice("提示", "请检查网络");
                                self->click = false;
                            });
                        }
                        foundation::MainQueue::async([] { ui::setNetworkActivity(false); });
                    });
}

void sorderViewController::loadOrder(const std::string& body) {
    const auto reply = foundation::parseJson(body);
    const json* document = reply ? &*reply : nullptr;
    // Cleared before the status is read, so a refused order can be sent again.
    click = false;
    if (foundation::isEqualToNumberOne(foundation::find(document, "status"))) {
        auto orders = kit::Storyboard::named("OrdersBody")->instantiateViewControllerWithIdentifier("Orders");
        kit::Hud::shared().showSuccessWithStatus("订单提交成功，请前去支付..");
        if (auto* navigation = navigationController()) navigation->pushViewController(orders, true);
        return;
    }
    kit::Hud::shared().dismiss();
    warn(foundation::textForm(foundation::find(document, "msg")), weakSelf<kit::AlertViewDelegate>());
}

void sorderViewController::getUserInfo() {
    // Reloads the stored user; uk and uid follow it (uid from the email), and both are empty when
    // nobody is signed in.
    user = UserModel::load();
    uk = user ? user->uk : std::nullopt;
    uid = user ? user->email : std::nullopt;
}

// --- leaving -----------------------------------------------------------------------------------------------

void sorderViewController::viewWillDisappear(bool animated) {
    kit::TableViewController::viewWillDisappear(animated);
    // Leaving for anything but the picker empties the form; editing ends either way.
    if (!viewchange) clean();
    endTicketEditing();
}

void sorderViewController::clean() {
    // City and district go back to grey and their placeholders, and every slot back to its empty
    // state.
    for (auto* label : {&city, &area})
        if (*label) (*label)->textColor = kit::Color::lightGrayColor();
    for (int slot = 0; slot < 4; ++slot) {
        if (auto label = codeLabel(slot)) {
            label->textColor = kit::Color::lightGrayColor();
            label->text = kSlotPlaceholders[slot];
        }
        if (auto label = nameLabel(slot)) label->text.clear();
        if (auto button = clearButton(slot)) button->hidden = true;
    }
    if (zkzxm) zkzxm->text.clear();
    if (textfield) textfield->setText("");
    if (city) city->text = kCityPlaceholder;
    if (area) area->text = kDistrictPlaceholder;
    orderParam = json::object();
    kmArray = json::array({0, 0, 0, 0});
    // AllCity is emptied too; viewWillAppear reloads it from the reader.
    AllCity = json::array();
}

void sorderViewController::didReceiveMemoryWarning() {
    kit::TableViewController::didReceiveMemoryWarning();
    // The cover, the reader and the user are dropped: showCover and refreshUI rebuild the cover,
    // and viewWillAppear rebuilds the reader.
    if (newView) newView->removeFromSuperview();
    newView.reset();
    msg.reset();
    viewchange = false;
    data.reset();
    user.reset();
}

void sorderViewController::clickedButtonAtIndex(kit::AlertView&, int buttonIndex) {
    // Index 1 opens the store page; the warnings made in this file have a single button.
    if (buttonIndex == 1) ui::openStorePage();
}

// Binds the outlets by name and routes each of the four clear actions to its slot.
void sorderViewController::connect(kit::Connections& c) {
    kit::TableViewController::connect(c);
    c.outlet("textfield", textfield);
    c.outlet("zkzxm", zkzxm);
    c.outlet("city", city);
    c.outlet("area", area);
    c.outlet("kmdm1", kmdm1);
    c.outlet("kmdm2", kmdm2);
    c.outlet("kmdm3", kmdm3);
    c.outlet("kmdm4", kmdm4);
    c.outlet("kmmc1", kmmc1);
    c.outlet("kmmc2", kmmc2);
    c.outlet("kmmc3", kmmc3);
    c.outlet("kmmc4", kmmc4);
    c.outlet("km1btn", km1btn);
    c.outlet("km2btn", km2btn);
    c.outlet("km3btn", km3btn);
    c.outlet("km4btn", km4btn);
    c.action("km1btn:", [this](kit::View& sender) { km1btnTapped(sender); });
    c.action("km2btn:", [this](kit::View& sender) { km2btnTapped(sender); });
    c.action("km3btn:", [this](kit::View& sender) { km3btnTapped(sender); });
    c.action("km4btn:", [this](kit::View& sender) { km4btnTapped(sender); });
}
