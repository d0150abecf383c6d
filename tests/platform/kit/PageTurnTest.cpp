/*
 * Tests a page view controller whose data source and delegate is a screen holding a fixed list of
 * pages. The screen hands out neighbouring pages by index and records each delegate call as a
 * short string. Each test swipes or sets a page, advances the clock by turnDuration, then checks
 * the shown page, the recorded events, the pages' lifecycle counts and where their views sit.
 * Every fixture test starts from a settled three-page screen shown in the window. startAt moves to
 * a page without animation and clears the events, so each case sees only its own swipe.
 */
#include "ExtendedKitFixture.h"

#include "kit/DriverGestures.h"
#include "kit/PageViewController.h"

#include <string>
#include <vector>

namespace {

using kit::PageNavigationDirection;
using kit::PageViewController;
using kit::ViewController;

// Counts its lifecycle calls so tests can check that a page loads once and appears or disappears
// only when a turn completes; name lets the placement test report pages as text.
class CountingPage : public ViewController {
public:
    explicit CountingPage(std::string name) : name(std::move(name)) {}
    void viewDidLoad() override { ++loads; }
    void viewWillAppear(bool) override { ++appears; }
    void viewWillDisappear(bool) override { ++disappears; }
    std::string name;
    int loads = 0;
    int appears = 0;
    int disappears = 0;
};

// A screen that holds a page view in its view (not as a child controller) and is its data source and
// delegate, recording what the page view tells it.
class PagedScreen : public ViewController, public kit::PageViewControllerDataSource,
                    public kit::PageViewControllerDelegate {
public:
    // Builds count pages named page0, page1 and so on; with adoptPages they become this screen's
    // children when its view loads, which the container tests rely on.
    explicit PagedScreen(int count, bool adoptPages = false) : adopt(adoptPages) {
        for (int i = 0; i < count; ++i) pages.push_back(std::make_shared<CountingPage>("page" + std::to_string(i)));
    }
    void viewDidLoad() override {
        // The paged container makes its pages its own children before it shows the first one.
        if (adopt)
            for (auto& page : pages) addChildViewController(page);
        pager = std::make_shared<PageViewController>();
        pager->dataSource = this;
        pager->delegate = this;
        view().addSubview(pager->viewPtr());
        // pages[0] is read without a check, so a screen needs at least one page.
        pager->setViewControllers({pages[0]}, PageNavigationDirection::Reverse, false);
    }
    // Searches by identity, not by name; -1 for a page not in the list, which both neighbour
    // lookups turn into no page.
    int indexOf(const ViewController& page) const {
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i].get() == &page) return static_cast<int>(i);
        return -1;
    }
    std::shared_ptr<ViewController> viewControllerBeforeViewController(PageViewController&, ViewController& page) override {
        int i = indexOf(page);
        // The first page (0) and unknown pages (-1) have nothing before them; index 2 yields
        // pages[1].
        return i <= 0 ? nullptr : pages[static_cast<std::size_t>(i - 1)];
    }
    std::shared_ptr<ViewController> viewControllerAfterViewController(PageViewController&, ViewController& page) override {
        int i = indexOf(page);
        // With three pages, index 2 gives 2 + 1 >= 3 and so nullptr, which is what makes a forward
        // swipe from the last page report NoPage.
        return i < 0 || i + 1 >= static_cast<int>(pages.size()) ? nullptr : pages[static_cast<std::size_t>(i + 1)];
    }
    void willTransitionToViewControllers(PageViewController&,
                                         const std::vector<std::shared_ptr<ViewController>>& pending) override {
        // Records only the first pending page, as its index: a forward swipe from page 0 gives
        // "will 1"; at() throws on an empty list.
        events.push_back("will " + std::to_string(indexOf(*pending.at(0))));
    }
    void didFinishAnimating(PageViewController&, bool finished,
                            const std::vector<std::shared_ptr<ViewController>>& previous, bool completed) override {
        // Names the page being left and both flags: an abandoned swipe forward from page 0 gives
        // "did previous 0 finished abandoned".
        events.push_back("did previous " + std::to_string(indexOf(*previous.at(0))) + (finished ? " finished" : "") +
                         (completed ? " completed" : " abandoned"));
    }
    // -1 while the page view shows nothing, else the index of its first shown page.
    int shownIndex() const { return pager->viewControllers().empty() ? -1 : indexOf(*pager->viewControllers()[0]); }

    bool adopt;
    std::vector<std::shared_ptr<CountingPage>> pages;
    std::shared_ptr<PageViewController> pager;
    std::vector<std::string> events;
};

class PageTurnTest : public kitx::ExtendedKitTest {
protected:
    void SetUp() override {
        ExtendedKitTest::SetUp();
        // Three pages give a first, a middle and a last page for the boundary cases.
        paged = std::make_shared<PagedScreen>(3);
        showInWindow(paged);
        runUntilIdle();
    }
    // Runs pending work so the jump has settled, then clears events, so only the next swipe's
    // delegate calls remain.
    void startAt(int index) {
        paged->pager->setViewControllers({paged->pages[static_cast<std::size_t>(index)]},
                                         PageNavigationDirection::Forward, false);
        runUntilIdle();
        paged->events.clear();
    }
    std::shared_ptr<PagedScreen> paged;
};

// One swipe: its start page, direction, whether the gesture completes, the page expected
// afterwards and the full event list; an empty list means there is no neighbour and the swipe must
// report NoPage.
struct SwipeCase {
    const char* name;
    int start;
    PageNavigationDirection direction;
    bool complete;
    int shownAfter;
    std::vector<std::string> events;
};

TEST_F(PageTurnTest, SwipesTurnOrFallBackAndNeverWrapAround) {
    const std::vector<SwipeCase> cases = {
        {"forward completed", 0, PageNavigationDirection::Forward, true, 1, {"will 1", "did previous 0 finished completed"}},
        {"forward abandoned", 0, PageNavigationDirection::Forward, false, 0, {"will 1", "did previous 0 finished abandoned"}},
        {"back completed", 2, PageNavigationDirection::Reverse, true, 1, {"will 1", "did previous 2 finished completed"}},
        {"back abandoned", 1, PageNavigationDirection::Reverse, false, 1, {"will 0", "did previous 1 finished abandoned"}},
        {"back from the first page", 0, PageNavigationDirection::Reverse, true, 0, {}},
        {"forward from the last page", 2, PageNavigationDirection::Forward, true, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(c.start);
        // In "back abandoned" the swipe from page 1 heads to page 0 ("will 0"), but being
        // abandoned, page 1 stays shown and is named as the previous page.
        auto result = paged->pager->swipe(c.direction, c.complete);
        if (c.events.empty()) {
            EXPECT_EQ(result, PageViewController::SwipeResult::NoPage);
        } else {
            // The swipe is under way: the delegate knows where it heads, nothing has turned yet.
            EXPECT_EQ(paged->events, std::vector<std::string>{c.events.front()});
            EXPECT_EQ(paged->shownIndex(), c.start);
        }
        // Advancing by exactly turnDuration must end the turn and deliver didFinishAnimating.
        advance(PageViewController::turnDuration);
        EXPECT_EQ(paged->shownIndex(), c.shownAfter);
        EXPECT_EQ(paged->events, c.events);
        EXPECT_FALSE(paged->pager->isTurning());
    }
}

TEST_F(PageTurnTest, ShowingAPageLoadsItOnceAndCompletesAfterTheAnimation) {
    EXPECT_EQ(paged->pages[0]->loads, 1);
    EXPECT_EQ(paged->pages[1]->loads, 0) << "a page is loaded when first shown, not before";

    // Both passes show page 1, so its load count still being 1 at the end shows that a second
    // showing does not reload it.
    for (bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "animated" : "not animated");
        std::vector<bool> completions;
        paged->pager->setViewControllers({paged->pages[1]}, PageNavigationDirection::Forward, animated,
                                         [&](bool finished) { completions.push_back(finished); });
        EXPECT_TRUE(completions.empty()) << "the completion never runs inside the call";
        EXPECT_EQ(paged->shownIndex(), 1);
        EXPECT_EQ(paged->pager->lastDirection(), PageNavigationDirection::Forward);
        EXPECT_TRUE(paged->pages[1]->view().isDescendantOf(paged->pager->view()));
        EXPECT_FALSE(paged->pages[0]->view().isDescendantOf(paged->pager->view()));
        if (animated) {
            // 0.01 short of turnDuration the completion is still pending; the further 0.02 crosses
            // the end of the animated turn and, in the other pass, lets the deferred completion
            // run.
            advance(PageViewController::turnDuration - 0.01);
            EXPECT_TRUE(completions.empty());
        }
        advance(0.02);
        EXPECT_EQ(completions, std::vector<bool>{true});
        // Returns to page 0 without animation so both passes start alike; advance(0) runs any
        // deferred work.
        paged->pager->setViewControllers({paged->pages[0]}, PageNavigationDirection::Reverse, false);
        advance(0);
    }
    EXPECT_EQ(paged->pages[1]->loads, 1);
    EXPECT_TRUE(paged->events.empty()) << "turning by code tells the delegate nothing";
}

TEST_F(PageTurnTest, ASecondSwipeWhileTurningIsRefused) {
    // The second swipe comes before turnDuration has passed, so it is refused and adds no events:
    // only one will and did pair, two strings, is recorded.
    EXPECT_EQ(paged->pager->swipe(PageNavigationDirection::Forward), PageViewController::SwipeResult::Turned);
    EXPECT_EQ(paged->pager->swipe(PageNavigationDirection::Forward), PageViewController::SwipeResult::Busy);
    advance(PageViewController::turnDuration);
    EXPECT_EQ(paged->shownIndex(), 1);
    EXPECT_EQ(paged->events.size(), 2u);
}

TEST_F(PageTurnTest, PagesOfAContainerStayItsChildrenAndAppearAsTheyTurn) {
    auto container = std::make_shared<PagedScreen>(2, true);
    // The container sits in a navigation controller so the test can check that pages reach it
    // through their parent chain.
    auto nav = std::make_shared<kit::NavigationController>(container);
    showInWindow(nav);
    runUntilIdle();
    auto& first = *container->pages[0];
    auto& second = *container->pages[1];
    EXPECT_EQ(container->childViewControllers().size(), 2u);
    EXPECT_EQ(first.parentViewController(), container.get());
    EXPECT_EQ(first.navigationController(), nav.get());
    EXPECT_TRUE(first.isVisible());
    EXPECT_EQ(first.appears, 1);

    // After a completed forward turn, the first page has disappeared once and the second appeared
    // once, yet both stay the container's children.
    container->pager->swipe(PageNavigationDirection::Forward);
    advance(PageViewController::turnDuration);
    EXPECT_EQ(second.parentViewController(), container.get()) << "turning to a page does not take it away";
    EXPECT_EQ(second.navigationController(), nav.get());
    EXPECT_EQ(container->childViewControllers().size(), 2u);
    EXPECT_EQ(first.disappears, 1);
    EXPECT_FALSE(first.isAppearing());
    EXPECT_EQ(second.appears, 1);
    EXPECT_TRUE(second.isVisible());
    // Only the shown page is on screen, though neither page is the page view's own child.
    EXPECT_EQ(container->pager->view().subviews(), std::vector<std::shared_ptr<kit::View>>{second.viewPtr()});
    EXPECT_FALSE(first.view().isDescendantOf(container->view()));

    // With the second of two pages shown, viewControllerAfterViewController returns nullptr; the
    // appearance counts must stay as they were.
    container->pager->swipe(PageNavigationDirection::Forward, false);
    advance(PageViewController::turnDuration);
    EXPECT_EQ(second.disappears, 0) << "an abandoned swipe leaves the page where it was";
    EXPECT_EQ(first.appears, 1);
}

TEST_F(PageTurnTest, OnlyTheShownPageOfAContainerIsInThePageView) {
    auto container = std::make_shared<PagedScreen>(2, true);
    showInWindow(container);
    runUntilIdle();
    auto& pageView = container->pager->view();
    // Collects pages whose loaded view sits directly in the page view; isViewLoaded is checked
    // first, so viewPtrUnchecked is only read for pages already shown.
    auto placedPages = [&] {
        std::vector<std::string> names;
        for (auto& page : container->pages)
            if (page->isViewLoaded() && page->viewPtrUnchecked()->superview() == &pageView) names.push_back(page->name);
        return names;
    };
    EXPECT_EQ(placedPages(), std::vector<std::string>{"page0"});
    container->pager->swipe(PageNavigationDirection::Forward);
    advance(PageViewController::turnDuration);
    EXPECT_EQ(placedPages(), std::vector<std::string>{"page1"});
    // A non-animated set swaps the placed page at once, before any time advances.
    container->pager->setViewControllers({container->pages[0]}, PageNavigationDirection::Reverse, false);
    EXPECT_EQ(placedPages(), std::vector<std::string>{"page0"});
    EXPECT_EQ(pageView.subviews().size(), 1u);
}

TEST_F(PageTurnTest, TheDriverSwipesThePagesOnScreen) {
    EXPECT_EQ(kit::gestures::visiblePageViewController(), paged->pager.get());
    // The driver names the finger motion: "right" goes back and is refused on the first page,
    // "left" goes forward, "abandon" lets go without turning, and "up" is not a page swipe.
    auto refused = kit::gestures::swipe(driver, "right");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("no page before"), std::string::npos) << refused.message;

    EXPECT_TRUE(kit::gestures::swipe(driver, "left abandon").ok);
    advance(PageViewController::turnDuration);
    EXPECT_EQ(paged->shownIndex(), 0);

    EXPECT_TRUE(kit::gestures::swipe(driver, "left").ok);
    advance(PageViewController::turnDuration);
    EXPECT_EQ(paged->shownIndex(), 1);

    EXPECT_FALSE(kit::gestures::swipe(driver, "up").ok);
}

} // namespace
