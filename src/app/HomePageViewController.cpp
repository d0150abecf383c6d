/*
 * Runs the home board. On load it subscribes to "userAct" notifications, fills the exam date and
 * countdown labels from the init document and reads the stored user. A button's tag picks an entry
 * of kEntries. Entries that need a user open the login screen while none is loaded, and tag 0
 * receives the exam month and countdown before it is pushed.
 */
#include "app/HomePageViewController.h"

#include "app/PlanCalendarTarget.h"
#include "core/StoredDocuments.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "foundation/DateFormat.h"
#include "foundation/Files.h"
#include "foundation/Values.h"
#include "kit/Storyboard.h"

namespace {

// One board entry: the storyboard and scene of its screen, and whether it opens only with a loaded
// user.
struct Entry {
    bool needsUser;
    const char* storyboard;
    const char* scene;
};

// The seven entries of the board, by tag.
const Entry kEntries[] = {
    {true, "Main", "TimesPlanViewController"},  // plan calendar
    {false, "OpenClassBody", "OC"},              // open courses
    {false, "Activity", "ActivityList"},         // activity list
    {true, "OrdersBody", "Orders"},              // order list
    {true, "Main", "HistoryScore"},              // score history
    {true, "Activity", "SeatList"},              // seat numbers
    {false, "SearchBody", "ZY"},                 // majors search
};

} // namespace

void HomePageViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // The observer holds only a weak reference, so the notification center never keeps the
    // controller alive, and a note that arrives after the controller is gone is ignored.
    std::weak_ptr<HomePageViewController> weak = weakSelf<HomePageViewController>();
    foundation::NotificationCenter::defaultCenter().addObserver(
        weak, "userAct", [weak](const foundation::Notification& note) {
            if (auto self = weak.lock())
                self->doUserHandle(note);
        });
    update();
    getUserInfo();
}

void HomePageViewController::connect(kit::Connections& c) {
    kit::ViewController::connect(c);
    c.outlet("dateText", dateText);
    c.outlet("days", days);
    c.action("btnPressed:", [this](kit::View& sender) { btnPressed(sender); });
}

void HomePageViewController::update() {
    std::optional<std::string> date;
    // Without an init document, _kaoshi_month keeps its earlier value and the date falls back to
    // today.
    if (auto init = StoredDocuments::readInit()) {
        date = foundation::textForm(foundation::find(*init, "kaoshi_time"));
        _kaoshi_month = foundation::textForm(foundation::find(*init, "kaoshi_month"));
    }
    if (!date)
        date = foundation::DateFormat::format(foundation::DateFormat::now(), "yyyy-MM-dd");
    if (auto label = dateText.lock())
        label->text = *date;
    // Set after the date label, since getRemainingDays reads that label's text back.
    if (auto label = days.lock())
        label->text = getRemainingDays();
}

std::string HomePageViewController::getRemainingDays() {
    auto label = dateText.lock();
    if (!label)
        return {};
    auto exam = foundation::DateFormat::parse(label->text, "yy-MM-dd");
    if (!exam)
        return {};
    // Counted by calendar date, so the day before the exam shows 1 whatever the hour, also across a day that
    // starts at 01:00 because the zone skips its midnight.
    return std::to_string(foundation::DateFormat::calendarDaysBetween(foundation::DateFormat::now(), *exam));
}

void HomePageViewController::doUserHandle(const foundation::Notification& note) {
    const auto* info = foundation::find(note.userInfo, "info");
    // Only login and logout re-read the stored user; any other info leaves _user as it is.
    if (foundation::isEqualToText(info, "login") || foundation::isEqualToText(info, "logout"))
        getUserInfo();
}

void HomePageViewController::getUserInfo() { _user = UserModel::load(); }

void HomePageViewController::btnPressed(kit::View& sender) { openEntry(sender.tag); }

void HomePageViewController::openEntry(int tag) {
    // Tags outside 0 to 6 are ignored. Tag 3, for instance, opens scene Orders of storyboard
    // OrdersBody, or the login screen when _user is empty.
    if (tag < 0 || tag >= static_cast<int>(std::size(kEntries)))
        return;
    const Entry& entry = kEntries[tag];
    if (entry.needsUser && !_user) {
        auto login = kit::Storyboard::named("Main")->instantiateViewControllerWithIdentifier("LoginNav");
        presentViewController(login, true);
        return;
    }
    std::shared_ptr<kit::ViewController> screen;
    try {
        screen = kit::Storyboard::named(entry.storyboard)->instantiateViewControllerWithIdentifier(entry.scene);
    } catch (const kit::KitError& error) {
        // A screen not built yet must not take the menu down with it.
        foundation::Console::log(error.what());
        return;
    }
    if (tag == 0) {
        // A screen that is not a PlanCalendarTarget is pushed without the month and countdown, and
        // a lost countdown label hands over an empty string.
        if (auto plan = std::dynamic_pointer_cast<PlanCalendarTarget>(screen)) {
            plan->setCurrentM(_kaoshi_month);
            auto label = days.lock();
            plan->setRemainingDays(label ? label->text : std::string());
        }
    }
    // Without a navigation controller, the built screen is dropped unshown.
    if (auto* nav = navigationController())
        nav->pushViewController(screen, true);
}
