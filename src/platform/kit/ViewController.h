#pragma once

#include "kit/Controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class Storyboard;
class NavigationController;
class TabBarController;
class DrawerController;

struct TabBarItem {
    std::string title;
    std::optional<Image> image;
    std::optional<Image> selectedImage;
    std::string badgeValue;
};

struct Segue {
    std::string identifier;
    ViewController* source = nullptr;
    std::shared_ptr<ViewController> destination;
    View* sender = nullptr;
};

enum RectEdge : unsigned { RectEdgeNone = 0, RectEdgeTop = 1, RectEdgeLeft = 2, RectEdgeBottom = 4, RectEdgeRight = 8,
                           RectEdgeAll = 15 };

// A screen with the phone's life cycle. The view is loaded lazily (viewDidLoad once, when the view is first
// needed); containers (navigation, tab bar, drawer, presentation) deliver viewWillAppear / viewDidAppear /
// viewWillDisappear / viewDidDisappear to the screens that come and go. Controllers are always held by
// std::shared_ptr (storyboards and make_shared create them).
class ViewController : public Object {
public:
    ViewController();
    ~ViewController() override;

    // The root view; the first call loads it (loadView, then viewDidLoad).
    View& view();
    std::shared_ptr<View> viewPtr();
    bool isViewLoaded() const { return m_loaded; }
    // The view as it is, without loading it.
    std::shared_ptr<View> viewPtrUnchecked() const { return m_view; }
    void loadViewIfNeeded() { view(); }
    // Before loading: the view a storyboard built for this screen.
    void setView(std::shared_ptr<View> view);

    // Life-cycle hooks for screens to override.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    // A touch on the screen's background (not on a control).
    virtual void touchesBegan() {}
    virtual void prepareForSegue(const Segue&) {}
    virtual bool shouldAutorotate() const { return true; }

    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title);
    NavigationItem& navigationItem() { return m_navigationItem; }
    TabBarItem tabBarItem;
    bool automaticallyAdjustsScrollViewInsets = true;
    unsigned edgesForExtendedLayout = RectEdgeAll;
    bool hidesBottomBarWhenPushed = false;

    // The storyboard this screen came from (empty for screens made in code).
    std::shared_ptr<Storyboard> storyboard() const { return m_storyboard; }
    void setStoryboard(std::shared_ptr<Storyboard> storyboard) { m_storyboard = std::move(storyboard); }
    // The storyboard scene identifier it was made from.
    std::string sceneIdentifier;

    // Containment.
    ViewController* parentViewController() const { return m_parent; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    // Walks the parent chain (and the presenting chain: a presented screen belongs to no navigation of its
    // presenter).
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    DrawerController* drawerController() const;

    // Modal presentation, over the whole window. Dismissing from a screen inside a presented container
    // dismisses the container; dismissing a screen that was never presented and presents nothing does nothing.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return m_presented.get(); }
    ViewController* presentingViewController() const { return m_presenting; }

    // Runs the segue the storyboard declares for this screen; KitError when it has no such segue.
    void performSegueWithIdentifier(const std::string& identifier, View* sender = nullptr);

    // Between viewWillAppear and viewWillDisappear.
    bool isAppearing() const { return m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared; }
    bool isVisible() const { return m_appearance == Appearance::Appeared; }
    // Shown once, and off the display since (a tab switched away, covered by another screen, popped).
    bool hasLeftDisplay() const { return m_shownOnce && !isAppearing(); }

    // The children on screen now: a container's visible child, or a plain screen's children whose views are
    // inside its view. Appearance callbacks travel down these.
    virtual std::vector<ViewController*> visibleChildren() const;
    // The screen a person looks at below this one (top of a navigation stack, selected tab, ...).
    virtual ViewController* frontChild() const;

    // Appearance plumbing for containers: will... then did..., this controller first, then its visible
    // children. Calls that would repeat the current state do nothing. The image loader hears of each screen
    // that leaves the display (after its viewWillDisappear) and that shows (after its viewDidAppear).
    void beginAppearance(bool appearing, bool animated);
    void endAppearance(bool animated);
    // will + did in one go.
    void appear(bool animated);
    void disappear(bool animated);

    // Every controller alive now, oldest first (memory warnings go to all of them).
    static std::vector<std::shared_ptr<ViewController>> liveControllers();

    void connect(Connections& c) override;

protected:
    // Containers put the views of their visible children into their own view.
    virtual void placeViews() {}
    void adoptChild(ViewController& child);
    void releaseChild(ViewController& child);
    // Removes a child from m_children (without appearance calls).
    void dropChild(ViewController& child);
    std::vector<std::shared_ptr<ViewController>> m_children;

private:
    friend class Storyboard;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance m_appearance = Appearance::Disappeared;
    bool m_shownOnce = false;
    std::shared_ptr<View> m_view;
    bool m_loaded = false;
    std::string m_title;
    NavigationItem m_navigationItem;
    std::shared_ptr<Storyboard> m_storyboard;
    ViewController* m_parent = nullptr;
    std::shared_ptr<ViewController> m_presented;
    ViewController* m_presenting = nullptr;
    std::uint64_t m_serial = 0;
};

// A stack of screens under a navigation bar; the back button pops.
class NavigationController : public ViewController {
public:
    NavigationController() = default;
    explicit NavigationController(std::shared_ptr<ViewController> root);

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Returns the popped screen (nothing at the root).
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    void popToRootViewControllerAnimated(bool animated);
    void popToViewController(ViewController& controller, bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_children; }
    ViewController* topViewController() const;

    NavigationBar& navigationBar() { return *m_bar; }
    const NavigationBar& navigationBar() const { return *m_bar; }
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // The title the back button would show now, nothing at the root or when the top screen hides it.
    std::optional<std::string> backButtonTitle() const;

    std::vector<ViewController*> visibleChildren() const override;
    ViewController* frontChild() const override { return topViewController(); }
    void loadView() override;

protected:
    void placeViews() override;

private:
    void transition(ViewController* from, ViewController* to, bool animated);
    std::shared_ptr<NavigationBar> m_bar = std::make_shared<NavigationBar>();
    bool m_barHidden = false;
    // The screen view placed last: a pop takes its screen off the stack before the views are placed again,
    // so the stack alone no longer names the view that must leave.
    std::weak_ptr<View> m_placed;
};

class TabBarController : public ViewController {
public:
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_children; }
    int selectedIndex() const { return m_selected; }
    // Programmatic selection (also what a tap on a tab does): appearance calls go to the old and new tab.
    void setSelectedIndex(int index);
    ViewController* selectedViewController() const;

    bool tabBarHidden = false;
    std::optional<Color> tintColor;
    // The appearance proxy's tint for every tab bar.
    static void setAppearanceTintColor(std::optional<Color> color);
    static std::optional<Color> appearanceTintColor();

    std::vector<ViewController*> visibleChildren() const override;
    ViewController* frontChild() const override { return selectedViewController(); }
    void loadView() override;

protected:
    void placeViews() override;

private:
    int m_selected = -1;
};

enum class DrawerSide { None, Left, Right };

// Gesture masks of the side drawer.
enum OpenDrawerGesture : unsigned { OpenGestureNone = 0, OpenPanningNavigationBar = 2, OpenPanningCenterView = 4,
                                    OpenBezelPanningCenterView = 8, OpenCustom = 16, OpenGestureAll = 30 };
enum CloseDrawerGesture : unsigned { CloseGestureNone = 0, ClosePanningNavigationBar = 2,
                                     ClosePanningCenterView = 4, CloseBezelPanningCenterView = 8,
                                     CloseTapNavigationBar = 16, CloseTapCenterView = 32,
                                     ClosePanningDrawerView = 64, CloseCustom = 128, CloseGestureAll = 254 };
enum class DrawerVisualState { None, SlideAndScale, Slide, Parallax, SwingingDoor };

// A centre screen with a left drawer that slides open over it.
class DrawerController : public ViewController {
public:
    DrawerController(std::shared_ptr<ViewController> centre, std::shared_ptr<ViewController> left);

    ViewController* centerViewController() const { return m_centre.get(); }
    ViewController* leftDrawerViewController() const { return m_left.get(); }
    void setCenterViewController(std::shared_ptr<ViewController> centre);

    double maximumLeftDrawerWidth = 280;
    unsigned openDrawerGestureModeMask = OpenGestureNone;
    unsigned closeDrawerGestureModeMask = CloseGestureNone;
    DrawerVisualState visualState = DrawerVisualState::None;
    bool showsShadow = true;

    DrawerSide openSide() const { return m_open; }
    bool isLeftOpen() const { return m_open == DrawerSide::Left; }
    void toggleDrawerSide(DrawerSide side, bool animated, std::function<void(bool)> completion = {});
    void openDrawerSide(DrawerSide side, bool animated, std::function<void(bool)> completion = {});
    void closeDrawerAnimated(bool animated, std::function<void(bool)> completion = {});
    // A user's gesture of one kind (a bit of the masks): opens or closes the drawer when the mask allows it.
    // Returns whether anything happened.
    bool openGesture(OpenDrawerGesture kind);
    bool closeGesture(CloseDrawerGesture kind);

    std::vector<ViewController*> visibleChildren() const override;
    ViewController* frontChild() const override;
    void loadView() override;

protected:
    void placeViews() override;

private:
    std::shared_ptr<ViewController> m_centre;
    std::shared_ptr<ViewController> m_left;
    DrawerSide m_open = DrawerSide::None;
};

} // namespace kit
