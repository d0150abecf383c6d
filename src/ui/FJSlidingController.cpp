/*
 * Builds a title strip over a horizontal page view and keeps the two in step. reloadData fills
 * pages and titles from the data source, a tapped title turns the page view, and a finished swipe
 * moves the strip. Both paths end in callBackWithIndex, which records currentIndex and tells the
 * delegate.
 */
#include "ui/FJSlidingController.h"

void FJSlidingController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // The strip and page view exist only after this; reloadData called earlier styles no strip and
    // sets no page.
    instance();
}

void FJSlidingController::instance() {
    currentIndex = 0;
    kit::View& root = view();
    segmentTapView = std::make_shared<SegmentTapView>(kit::Rect{0, kStripTop, root.bounds().size.width, kStripHeight});
    segmentTapView->backgroundColor = kit::Color::rgb(239, 239, 239);
    segmentTapView->delegate = this;
    root.addSubview(segmentTapView);

    pageController = std::make_shared<kit::PageViewController>(kit::PageTransitionStyle::Scroll,
                                                               kit::PageNavigationOrientation::Horizontal);
    // The strip is at 64 and 35 high, so the pages start at 99 and fill the rest, e.g. 568 of a
    // 667-point view.
    const double top = segmentTapView->frame().origin.y + segmentTapView->frame().size.height;
    pageController->view().setFrame(
        {0, top, root.frame().size.width, root.frame().size.height - (kStripHeight + kStripTop)});
    pageController->dataSource = this;
    pageController->delegate = this;
    // Our kit hands appearance calls down the tree of screens, so the page view is a child screen: pages that
    // belong to no screen yet then hear that they appear and find the navigation controller.
    addChildViewController(pageController);
    root.addSubview(pageController->viewPtr());
}

void FJSlidingController::reloadData() {
    viewControllers.clear();
    // The list is cleared in place because the strip holds this same list.
    segmentTitles->clear();
    if (datasouce) {
        const int count = datasouce->numberOfPageInFJSlidingController(*this);
        for (int i = 0; i < count; ++i)
            if (auto page = datasouce->controllerAtIndex(*this, i)) viewControllers.push_back(page);
        for (int i = 0; i < count; ++i)
            if (auto title = datasouce->titleAtIndex(*this, i)) segmentTitles->push_back(*title);
        if (segmentTapView) {
            segmentTapView->setDataArray(segmentTitles);
            if (auto size = datasouce->titleFontInFJSlidingController(*this)) segmentTapView->setTitleFont(*size);
            if (auto colour = datasouce->titleNomalColorInFJSlidingController(*this))
                segmentTapView->setTextNomalColor(*colour);
            if (auto colour = datasouce->titleSelectedColorInFJSlidingController(*this))
                segmentTapView->setTextSelectedColor(*colour);
            if (auto colour = datasouce->lineColorInFJSlidingController(*this)) segmentTapView->setLineColor(*colour);
        }
    }
    // With no pages there is nothing to show below the strip.
    if (pageController && !viewControllers.empty())
        pageController->setViewControllers({viewControllers.front()}, kit::PageNavigationDirection::Reverse, false);
}

int FJSlidingController::indexOfViewController(const kit::ViewController& controller) const {
    // Screens are compared by address, so an equal but distinct screen gives -1.
    for (std::size_t i = 0; i < viewControllers.size(); ++i)
        if (viewControllers[i].get() == &controller) return static_cast<int>(i);
    return -1;
}

void FJSlidingController::selectedIndex(int index) {
    if (!pageController || index < 0 || index >= static_cast<int>(viewControllers.size())) return;
    kit::PageNavigationDirection direction = kit::PageNavigationDirection::Forward;
    // The page view goes back only when currentIndex is above 0 and not below the target. From 2
    // to 1 or 2 to 2 goes back; from 0 to 0 goes forward.
    if (currentIndex > 0 && currentIndex >= index) direction = kit::PageNavigationDirection::Reverse;
    auto weak = weakSelf<FJSlidingController>();
    pageController->setViewControllers({viewControllers[static_cast<std::size_t>(index)]}, direction, true,
                                       [weak, index](bool) {
                                           if (auto self = weak.lock()) self->callBackWithIndex(index);
                                       });
}

void FJSlidingController::callBackWithIndex(int index) {
    if (index < 0 || index >= static_cast<int>(viewControllers.size())) return;
    // currentIndex moves even without a delegate, so the next tap's direction uses it.
    currentIndex = index;
    if (!delegate) return;
    delegate->selectedController(*this, *viewControllers[static_cast<std::size_t>(index)]);
    if (index < static_cast<int>(segmentTitles->size()))
        delegate->selectedTitle(*this, (*segmentTitles)[static_cast<std::size_t>(index)]);
    delegate->selectedIndex(*this, index);
}

std::shared_ptr<kit::ViewController> FJSlidingController::viewControllerBeforeViewController(kit::PageViewController&,
                                                                                             kit::ViewController& page) {
    const int index = indexOfViewController(page);
    // An unknown page (-1) and the first page both give no earlier page.
    if (index <= 0) return nullptr;
    return viewControllers[static_cast<std::size_t>(index - 1)];
}

std::shared_ptr<kit::ViewController> FJSlidingController::viewControllerAfterViewController(kit::PageViewController&,
                                                                                            kit::ViewController& page) {
    const int index = indexOfViewController(page);
    if (index < 0 || index + 1 >= static_cast<int>(viewControllers.size())) return nullptr;
    return viewControllers[static_cast<std::size_t>(index + 1)];
}

void FJSlidingController::willTransitionToViewControllers(
    kit::PageViewController&, const std::vector<std::shared_ptr<kit::ViewController>>& pending) {
    // This may be -1 when the pending screen is not one of the pages.
    if (!pending.empty()) willIndex = indexOfViewController(*pending.front());
}

void FJSlidingController::didFinishAnimating(kit::PageViewController&, bool,
                                             const std::vector<std::shared_ptr<kit::ViewController>>& previous,
                                             bool completed) {
    if (!completed || previous.empty()) return;
    const int from = indexOfViewController(*previous.front());
    int index = 0;
    // The new page is one step from the old one toward willIndex: from 1 heading to 2 gives 2.
    // Equal indexes mean no move and no report.
    if (from > willIndex) index = from - 1;
    else if (from < willIndex) index = from + 1;
    else return;
    // The strip gets the index plus one, e.g. page 2 as 3. A willIndex of -1 from page 0 gives -1,
    // which callBackWithIndex then drops.
    if (segmentTapView) segmentTapView->selectIndex(index + 1);
    callBackWithIndex(index);
}
