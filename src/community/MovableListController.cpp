/*
 * Builds the activity list's two pages from scene "ActCell" and answers the paged container's
 * data-source and delegate questions. Both pages are ActivityViewController instances, told apart
 * by t (0 for "系统", 1 for "个人"). titles and controllers are filled in matching order, and the
 * answers are read from them. The "+" bar button pushes the publishing form, scene "ActAdd".
 */
#include "community/MovableListController.h"

#include "community/ActivityViewController.h"
#include "community/MovableAddController.h"
#include "kit/Storyboard.h"

namespace {

// The screen's own storyboard is used when it has one; otherwise "Activity" is loaded by name, so
// the scenes are found either way.
std::shared_ptr<kit::Storyboard> activityStoryboard(const kit::ViewController& screen) {
    if (auto own = screen.storyboard()) return own;
    return kit::Storyboard::named("Activity");
}

const kit::Color kBrand = kit::Color::rgb(36, 166, 253);

} // namespace

void MovableListController::viewDidLoad() {
    FJSlidingController::viewDidLoad();
    setTitle("精彩活动");
    datasouce = this;
    delegate = this;
    // The button's closure and both pages hold the list only weakly, so none of them keeps it
    // alive.
    std::weak_ptr<MovableListController> weak = weakSelf<MovableListController>();
    navigationItem().setRightBarButtonItem(kit::BarButtonItem::system(kit::BarButtonSystemItem::Add, [weak] {
        if (auto list = weak.lock()) list->myAction();
    }));
    auto storyboard = activityStoryboard(*this);
    auto system = storyboard->instantiate<ActivityViewController>("ActCell");
    auto personal = storyboard->instantiate<ActivityViewController>("ActCell");
    system->parentController = weak;
    personal->parentController = weak;
    titles = {"系统", "个人"};
    controllers = {system, personal};
    // Each page gets its index as t and becomes a child before reloadData asks the data source for
    // pages.
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        std::static_pointer_cast<ActivityViewController>(controllers[i])->t = static_cast<int>(i);
        addChildViewController(controllers[i]);
    }
    // Comes last: the data-source answers read titles and controllers, which are only complete
    // here.
    reloadData();
}

void MovableListController::myAction() {
    auto form = activityStoryboard(*this)->instantiate<MovableAddController>("ActAdd");
    // Without a navigation controller the form is created and then dropped.
    if (auto* navigation = navigationController()) navigation->pushViewController(form, true);
}

int MovableListController::numberOfPageInFJSlidingController(FJSlidingController&) {
    return static_cast<int>(titles.size());
}

std::shared_ptr<kit::ViewController> MovableListController::controllerAtIndex(FJSlidingController&, int index) {
    // An index outside the pages gives null rather than reading past the vector.
    if (index < 0 || static_cast<std::size_t>(index) >= controllers.size()) return nullptr;
    return controllers[static_cast<std::size_t>(index)];
}

std::optional<std::string> MovableListController::titleAtIndex(FJSlidingController&, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= titles.size()) return std::nullopt;
    return titles[static_cast<std::size_t>(index)];
}

std::optional<kit::Color> MovableListController::titleNomalColorInFJSlidingController(FJSlidingController&) {
    return kit::Color::grayColor();
}

// The same kBrand colour is used for the selected title and for the underline.
std::optional<kit::Color> MovableListController::titleSelectedColorInFJSlidingController(FJSlidingController&) {
    return kBrand;
}

std::optional<kit::Color> MovableListController::lineColorInFJSlidingController(FJSlidingController&) {
    return kBrand;
}

std::optional<double> MovableListController::titleFontInFJSlidingController(FJSlidingController&) {
    return 14.0;
}
