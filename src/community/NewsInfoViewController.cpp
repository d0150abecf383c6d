/*
 * Builds the news tabs: four SubNewsInfoViewController pages from scene "first" of storyboard
 * "Body", each with a cid of 1 to 4 matching its title's position. The paged container's counts,
 * pages, titles, colours and font are answered from titles and controllers. A selected index is
 * only logged.
 */
#include "community/NewsInfoViewController.h"

#include "community/SubNewsInfoViewController.h"
#include "foundation/Console.h"
#include "kit/Storyboard.h"

void NewsInfoViewController::viewDidLoad() {
    FJSlidingController::viewDidLoad();
    datasouce = this;
    delegate = this;
    auto body = kit::Storyboard::named("Body");
    std::vector<std::shared_ptr<SubNewsInfoViewController>> pages;
    // One page per title; the weak parent lets a page push its detail screen onto the container's
    // navigation controller.
    for (int i = 0; i < 4; ++i) {
        auto page = body->instantiate<SubNewsInfoViewController>("first");
        page->parentController = weakSelf<NewsInfoViewController>();
        pages.push_back(page);
    }
    titles = {"公告", "报名报考", "备考心得", "考籍毕业"};
    controllers = pages;
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        // "公告" gets cid 1 and "考籍毕业" gets 4; a page uses its cid in its request and in its cache
        // file's name.
        controllers[i]->cid = static_cast<int>(i) + 1;
        addChildViewController(controllers[i]);
    }
    reloadData();
}

int NewsInfoViewController::numberOfPageInFJSlidingController(FJSlidingController&) {
    return static_cast<int>(titles.size());
}

std::shared_ptr<kit::ViewController> NewsInfoViewController::controllerAtIndex(FJSlidingController&, int index) {
    // An index outside the pages gives null.
    if (index < 0 || index >= static_cast<int>(controllers.size())) return nullptr;
    return controllers[static_cast<std::size_t>(index)];
}

std::optional<std::string> NewsInfoViewController::titleAtIndex(FJSlidingController&, int index) {
    if (index < 0 || index >= static_cast<int>(titles.size())) return std::nullopt;
    return titles[static_cast<std::size_t>(index)];
}

std::optional<kit::Color> NewsInfoViewController::titleNomalColorInFJSlidingController(FJSlidingController&) {
    return kit::Color::grayColor();
}

std::optional<kit::Color> NewsInfoViewController::titleSelectedColorInFJSlidingController(FJSlidingController&) {
    return kit::Color::rgb(36, 166, 253);
}

std::optional<kit::Color> NewsInfoViewController::lineColorInFJSlidingController(FJSlidingController&) {
    return kit::Color::rgb(36, 166, 253);
}

std::optional<double> NewsInfoViewController::titleFontInFJSlidingController(FJSlidingController&) { return 14.0; }

void NewsInfoViewController::selectedIndex(FJSlidingController&, int index) {
    // A selection is only written to the console.
    foundation::Console::log(std::to_string(index));
}
