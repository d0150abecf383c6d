/*
 * Tests FJSlidingController, a title strip (SegmentTapView) over a page view controller, by
 * hosting a Pages subclass in a navigation controller inside a fresh window. The tests drive it
 * with kit::Driver taps and gestures and with the main RunLoop's clock. Pages is its own data
 * source and delegate and logs each delegate call to events as "controller i", "title t" and
 * "index i", so a test can check both what was reported and when. show() builds the screen and
 * runs the loop until idle, so the first page is in place before any assertion. Cases cover strip
 * layout, styling, taps, turn direction, swipes, reloads and an empty container.
 */
#include "ui/FJSlidingController.h"

#include "foundation/RunLoop.h"
#include "kit/Application.h"
#include "kit/Driver.h"
#include "kit/DriverGestures.h"
#include "kit/Hud.h"
#include "kit/Renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::PageNavigationDirection;

// Counts viewWillAppear calls, so a test can tell that a page appeared exactly once.
class Page : public kit::ViewController {
public:
    void viewWillAppear(bool) override { ++appears; }
    int appears = 0;
};

// A container of N plain pages that is its own data source and delegate, as the news and activity screens
// are; it records what the container reports. With styled = false it answers only the required operations.
class Pages : public FJSlidingController, public FJSlidingControllerDataSource, public FJSlidingControllerDelegate {
public:
    // One Page per title, so titles and pages share indexes.
    Pages(std::vector<std::string> names, bool styled) : titles(std::move(names)), styled(styled) {
        for (std::size_t i = 0; i < titles.size(); ++i) pages.push_back(std::make_shared<Page>());
    }
    // Data source, delegate and child pages are all set before reloadData, so the first reload can
    // ask for counts, pages and titles.
    void viewDidLoad() override {
        FJSlidingController::viewDidLoad();
        datasouce = this;
        delegate = this;
        for (auto& page : pages) addChildViewController(page);
        reloadData();
    }
    int numberOfPageInFJSlidingController(FJSlidingController&) override { return static_cast<int>(titles.size()); }
    std::shared_ptr<kit::ViewController> controllerAtIndex(FJSlidingController&, int index) override {
        return pages.at(static_cast<std::size_t>(index));
    }
    std::optional<std::string> titleAtIndex(FJSlidingController&, int index) override {
        return titles.at(static_cast<std::size_t>(index));
    }
    std::optional<kit::Color> titleNomalColorInFJSlidingController(FJSlidingController&) override {
        // An empty optional from any of these style calls leaves the strip's own default in place.
        if (!styled) return {};
        return kit::Color::grayColor();
    }
    std::optional<kit::Color> titleSelectedColorInFJSlidingController(FJSlidingController&) override {
        if (!styled) return {};
        return kit::Color::rgb(36, 166, 253);
    }
    std::optional<kit::Color> lineColorInFJSlidingController(FJSlidingController&) override {
        if (!styled) return {};
        return kit::Color::rgb(36, 166, 253);
    }
    std::optional<double> titleFontInFJSlidingController(FJSlidingController&) override {
        if (!styled) return {};
        return 14.0;
    }
    void selectedController(FJSlidingController&, kit::ViewController& page) override {
        // Logs the page's index among the container's children.
        events.push_back("controller " + std::to_string(indexOfViewController(page)));
    }
    void selectedTitle(FJSlidingController&, const std::string& title) override { events.push_back("title " + title); }
    void selectedIndex(FJSlidingController&, int index) override { events.push_back("index " + std::to_string(index)); }
    using FJSlidingController::selectedIndex;

    std::vector<std::string> titles;
    bool styled;
    std::vector<std::shared_ptr<Page>> pages;
    std::vector<std::string> events;
};

class FJSlidingControllerTest : public testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main().reset();
        kit::Application::shared().reset();
        kit::Hud::resetShared();
    }
    void TearDown() override {
        kit::Application::shared().reset();
        foundation::RunLoop::main().reset();
    }
    // Each call builds a new screen and window, so loops over cases start fresh every time.
    std::shared_ptr<Pages> show(std::vector<std::string> titles, bool styled = true) {
        auto screen = std::make_shared<Pages>(std::move(titles), styled);
        auto navigation = std::make_shared<kit::NavigationController>(screen);
        window = std::make_shared<kit::Window>(kit::Application::shared().mainScreenBounds());
        window->setRootViewController(navigation);
        kit::Application::shared().setWindow(window);
        window->makeKeyAndVisible();
        foundation::RunLoop::main().runUntilIdle();
        return screen;
    }
    static void wait(double seconds) { foundation::RunLoop::main().advance(seconds); }
    // Tags of the buttons whose selected flag is set.
    static std::vector<int> selectedTags(const SegmentTapView& strip) {
        std::vector<int> tags;
        for (const auto& button : strip.buttonsArray)
            if (button->selected) tags.push_back(button->tag);
        return tags;
    }
    // The page the page controller shows, or null when it shows none.
    kit::ViewController* shownPage(const Pages& screen) const {
        return screen.pageController->viewControllers().empty() ? nullptr
                                                                : screen.pageController->viewControllers()[0].get();
    }
    std::shared_ptr<kit::Window> window;
    kit::Driver driver;
};

TEST_F(FJSlidingControllerTest, TitlesBecomeEvenlySplitButtonsWithTagsUnderTheNavigationBar) {
    auto screen = show({"公告", "报名报考", "备考心得", "考籍毕业"});
    const SegmentTapView& strip = *screen->segmentTapView;
    // The strip sits 64 points down, 35 tall, so pages start at 99 and fill the rest of the
    // 568-point screen. Four titles across 320 points give buttons 80 wide, tagged from 1.
    EXPECT_EQ(strip.frame(), (kit::Rect{0, 64, 320, 35}));
    EXPECT_EQ(strip.backgroundColor, kit::Color::rgb(239, 239, 239));
    EXPECT_EQ(screen->pageController->view().frame(), (kit::Rect{0, 99, 320, 568 - 99}));
    ASSERT_EQ(strip.buttonsArray.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(screen->titles[static_cast<std::size_t>(i)]);
        const auto& button = *strip.buttonsArray[static_cast<std::size_t>(i)];
        EXPECT_EQ(button.tag, i + 1);
        EXPECT_EQ(button.frame(), (kit::Rect{80.0 * i, 0, 80, 35}));
        EXPECT_EQ(button.currentTitle(), screen->titles[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(selectedTags(strip), std::vector<int>{1});
    // A 1-point underline along the strip's bottom edge (y 34), under the first button.
    EXPECT_EQ(strip.lineImageView->frame(), (kit::Rect{0, 34, 80, 1}));
    EXPECT_EQ(shownPage(*screen), screen->pages[0].get());
    EXPECT_EQ(screen->pages[0]->appears, 1);
    // Showing the first page is not a selection.
    EXPECT_TRUE(screen->events.empty());
    // The rendered screen marks the selected title with asterisks.
    EXPECT_NE(kit::renderScreen().find("titles: *公告* | 报名报考 | 备考心得 | 考籍毕业"), std::string::npos)
        << kit::renderScreen();
}

TEST_F(FJSlidingControllerTest, StylesComeFromTheDataSourceOrStayTheStripsDefaults) {
    struct Case {
        bool styled;
        kit::Color normal, selected, line;
        double font;
    };
    // Without style answers the strip keeps black normal titles, red selected titles and a red
    // line, at 15 points.
    const Case cases[] = {
        {false, kit::Color::blackColor(), kit::Color::redColor(), kit::Color::redColor(), 15.0},
        {true, kit::Color::grayColor(), kit::Color::rgb(36, 166, 253), kit::Color::rgb(36, 166, 253), 14.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.styled ? "styled" : "required operations only");
        auto screen = show({"系统", "个人"}, c.styled);
        const auto& strip = *screen->segmentTapView;
        for (const auto& button : strip.buttonsArray) {
            EXPECT_EQ(button->titleColorForState(kit::ControlState::Normal), c.normal);
            EXPECT_EQ(button->titleColorForState(kit::ControlState::Selected), c.selected);
            EXPECT_EQ(button->titleLabel().font.size, c.font);
        }
        EXPECT_EQ(strip.lineImageView->backgroundColor, c.line);
    }
}

TEST_F(FJSlidingControllerTest, TappingATitleTurnsToItsPageAndReportsOnceTheTurnIsOver) {
    auto screen = show({"公告", "报名报考", "备考心得", "考籍毕业"});
    ASSERT_TRUE(driver.tap("备考心得"));
    // Selection, underline and page change at once; 160 is the third button's x (2 × 80).
    EXPECT_EQ(selectedTags(*screen->segmentTapView), std::vector<int>{3});
    EXPECT_EQ(screen->segmentTapView->lineImageView->frame(), (kit::Rect{160, 34, 80, 1}));
    EXPECT_EQ(shownPage(*screen), screen->pages[2].get());
    EXPECT_TRUE(screen->events.empty());
    wait(kit::PageViewController::turnDuration);
    // The three delegate calls come only after the page turn has run its full duration, in the
    // order controller, title, index.
    EXPECT_EQ(screen->events, (std::vector<std::string>{"controller 2", "title 备考心得", "index 2"}));
    EXPECT_EQ(screen->currentIndex, 2);
    EXPECT_EQ(screen->pages[2]->appears, 1);

    // The title already shown is reported again.
    screen->events.clear();
    ASSERT_TRUE(driver.tap("备考心得"));
    wait(kit::PageViewController::turnDuration);
    EXPECT_EQ(screen->events, (std::vector<std::string>{"controller 2", "title 备考心得", "index 2"}));
}

TEST_F(FJSlidingControllerTest, TheTurnsDirectionFollowsThePageLastReported) {
    struct Case {
        int from, to;
        PageNavigationDirection direction;
    };
    // The rows with equal from and to fix the direction for a tap on the title already reported:
    // Forward from 0, Reverse from 2.
    const Case cases[] = {
        {0, 0, PageNavigationDirection::Forward}, {0, 3, PageNavigationDirection::Forward},
        {2, 1, PageNavigationDirection::Reverse}, {2, 2, PageNavigationDirection::Reverse},
        {1, 3, PageNavigationDirection::Forward},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        auto screen = show({"一", "二", "三", "四"});
        // currentIndex is set directly so each row starts from its own last-reported page.
        screen->currentIndex = c.from;
        screen->segmentTapView->tapAction(*screen->segmentTapView->buttonsArray[static_cast<std::size_t>(c.to)]);
        EXPECT_EQ(screen->pageController->lastDirection(), c.direction);
        // The turn is waited out so no turn is still running when the next row builds its screen.
        wait(kit::PageViewController::turnDuration);
    }
}

TEST_F(FJSlidingControllerTest, ASwipeSelectsTheTitleAfterTheUnderlineSlidesAndReportsThePage) {
    auto screen = show({"系统", "个人"});
    ASSERT_TRUE(kit::gestures::swipe(driver, "left"));
    wait(kit::PageViewController::turnDuration);
    EXPECT_EQ(shownPage(*screen), screen->pages[1].get());
    EXPECT_EQ(screen->events, (std::vector<std::string>{"controller 1", "title 个人", "index 1"}));
    EXPECT_EQ(screen->currentIndex, 1);
    // The old title lets go at once, the new one is marked once the underline is there.
    EXPECT_TRUE(selectedTags(*screen->segmentTapView).empty());
    // With two titles each button is 160 wide, so the underline moves to x 160 before any title is
    // marked.
    EXPECT_EQ(screen->segmentTapView->lineImageView->frame(), (kit::Rect{160, 34, 160, 1}));
    wait(SegmentTapView::kSlideDuration);
    EXPECT_EQ(selectedTags(*screen->segmentTapView), std::vector<int>{2});

    // No page after the last: nothing turns, nothing is reported.
    screen->events.clear();
    // swipe() returns false when no page lies beyond, and then nothing is logged.
    EXPECT_FALSE(kit::gestures::swipe(driver, "left"));
    // A swipe let go half way changes nothing.
    ASSERT_TRUE(kit::gestures::swipe(driver, "right abandon"));
    // Even after both durations, the abandoned swipe leaves page, events and selection unchanged.
    wait(kit::PageViewController::turnDuration + SegmentTapView::kSlideDuration);
    EXPECT_EQ(shownPage(*screen), screen->pages[1].get());
    EXPECT_TRUE(screen->events.empty());
    EXPECT_EQ(selectedTags(*screen->segmentTapView), std::vector<int>{2});

    ASSERT_TRUE(kit::gestures::swipe(driver, "right"));
    // The slide starts as the turn ends: two steps, so the clock lands on its due time exactly.
    wait(kit::PageViewController::turnDuration);
    wait(SegmentTapView::kSlideDuration);
    EXPECT_EQ(screen->events, (std::vector<std::string>{"controller 0", "title 系统", "index 0"}));
    EXPECT_EQ(selectedTags(*screen->segmentTapView), std::vector<int>{1});
    EXPECT_FALSE(kit::gestures::swipe(driver, "right"));
}

// The reload takes the new titles into segmentTitles, but the existing buttons keep their old text
// and count. No selection is reported and currentIndex stays 0.
TEST_F(FJSlidingControllerTest, ReloadingKeepsTheFirstButtonsTitlesAndSendsNoSelection) {
    auto screen = show({"一", "二"});
    screen->titles = {"甲", "乙"};
    screen->reloadData();
    EXPECT_EQ(*screen->segmentTitles, (std::vector<std::string>{"甲", "乙"}));
    EXPECT_EQ(screen->segmentTapView->buttonsArray[0]->currentTitle(), "一");
    EXPECT_EQ(screen->segmentTapView->buttonsArray.size(), 2u);
    EXPECT_TRUE(screen->events.empty());
    EXPECT_EQ(screen->currentIndex, 0);
}

TEST_F(FJSlidingControllerTest, AContainerWithoutPagesShowsAnEmptyStripAndIgnoresTaps) {
    auto screen = show({});
    EXPECT_TRUE(screen->segmentTapView->buttonsArray.empty());
    EXPECT_TRUE(screen->pageController->viewControllers().empty());
    // Calls the container's own selectedIndex, brought in by the using declaration, with an index
    // no page has; nothing is reported even a second later.
    screen->selectedIndex(3);
    wait(1);
    EXPECT_TRUE(screen->events.empty());
}

} // namespace
