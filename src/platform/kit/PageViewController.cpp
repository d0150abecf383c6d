#include "kit/PageViewController.h"

#include "kit/Application.h"
#include "kit/Renderer.h"

#include "foundation/RunLoop.h"

#include <algorithm>

namespace kit {

namespace {

// The page view's own view: shows the page on screen and nothing else of its own.
class PageContainerView : public View {
public:
    using View::View;
    const char* kind() const override { return "pages"; }
};

} // namespace

PageViewController::PageViewController(PageTransitionStyle style, PageNavigationOrientation orientation)
    : m_style(style), m_orientation(orientation) {}

void PageViewController::loadView() {
    setView(std::make_shared<PageContainerView>(Application::shared().mainScreenBounds()));
    placeViews();
}

void PageViewController::placeViews() {
    if (!isViewLoaded()) return;
    View& container = *viewPtrUnchecked();
    // The container holds page views only; pages that belong to another screen are not among this page
    // view's children, so every view but the shown page's leaves.
    std::shared_ptr<View> shown = m_pages.empty() ? nullptr : m_pages.front()->viewPtrUnchecked();
    container.removeSubviews([&shown](const View& view) { return &view != shown.get(); });
    if (!m_pages.empty()) {
        auto page = m_pages.front()->viewPtr();
        page->setFrame(container.bounds());
        container.insertSubview(page, 0);
    }
}

void PageViewController::show(std::vector<std::shared_ptr<ViewController>> pages) {
    ViewController* from = m_pages.empty() ? nullptr : m_pages.front().get();
    ViewController* to = pages.empty() ? nullptr : pages.front().get();
    // The page on screen may have heard of its appearance from this page view or from the screen that owns
    // both; either way the page that replaces it appears in its place.
    bool onScreen = from != to && ((from && from->isAppearing()) || (!from && isAppearing()));
    if (onScreen && from) from->beginAppearance(false, false);
    auto old = m_pages;
    // A page that already belongs to a screen (the paged container adds its pages as its own children) stays
    // that screen's child, so its parent chain still leads to the navigation controller.
    for (auto& page : pages)
        if (!page->parentViewController()) addChildViewController(page);
    m_pages = std::move(pages);
    if (to) to->loadViewIfNeeded();
    if (onScreen && to) to->beginAppearance(true, false);
    placeViews();
    if (onScreen && from) from->endAppearance(false);
    if (onScreen && to) to->endAppearance(false);
    // Pages that left the screen stop being children; the data source keeps them if it wants them again.
    for (auto& page : old)
        if (std::find(m_pages.begin(), m_pages.end(), page) == m_pages.end() && page->parentViewController() == this)
            dropChild(*page);
}

void PageViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> pages,
                                            PageNavigationDirection direction, bool animated,
                                            std::function<void(bool)> completion) {
    assertMainThread("PageViewController::setViewControllers");
    m_lastDirection = direction;
    show(std::move(pages));
    animate(animated ? turnDuration : 0, {}, std::move(completion));
}

PageViewController::SwipeResult PageViewController::swipe(PageNavigationDirection direction, bool complete) {
    assertMainThread("PageViewController::swipe");
    if (m_turning) return SwipeResult::Busy;
    if (m_pages.empty() || !dataSource) return SwipeResult::NoPage;
    std::shared_ptr<ViewController> current = m_pages.front();
    std::shared_ptr<ViewController> next =
        direction == PageNavigationDirection::Forward
            ? dataSource->viewControllerAfterViewController(*this, *current)
            : dataSource->viewControllerBeforeViewController(*this, *current);
    if (!next) return SwipeResult::NoPage;
    m_turning = true;
    // The coming page is on screen beside the current one while the finger moves.
    next->loadViewIfNeeded();
    if (delegate) delegate->willTransitionToViewControllers(*this, {next});
    auto weak = weakSelf<PageViewController>();
    animate(turnDuration, {}, [weak, current, next, direction, complete](bool finished) {
        auto self = weak.lock();
        if (!self) return;
        self->m_turning = false;
        std::vector<std::shared_ptr<ViewController>> previous{current};
        if (complete) {
            self->m_lastDirection = direction;
            self->show({next});
        }
        if (self->delegate) self->delegate->didFinishAnimating(*self, finished, previous, complete);
    });
    return complete ? SwipeResult::Turned : SwipeResult::Abandoned;
}

std::vector<ViewController*> PageViewController::visibleChildren() const {
    if (m_pages.empty()) return {};
    return {m_pages.front().get()};
}

ViewController* PageViewController::frontChild() const {
    return m_pages.empty() ? nullptr : m_pages.front().get();
}

} // namespace kit
