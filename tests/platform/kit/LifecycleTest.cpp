/*
 * Checks view controller life-cycle callbacks inside a nested container arrangement, along with
 * view loading, memory warnings, release timing, animation completions, application delegate
 * events, URL handling and main-thread checks. World wraps a drawer in an outer navigation; the
 * drawer's centre is a navigation whose root is a tab bar holding T0 and T1, its left side is a
 * menu, and X and Y are spare screens. All of these are Recorders writing to one shared log. Each
 * parameterised case runs its before step, clears the log, runs its act step, then compares the
 * whole log, so only the act's callbacks count. Timing tests advance the manual clock with
 * driver.wait and runUntilIdle.
 */
#include "KitFixture.h"

#include <functional>
#include <thread>

using kittest::Recorder;

namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// The application's window shape: an outer navigation around a drawer whose centre is a navigation with a
// tab bar at its root and whose left side is a menu.
struct World {
    // One log shared by every Recorder, so callbacks from different screens land in a single
    // ordered sequence.
    Log log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<Recorder> t0 = std::make_shared<Recorder>("T0", log);
    std::shared_ptr<Recorder> t1 = std::make_shared<Recorder>("T1", log);
    std::shared_ptr<Recorder> menu = std::make_shared<Recorder>("M", log);
    // x and y start in no container; cases push or present them as needed.
    std::shared_ptr<Recorder> x = std::make_shared<Recorder>("X", log);
    std::shared_ptr<Recorder> y = std::make_shared<Recorder>("Y", log);
    std::shared_ptr<kit::TabBarController> tabs = std::make_shared<kit::TabBarController>();
    std::shared_ptr<kit::NavigationController> centre;
    std::shared_ptr<kit::DrawerController> drawer;
    std::shared_ptr<kit::NavigationController> outer;

    // Built from the inside out, each container taking the one made before it; tab 0, T0, is the
    // one shown at first.
    World() {
        tabs->setViewControllers({t0, t1});
        centre = std::make_shared<kit::NavigationController>(tabs);
        drawer = std::make_shared<kit::DrawerController>(centre, menu);
        drawer->openDrawerGestureModeMask = kit::OpenGestureAll;
        drawer->closeDrawerGestureModeMask = kit::CloseGestureAll;
        // The outermost container, which the tests pass to show.
        outer = std::make_shared<kit::NavigationController>(drawer);
    }
};

// before sets up state whose callbacks are discarded; the callbacks caused by act must equal
// expected exactly, in order.
struct Case {
    std::string name;
    std::function<void(World&)> before;
    std::function<void(World&)> act;
    std::vector<std::string> expected;
};

void nothing(World&) {}

// Lets gtest print a case by its name in failure output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Appearance : public kittest::KitTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Appearance, CallbacksGoToTheScreensThatComeAndGo) {
    World world;
    auto window = show(world.outer);
    GetParam().before(world);
    // Clearing between the two steps keeps setup callbacks out of the comparison.
    world.log->clear();
    GetParam().act(world);
    EXPECT_EQ(*world.log, GetParam().expected);
}

// A navigation change logs outgoing will-disappear, incoming did-load on first use only, incoming
// will-appear, outgoing did-disappear, then incoming did-appear; presenting logs X's did-load
// before T0's will-disappear. An empty expectation means the act must cause no callbacks at all.
const std::vector<Case> cases = {
    {"PushOnTheCentre", nothing, [](World& w) { w.centre->pushViewController(w.x, true); },
     {"T0 will-disappear", "X did-load", "X will-appear", "T0 did-disappear", "X did-appear"}},
    {"PopBackToTheTab", [](World& w) { w.centre->pushViewController(w.x, true); },
     [](World& w) { w.centre->popViewControllerAnimated(true); },
     {"X will-disappear", "T0 will-appear", "X did-disappear", "T0 did-appear"}},
    {"PopToRootSkipsTheMiddle",
     [](World& w) {
         // With X and Y both pushed, popping to root logs nothing for X in the middle; only Y
         // leaves and T0 returns.
         w.centre->pushViewController(w.x, true);
         w.centre->pushViewController(w.y, true);
     },
     [](World& w) { w.centre->popToRootViewControllerAnimated(true); },
     {"Y will-disappear", "T0 will-appear", "Y did-disappear", "T0 did-appear"}},
    {"TabSwitchLoadsTheNewTabLazily", nothing, [](World& w) { w.tabs->setSelectedIndex(1); },
     {"T0 will-disappear", "T1 did-load", "T1 will-appear", "T0 did-disappear", "T1 did-appear"}},
    {"SelectingTheSelectedTabDoesNothing", nothing, [](World& w) { w.tabs->setSelectedIndex(0); }, {}},
    {"PushOnTheOuterNavigationHidesTheTab", nothing, [](World& w) { w.outer->pushViewController(w.y, true); },
     {"T0 will-disappear", "Y did-load", "Y will-appear", "T0 did-disappear", "Y did-appear"}},
    {"PopOnTheOuterNavigationShowsTheSelectedTabAgain",
     [](World& w) {
         // Selecting tab 1 first means the later outer pop brings back T1, not T0.
         w.tabs->setSelectedIndex(1);
         w.outer->pushViewController(w.y, true);
     },
     [](World& w) { w.outer->popViewControllerAnimated(true); },
     {"Y will-disappear", "T1 will-appear", "Y did-disappear", "T1 did-appear"}},
    {"DrawerOpens", nothing, [](World& w) { w.drawer->toggleDrawerSide(kit::DrawerSide::Left, true); },
     {"M did-load", "M will-appear", "M did-appear"}},
    {"DrawerCloses", [](World& w) { w.drawer->toggleDrawerSide(kit::DrawerSide::Left, true); },
     [](World& w) { w.drawer->toggleDrawerSide(kit::DrawerSide::Left, true); },
     {"M will-disappear", "M did-disappear"}},
    {"PushFromTheOpenMenuHidesMenuAndTab",
     [](World& w) { w.drawer->toggleDrawerSide(kit::DrawerSide::Left, false); },
     [](World& w) { w.outer->pushViewController(w.y, true); },
     {"T0 will-disappear", "M will-disappear", "Y did-load", "Y will-appear", "T0 did-disappear",
      "M did-disappear", "Y did-appear"}},
    {"PresentOverTheTab", nothing, [](World& w) { w.t0->presentViewController(w.x, true); },
     {"X did-load", "T0 will-disappear", "X will-appear", "T0 did-disappear", "X did-appear"}},
    {"DismissShowsTheTabAgain", [](World& w) { w.t0->presentViewController(w.x, true); },
     [](World& w) { w.x->dismissViewControllerAnimated(true); },
     {"X will-disappear", "T0 will-appear", "X did-disappear", "T0 did-appear"}},
    {"DismissFromInsideAPresentedNavigation",
     [](World& w) {
         // Y is pushed inside a presented navigation; dismissing from Y removes the whole
         // presentation, so Y disappears and T0 reappears while X, not on screen, logs nothing.
         auto nav = std::make_shared<kit::NavigationController>(w.x);
         w.t0->presentViewController(nav, true);
         nav->pushViewController(w.y, false);
     },
     [](World& w) { w.y->dismissViewControllerAnimated(true); },
     {"Y will-disappear", "T0 will-appear", "Y did-disappear", "T0 did-appear"}},
    {"DismissOfANeverPresentedScreenDoesNothing", nothing, [](World& w) { w.x->dismissViewControllerAnimated(true); },
     {}},
    {"PushOntoAnInvisibleNavigationWaits",
     [](World& w) { w.outer->pushViewController(w.y, false); },
     [](World& w) { w.centre->pushViewController(w.x, false); }, {}},
};

// Each instantiation is named after its case, so names must stay unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kit, Appearance, ::testing::ValuesIn(cases),
                         [](const auto& info) { return info.param.name; });

class Lifecycle : public kittest::KitTest {};

// The view loads on its first request only, and the second call logs no second did-load.
TEST_F(Lifecycle, ViewLoadsOnceOnFirstNeed) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto screen = std::make_shared<Recorder>("A", log);
    EXPECT_FALSE(screen->isViewLoaded());
    EXPECT_TRUE(log->empty());
    screen->view();
    screen->view();
    EXPECT_EQ(*log, std::vector<std::string>{"A did-load"});
}

// X pushed onto the centre while Y covers it logs nothing; when the outer pop uncovers the centre,
// X loads and appears in place of T0.
TEST_F(Lifecycle, HiddenBehindAnInvisibleNavigationAppearsWithIt) {
    World world;
    auto window = show(world.outer);
    world.outer->pushViewController(world.y, false);
    world.centre->pushViewController(world.x, false);
    world.log->clear();
    world.outer->popViewControllerAnimated(false);
    EXPECT_EQ(*world.log, (std::vector<std::string>{"Y will-disappear", "X did-load", "X will-appear",
                                                    "Y did-disappear", "X did-appear"}));
}

// Every live controller is warned, including T1, M, X and Y, which this test never shows; the
// delegate is warned once.
TEST_F(Lifecycle, MemoryWarningReachesEveryLiveControllerAndTheDelegate) {
    struct Delegate : kit::ApplicationDelegate {
        int warnings = 0;
        void applicationDidReceiveMemoryWarning() override { ++warnings; }
    };
    auto delegate = std::make_shared<Delegate>();
    kit::Application::shared().setDelegate(delegate);
    World world;
    auto window = show(world.outer);
    {
        auto gone = std::make_shared<Recorder>("Gone", world.log);
        world.centre->pushViewController(gone, false);
        world.centre->popViewControllerAnimated(false);
    }
    // Popped screens live until the run loop turn ends; running until idle releases Gone before
    // the warning is sent.
    driver.runUntilIdle();
    world.log->clear();
    driver.memoryWarning();
    EXPECT_EQ(delegate->warnings, 1);
    std::vector<std::string> warned;
    for (const auto& line : *world.log)
        if (line.find("memory-warning") != std::string::npos) warned.push_back(line);
    // Loaded or not, on screen or not; the popped screen is gone.
    EXPECT_EQ(warned, (std::vector<std::string>{"T0 memory-warning", "T1 memory-warning", "M memory-warning",
                                                "X memory-warning", "Y memory-warning"}));
}

TEST_F(Lifecycle, APoppedScreenIsReleased) {
    World world;
    auto window = show(world.outer);
    std::weak_ptr<kit::ViewController> watched;
    {
        auto pushed = std::make_shared<Recorder>("P", world.log);
        watched = pushed;
        world.centre->pushViewController(pushed, true);
    }
    EXPECT_FALSE(watched.expired());
    // x was never pushed, so it has no navigation controller.
    EXPECT_EQ(world.x->navigationController(), nullptr);
    world.centre->popViewControllerAnimated(true);
    // It outlives the turn of the run loop that popped it, so the action that popped it can finish.
    EXPECT_FALSE(watched.expired());
    driver.runUntilIdle();
    EXPECT_TRUE(watched.expired());
}

// The button's handler pops its own screen and then writes to a member, so the popped screen must
// survive until the turn ends for that write to land in a live object.
TEST_F(Lifecycle, AScreenThatPopsItselfFromItsOwnActionFinishesTheAction) {
    struct Leaving : kit::ViewController {
        std::shared_ptr<kit::Button> close = std::make_shared<kit::Button>();
        std::string after;
        void viewDidLoad() override {
            close->setTitle("关闭");
            close->addTarget(kit::ControlEvent::TouchUpInside, [this] {
                navigationController()->popViewControllerAnimated(true);
                after = "still here";  // runs in the popped screen
            });
            view().addSubview(close);
        }
    };
    // A plain root keeps Leaving second on the stack, so it can be popped.
    auto nav = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
    auto window = show(nav);
    std::weak_ptr<Leaving> watched;
    {
        auto leaving = std::make_shared<Leaving>();
        watched = leaving;
        nav->pushViewController(leaving, false);
    }
    ASSERT_TRUE(driver.tap("关闭"));
    // Still alive straight after the tap, because release waits for the run loop.
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(watched.lock()->after, "still here");
    driver.runUntilIdle();
    EXPECT_TRUE(watched.expired());
}

TEST_F(Lifecycle, AnimationsSetTheEndStateAtOnceAndCompleteAfterTheirDuration) {
    kit::View arrow;
    std::vector<double> finished;
    // The completion logs 1 for done, so {1} shows it ran with done true.
    kit::animate(0.25, [&] { arrow.rotation = 1.5707963; }, [&](bool done) { finished.push_back(done ? 1 : 0); });
    // With its total time at 0.5, this completion must not have run at 0.26 but must have run by
    // 0.51.
    kit::animate(0, 0.5, [&] { arrow.alpha = 0.5; }, [&](bool) { finished.push_back(2); });
    EXPECT_DOUBLE_EQ(arrow.rotation, 1.5707963);
    EXPECT_DOUBLE_EQ(arrow.alpha, 0.5);
    EXPECT_TRUE(finished.empty());
    // 0.24 is just short of the first animation's 0.25.
    driver.wait(0.24);
    EXPECT_TRUE(finished.empty());
    // (a little over: the clock carries on from earlier cases, and sums of its steps may fall short of the due time)
    driver.wait(0.02);
    EXPECT_EQ(finished, std::vector<double>{1});
    driver.wait(0.25);
    EXPECT_EQ(finished, (std::vector<double>{1, 2}));
}

// The last reference is dropped on a worker thread while the main thread keeps reading the live
// list; afterwards the controller is gone and the list holds no null entry.
TEST_F(Lifecycle, AScreenReleasedLastOnAnotherThreadLeavesTheLiveListCleanly) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto screen = std::make_shared<Recorder>("B", log);
    screen->view();
    std::weak_ptr<kit::ViewController> watched = screen;
    // Moves the only strong reference into the thread, so the controller is destroyed on that
    // thread.
    std::thread completion([held = std::move(screen)]() mutable { held.reset(); });
    // Reads the live list while the other thread may be destroying the controller.
    for (int i = 0; i < 100; ++i) kit::ViewController::liveControllers();
    completion.join();
    EXPECT_TRUE(watched.expired());
    for (const auto& c : kit::ViewController::liveControllers()) EXPECT_NE(c.get(), nullptr);
}

// Each lookup finds the nearest container of its kind, so T0's navigation controller is the centre
// and the centre's is the outer one; the window's top controller becomes the menu once the drawer
// opens.
TEST_F(Lifecycle, ParentChainFindsContainers) {
    World world;
    auto window = show(world.outer);
    EXPECT_EQ(world.t0->tabBarController(), world.tabs.get());
    EXPECT_EQ(world.t0->navigationController(), world.centre.get());
    EXPECT_EQ(world.t0->drawerController(), world.drawer.get());
    EXPECT_EQ(world.centre->navigationController(), world.outer.get());
    EXPECT_EQ(world.menu->drawerController(), world.drawer.get());
    EXPECT_EQ(window->topViewController(), world.t0.get());
    world.drawer->toggleDrawerSide(kit::DrawerSide::Left, false);
    EXPECT_EQ(window->topViewController(), world.menu.get());
}

// A mask of none refuses every open gesture; a bezel-only mask refuses the navigation-bar pan but
// accepts the bezel pan; a tap-only close mask refuses the drawer pan.
TEST_F(Lifecycle, DrawerGesturesHonourTheMasks) {
    World world;
    auto window = show(world.outer);
    world.drawer->openDrawerGestureModeMask = kit::OpenGestureNone;
    EXPECT_FALSE(driver.drawerOpenGesture(kit::OpenPanningCenterView));
    EXPECT_FALSE(world.drawer->isLeftOpen());
    world.drawer->openDrawerGestureModeMask = kit::OpenBezelPanningCenterView;
    EXPECT_FALSE(driver.drawerOpenGesture(kit::OpenPanningNavigationBar));
    EXPECT_TRUE(driver.drawerOpenGesture(kit::OpenBezelPanningCenterView));
    EXPECT_TRUE(world.drawer->isLeftOpen());
    world.drawer->closeDrawerGestureModeMask = kit::CloseTapCenterView;
    EXPECT_FALSE(driver.drawerCloseGesture(kit::ClosePanningDrawerView));
    EXPECT_TRUE(driver.drawerCloseGesture(kit::CloseTapCenterView));
    EXPECT_FALSE(world.drawer->isLeftOpen());
}

TEST_F(Lifecycle, CompletionsComeAfterTheAnimation) {
    World world;
    auto window = show(world.outer);
    bool presented = false, toggled = false;
    world.t0->presentViewController(world.x, true, [&] { presented = true; });
    world.drawer->toggleDrawerSide(kit::DrawerSide::Left, true, [&](bool) { toggled = true; });
    EXPECT_FALSE(presented);
    EXPECT_FALSE(toggled);
    // At 0.2 the drawer toggle has not completed; both completions have run by 0.4.
    driver.wait(0.2);
    EXPECT_FALSE(toggled);
    driver.wait(0.2);
    EXPECT_TRUE(presented);
    EXPECT_TRUE(toggled);
}

TEST_F(Lifecycle, ApplicationEventsReachTheDelegate) {
    struct Delegate : kit::ApplicationDelegate {
        std::vector<std::string> calls;
        bool didFinishLaunchingWithOptions() override { calls.push_back("launch"); return true; }
        void applicationWillResignActive() override { calls.push_back("resign"); }
        void applicationDidEnterBackground() override { calls.push_back("background"); }
        void applicationWillEnterForeground() override { calls.push_back("foreground"); }
        void applicationDidBecomeActive() override { calls.push_back("active"); }
        void applicationWillTerminate() override { calls.push_back("terminate"); }
        bool openURL(const std::string& url, const std::string& source) override {
            calls.push_back("open " + url + " from " + source);
            return true;
        }
        bool handleOpenURL(const std::string& url) override {
            calls.push_back("handle " + url);
            return false;
        }
    };
    auto delegate = std::make_shared<Delegate>();
    auto& app = kit::Application::shared();
    app.setDelegate(delegate);
    EXPECT_TRUE(app.launch());
    driver.enterBackground();
    // The second enterBackground adds nothing, so resign and background appear once each;
    // enterForeground adds foreground then active.
    driver.enterBackground();
    driver.enterForeground();
    // The driver reports "handled" or "not handled" from the delegate's return value.
    EXPECT_EQ(driver.openURL("korvel://safepay/?x=1", "com.pay").message, "handled");
    EXPECT_EQ(driver.handleOpenURL("korvel://x").message, "not handled");
    driver.terminate();
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"launch", "resign", "background", "foreground", "active",
                                        "open korvel://safepay/?x=1 from com.pay", "handle korvel://x", "terminate"}));
}

TEST_F(Lifecycle, OutgoingURLsAreRecordedAndSchemesProbed) {
    auto& app = kit::Application::shared();
    // Schemes may be given in any case and with or without a trailing "://".
    app.setInstalledSchemes({"baidumap", "IOSAMAP://"});
    struct Probe {
        std::string url;
        bool can;
    };
    // A listed scheme matches regardless of case; an http URL can be opened without being listed;
    // an unlisted scheme or a string with no scheme cannot.
    for (const auto& probe : {Probe{"baidumap://map/direction?x=1", true}, Probe{"iosamap://navi", true},
                              Probe{"comgooglemaps://?q=1", false}, Probe{"http://example.com/a.mp4", true},
                              Probe{"no scheme", false}}) {
        SCOPED_TRACE(probe.url);
        EXPECT_EQ(app.canOpenURL(probe.url), probe.can);
    }
    app.openURL("itms-apps://store/app");
    app.openURL("http://example.com/a.mp3");
    // Every opened URL is recorded, in call order.
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"itms-apps://store/app", "http://example.com/a.mp3"}));
    EXPECT_EQ(app.mainScreenBounds().size, (kit::Size{320, 568}));
    // The application frame is 20 points shorter than the 568-point screen.
    EXPECT_EQ(app.applicationFrame().size.height, 548);
    EXPECT_EQ(app.systemVersion(), "9.3");
    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    app.setNetworkActivityIndicatorVisible(false);
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
}

// Each kit call made on a worker thread must throw a KitError mentioning "off the main thread"; it
// is caught inside the thread, because an exception leaving a std::thread's function calls
// std::terminate.
TEST_F(Lifecycle, KitCallsOffTheMainThreadThrow) {
    struct Call {
        std::string name;
        std::function<void()> call;
    };
    auto screen = std::make_shared<kit::ViewController>();
    std::vector<Call> calls = {
        {"a view", [] { kit::View view; }},
        {"a controller's view", [screen] { screen->view(); }},
        {"the HUD", [] { kit::Hud::shared(); }},
        {"an alert", [] { kit::AlertView::make("t", "m", {}, "确定")->show(); }},
        {"a storyboard", [] { kit::Storyboard::named("Fixture"); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::thread worker([&] {
            try {
                c.call();
            } catch (const kit::KitError& e) {
                error = e.what();
            }
        });
        worker.join();
        EXPECT_NE(error.find("off the main thread"), std::string::npos);
    }
    // The refused calls leave no trace: the screen's view never loaded and no modal is showing.
    EXPECT_FALSE(screen->isViewLoaded());
    EXPECT_TRUE(kit::modals::visible().empty());
}

} // namespace
