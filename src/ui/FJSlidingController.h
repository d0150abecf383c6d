#pragma once

#include "ui/SegmentTapView.h"

#include "kit/PageViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class FJSlidingController;

// Supplies a paged container's pages, titles and strip style. The optional operations answer nothing
// (std::nullopt) when the source has no opinion; the strip then keeps its own default.
class FJSlidingControllerDataSource {
public:
    virtual ~FJSlidingControllerDataSource() = default;
    virtual int numberOfPageInFJSlidingController(FJSlidingController& controller) = 0;
    virtual std::shared_ptr<kit::ViewController> controllerAtIndex(FJSlidingController& controller, int index) = 0;
    virtual std::optional<std::string> titleAtIndex(FJSlidingController& controller, int index) = 0;
    virtual std::optional<kit::Color> titleNomalColorInFJSlidingController(FJSlidingController&) { return {}; }
    virtual std::optional<kit::Color> titleSelectedColorInFJSlidingController(FJSlidingController&) { return {}; }
    virtual std::optional<kit::Color> lineColorInFJSlidingController(FJSlidingController&) { return {}; }
    virtual std::optional<double> titleFontInFJSlidingController(FJSlidingController&) { return {}; }
};

// Told of every selection, in this order: the page's screen, its title, its index.
class FJSlidingControllerDelegate {
public:
    virtual ~FJSlidingControllerDelegate() = default;
    virtual void selectedController(FJSlidingController&, kit::ViewController&) {}
    virtual void selectedTitle(FJSlidingController&, const std::string&) {}
    virtual void selectedIndex(FJSlidingController&, int) {}
};

// A paged container: a strip of titles under the navigation bar and, below it, the pages, turned by tapping a
// title or swiping. Subclasses act as their own data source and delegate: in viewDidLoad they call this
// class's viewDidLoad first, set datasouce and delegate, then call reloadData once.
class FJSlidingController : public kit::ViewController,
                            public SegmentTapViewDelegate,
                            public kit::PageViewControllerDataSource,
                            public kit::PageViewControllerDelegate {
public:
    static constexpr double kStripTop = 64;
    static constexpr double kStripHeight = 35;

    // Weak.
    FJSlidingControllerDataSource* datasouce = nullptr;
    FJSlidingControllerDelegate* delegate = nullptr;

    std::shared_ptr<kit::PageViewController> pageController;
    std::shared_ptr<SegmentTapView> segmentTapView;
    std::vector<std::shared_ptr<kit::ViewController>> viewControllers;
    // One list for the container's whole life, so the strip builds its buttons only once.
    SegmentTapView::Titles segmentTitles = std::make_shared<std::vector<std::string>>();
    // The page last reported as selected.
    int currentIndex = 0;
    // The page a swipe is heading to.
    int willIndex = 0;

    void viewDidLoad() override;
    // Builds the strip and the page view.
    void instance();
    // Asks the data source again for pages, titles and styles, and shows the first page.
    void reloadData();
    // -1 when the screen is not one of the pages.
    int indexOfViewController(const kit::ViewController& controller) const;
    // A title was tapped.
    void selectedIndex(int index) override;
    void callBackWithIndex(int index);

    std::shared_ptr<kit::ViewController> viewControllerBeforeViewController(kit::PageViewController&,
                                                                            kit::ViewController& page) override;
    std::shared_ptr<kit::ViewController> viewControllerAfterViewController(kit::PageViewController&,
                                                                           kit::ViewController& page) override;
    void willTransitionToViewControllers(kit::PageViewController&,
                                         const std::vector<std::shared_ptr<kit::ViewController>>& pending) override;
    void didFinishAnimating(kit::PageViewController&, bool finished,
                            const std::vector<std::shared_ptr<kit::ViewController>>& previous,
                            bool completed) override;
};
