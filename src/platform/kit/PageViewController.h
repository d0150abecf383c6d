#pragma once

#include "kit/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace kit {

class PageViewController;

// Pages next to a given page; nullptr at either end (the pages never wrap around).
class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    virtual std::shared_ptr<ViewController> viewControllerBeforeViewController(PageViewController&,
                                                                               ViewController&) = 0;
    virtual std::shared_ptr<ViewController> viewControllerAfterViewController(PageViewController&,
                                                                              ViewController&) = 0;
};

class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    // A person's swipe has started towards these pages.
    virtual void willTransitionToViewControllers(PageViewController&,
                                                 const std::vector<std::shared_ptr<ViewController>>& /*pending*/) {}
    // The swipe's animation is over; completed is false when the person let the page fall back.
    virtual void didFinishAnimating(PageViewController&, bool /*finished*/,
                                    const std::vector<std::shared_ptr<ViewController>>& /*previous*/,
                                    bool /*completed*/) {}
};

enum class PageTransitionStyle { PageCurl, Scroll };
enum class PageNavigationOrientation { Horizontal, Vertical };
enum class PageNavigationDirection { Forward, Reverse };

// Shows one page at a time and turns pages, either when told (setViewControllers) or when a person swipes
// (swipe, reached through the Driver). The shown page's view fills this one's; a page with no parent yet
// becomes this page view's child, a page that belongs to a screen already stays that screen's. When the shown
// page is on screen, the page that replaces it gets the appearance calls in its place.
class PageViewController : public ViewController {
public:
    explicit PageViewController(PageTransitionStyle style = PageTransitionStyle::Scroll,
                                PageNavigationOrientation orientation = PageNavigationOrientation::Horizontal);

    PageTransitionStyle transitionStyle() const { return m_style; }
    PageNavigationOrientation navigationOrientation() const { return m_orientation; }

    // Weak: the screen that owns this page view is usually both.
    PageViewControllerDataSource* dataSource = nullptr;
    PageViewControllerDelegate* delegate = nullptr;

    // Shows the first of the pages (loading its view). The completion runs with finished = true when the
    // turn's animation is over (on the next turn of the run loop when not animated), never inside the call.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> pages, PageNavigationDirection direction,
                            bool animated, std::function<void(bool)> completion = {});
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_pages; }
    // The direction of the last turn.
    PageNavigationDirection lastDirection() const { return m_lastDirection; }

    // How long a turn's animation takes, seconds.
    static constexpr double turnDuration = 0.3;

    enum class SwipeResult { Turned, Abandoned, NoPage, Busy };
    // A person's swipe: forward shows the page after, reverse the page before. complete = false lets the page
    // fall back. The delegate hears willTransition at once and didFinishAnimating when the animation ends;
    // a swipe where the data source has no page (an end of the list) does nothing.
    SwipeResult swipe(PageNavigationDirection direction, bool complete = true);
    bool isTurning() const { return m_turning; }

    std::vector<ViewController*> visibleChildren() const override;
    ViewController* frontChild() const override;
    void loadView() override;

protected:
    void placeViews() override;

private:
    void show(std::vector<std::shared_ptr<ViewController>> pages);
    PageTransitionStyle m_style;
    PageNavigationOrientation m_orientation;
    std::vector<std::shared_ptr<ViewController>> m_pages;
    PageNavigationDirection m_lastDirection = PageNavigationDirection::Forward;
    bool m_turning = false;
};

} // namespace kit
