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
    for (auto& child : m_children)
        if (child->isViewLoaded() && child->viewPtrUnchecked()->superview() == &container)
            child->viewPtrUnchecked()->removeFromSuperview();
    if (!m_pages.empty()) {
        auto page = m_pages.front()->viewPtr();
        page->setFrame(container.bounds());
        container.insertSubview(page, 0);
    }
}

void PageViewController::show(std::vector<std::shared_ptr<ViewController>> pages) {
    ViewController* from = m_pages.empty() ? nullptr : m_pages.front().get();
    ViewController* to = pages.empty() ? nullptr : pages.front().get();
    bool onScreen = isAppearing() && from != to;
    if (onScreen && from) from->beginAppearance(false, false);
    auto old = m_pages;
    for (auto& page : pages) {
        if (std::find(m_children.begin(), m_children.end(), page) == m_children.end())
            addChildViewController(page);
    }
    m_pages = std::move(pages);
    if (to) to->loadViewIfNeeded();
    if (onScreen && to) to->beginAppearance(true, false);
    placeViews();
    if (onScreen && from) from->endAppearance(false);
    if (onScreen && to) to->endAppearance(false);
    // Pages that left the screen stop being children; the data source keeps them if it wants them again.
    for (auto& page : old)
        if (std::find(m_pages.begin(), m_pages.end(), page) == m_pages.end()) dropChild(*page);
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
