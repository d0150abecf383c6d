/*
 * Implements view controllers and three containers for them: a navigation stack, a tab bar and a
 * side drawer. Each controller registers itself in a process-wide list of live controllers, loads
 * its view on first access, and moves through appearance in two phases, begin and end, which
 * recurse into the children it reports as visible. A container keeps its children in m_children
 * and rebuilds its own view through placeViews. A swap runs as: outgoing begin, incoming begin,
 * placeViews, outgoing end, incoming end. A controller that leaves is unparented and kept alive
 * until a task posted to the main run loop has run.
 */
#include "kit/ViewController.h"

#include "kit/Application.h"
#include "kit/ImageLoader.h"
#include "kit/Internal.h"
#include "kit/Renderer.h"
#include "kit/Storyboard.h"

#include "foundation/RunLoop.h"

#include <algorithm>
#include <mutex>

namespace kit {

namespace {

// Guarded: a controller may be destroyed off the main thread when a background completion held it last.
std::mutex g_liveMutex;
// Never destroyed: the application object (and with it the window's controllers) may outlive every other
// static at process exit, and each controller still leaves this list as it goes.
std::vector<ViewController*>& live() {
    static auto* controllers = new std::vector<ViewController*>;
    return *controllers;
}

// Incremented once per constructed controller, so the first controller gets serial 1. The mutex
// does not guard it; the constructor asserts the main thread instead.
std::uint64_t g_serial = 0;

// A null completion returns before animate is called, so nothing is scheduled and
// animationsInFlight does not count it. Animated transitions use 0.3 seconds.
void later(bool animated, std::function<void()> completion) {
    if (!completion) return;
    // Transitions take effect at once; the completion comes when the animation would end.
    animate(animated ? 0.3 : 0, {}, [completion = std::move(completion)](bool) { completion(); });
}

Rect screenBounds() { return Application::shared().mainScreenBounds(); }

// A screen that leaves (popped, dismissed, replaced) lives until the current turn of the run loop is over, as
// its closing animation would keep it on the phone: the action that popped it may still be running in it.
void releaseLater(std::shared_ptr<ViewController> leaving) {
    // The empty task only holds the shared_ptr. The last reference can go when that task is done
    // with, after the current turn. A null pointer posts nothing.
    if (leaving) foundation::RunLoop::main().post([leaving = std::move(leaving)] {});
}

// The title a container shows for a child: its own title, else its navigation root's.
std::string titleOf(const ViewController& c) {
    // The lookup order is tab bar item title, then the controller's own title, then the first
    // stack entry of a navigation controller. For example, an untitled NavigationController whose
    // root is titled "Seats" yields "Seats". The result is empty when none has a title.
    if (!c.tabBarItem.title.empty()) return c.tabBarItem.title;
    if (!c.title().empty()) return c.title();
    if (auto* nav = dynamic_cast<const NavigationController*>(&c); nav && !nav->viewControllers().empty())
        return titleOf(*nav->viewControllers().front());
    return "";
}

// The container view of a NavigationController. When the bar is shown it writes one line such as
// "[< Back] [Edit] == Seats == [Done]", then renders its subviews.
class NavigationView : public View {
public:
    explicit NavigationView(NavigationController& nav) : View(screenBounds()), m_nav(nav) {}
    const char* kind() const override { return "navigation"; }
    void render(RenderContext& out) const override {
        if (hidden) return;
        if (!m_nav.isNavigationBarHidden()) {
            ViewController* top = m_nav.topViewController();
            std::string line;
            // Present only when backButtonTitle returns a value, that is, with at least two
            // screens and no left items or hidden back button on the top.
            if (auto back = m_nav.backButtonTitle()) line += "[< " + *back + "] ";
            if (top) {
                for (const auto& item : top->navigationItem().leftBarButtonItems())
                    if (!item->hidden) line += "[" + item->displayText() + "] ";
                // The navigation item's title takes precedence over the controller's title. Titles
                // pass through consoleText before printing; the bar button texts do not.
                std::string title = top->navigationItem().title.empty() ? top->title() : top->navigationItem().title;
                if (!title.empty()) line += "== " + consoleText(title) + " ==";
                for (const auto& item : top->navigationItem().rightBarButtonItems())
                    if (!item->hidden) line += " [" + item->displayText() + "]";
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            while (!line.empty() && line.front() == ' ') line.erase(line.begin());
            // Trimming handles lines that start with a space, such as a bar with only a right
            // item: " [Done]" becomes "[Done]". A bar with nothing to show writes no line at all.
            if (!line.empty()) out.line(line);
        }
        for (const auto& child : subviews()) {
            // The navigation bar is a subview, added in NavigationController::loadView. It is
            // skipped while the bar is hidden, because its text is already covered by the line
            // above.
            if (child.get() == &m_nav.navigationBar() && m_nav.isNavigationBarHidden()) continue;
            child->render(out);
        }
    }

private:
    NavigationController& m_nav;
};

// The container view of a TabBarController. It renders the selected screen first, then a single
// "tabs:" line listing every tab.
class TabBarView : public View {
public:
    explicit TabBarView(TabBarController& tabs) : View(screenBounds()), m_tabs(tabs) {}
    const char* kind() const override { return "tab bar"; }
    void render(RenderContext& out) const override {
        if (hidden) return;
        renderSubviews(out);
        ViewController* selected = m_tabs.selectedViewController();
        // No tab line is written when the bar is hidden, or when the selected controller itself
        // has hidesBottomBarWhenPushed set.
        if (m_tabs.tabBarHidden || (selected && selected->hidesBottomBarWhenPushed)) return;
        std::string line = "tabs:";
        const auto& tabs = m_tabs.viewControllers();
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            std::string title = titleOf(*tabs[i]);
            if (title.empty()) title = std::to_string(i);
            // For tabs titled "A", "" and "C" with index 1 selected, the line is "tabs: A | *1* |
            // C". An untitled tab shows its index.
            line += (i ? " | " : " ") + (static_cast<int>(i) == m_tabs.selectedIndex() ? "*" + title + "*" : title);
        }
        out.line(line);
    }

private:
    TabBarController& m_tabs;
};

// Shared by every tab bar controller; it is set and read through the static appearance methods.
std::optional<Color> g_tabTint;

} // namespace

// ---- ViewController ---------------------------------------------------------------------------------------

ViewController::ViewController() : m_serial(++g_serial) {
    // The serial is already taken in the initializer before this assertion runs.
    assertMainThread("ViewController");
    std::lock_guard<std::mutex> lock(g_liveMutex);
    // Stores a raw pointer, not ownership; liveControllers turns the entries into strong
    // references.
    live().push_back(this);
}

// The list entry is removed under the same mutex liveControllers holds, so a concurrent scan never
// reads a controller after this erase. Back-pointers that still name this controller are then
// cleared in its children, the screen it presents and its view, so none of them points at a
// destroyed object.
ViewController::~ViewController() {
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        auto& all = live();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    for (auto& child : m_children)
        if (child->m_parent == this) child->m_parent = nullptr;
    if (m_presented && m_presented->m_presenting == this) m_presented->m_presenting = nullptr;
    if (m_view && m_view->m_controller == this) m_view->m_controller = nullptr;
}

// weak_from_this().lock() returns null for a controller whose last owner has already let go, for
// example one blocked in its destructor waiting for the mutex. Such a controller is skipped rather
// than revived.
std::vector<std::shared_ptr<ViewController>> ViewController::liveControllers() {
    std::vector<std::shared_ptr<ViewController>> out;
    std::lock_guard<std::mutex> lock(g_liveMutex);
    for (auto* c : live())
        if (auto strong = std::static_pointer_cast<ViewController>(c->weak_from_this().lock())) out.push_back(strong);
    return out;
}

View& ViewController::view() { return *viewPtr(); }

// m_loaded is set before loadView and viewDidLoad, so a view() call made from viewDidLoad returns
// the view without loading again. A view given earlier through setView skips loadView. If loadView
// leaves m_view null, a plain full-screen view takes its place.
std::shared_ptr<View> ViewController::viewPtr() {
    assertMainThread("ViewController::view");
    if (!m_loaded) {
        m_loaded = true;
        if (!m_view) loadView();
        if (!m_view) m_view = std::make_shared<View>(screenBounds());
        m_view->m_controller = this;
        viewDidLoad();
    }
    return m_view;
}

// The old view loses its back-pointer only if it still names this controller. The new view gets
// one now only if loading already happened; otherwise viewPtr sets it at load time.
void ViewController::setView(std::shared_ptr<View> view) {
    if (m_view && m_view->m_controller == this) m_view->m_controller = nullptr;
    m_view = std::move(view);
    if (m_view && m_loaded) m_view->m_controller = this;
}

// The default view covers the whole screen with a white background. Containers override this to
// install their own container views.
void ViewController::loadView() {
    auto view = std::make_shared<View>(screenBounds());
    view->backgroundColor = Color::whiteColor();
    m_view = view;
}

// Also copies the title into the navigation item, where the bar reads it. Setting
// navigationItem.title directly afterwards overrides this for the bar only.
void ViewController::setTitle(const std::string& title) {
    m_title = title;
    m_navigationItem.title = title;
}

void ViewController::connect(Connections&) {}

// Takes a child away from another parent, which also removes it from that parent's m_children. It
// does not add the child to this controller's list; each caller does that itself.
void ViewController::adoptChild(ViewController& child) {
    if (child.m_parent && child.m_parent != this) child.removeFromParentViewController();
    child.m_parent = this;
}

// Only clears the link and leaves m_children untouched. A child already adopted by another
// controller keeps its new parent.
void ViewController::releaseChild(ViewController& child) {
    if (child.m_parent == this) child.m_parent = nullptr;
}

void ViewController::dropChild(ViewController& child) {
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c.get() == &child; });
    if (it == m_children.end()) return;
    // Holds a strong reference so the child outlives the erase while releaseChild still touches
    // it. A child not found here is left alone.
    auto keep = *it;
    m_children.erase(it);
    releaseChild(child);
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    assertMainThread("addChildViewController");
    // A null child, the controller itself, or a child already in the list is ignored.
    if (!child || child.get() == this) return;
    for (auto& c : m_children)
        if (c == child) return;
    adoptChild(*child);
    m_children.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    if (!m_parent) return;
    m_parent->dropChild(*this);
}

NavigationController* ViewController::navigationController() const {
    // The nearest ancestor of the matching type wins. For a screen inside a navigation controller
    // inside a tab bar, navigationController() returns the navigation controller, while
    // tabBarController() walks past it to the tabs.
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* tabs = dynamic_cast<TabBarController*>(p)) return tabs;
    return nullptr;
}

DrawerController* ViewController::drawerController() const {
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* drawer = dynamic_cast<DrawerController*>(p)) return drawer;
    return nullptr;
}

// Counts as visible any child whose loaded view is distinct from this view and sits inside this
// view's tree, in m_children order. Containers override this to name exactly the screens they
// show.
std::vector<ViewController*> ViewController::visibleChildren() const {
    std::vector<ViewController*> out;
    if (!m_view) return out;
    for (const auto& child : m_children)
        if (child->m_view && child->m_view.get() != m_view.get() && child->m_view->isDescendantOf(*m_view))
            out.push_back(child.get());
    return out;
}

ViewController* ViewController::frontChild() const {
    auto visible = visibleChildren();
    // The last visible child in m_children order, or null when none is visible.
    return visible.empty() ? nullptr : visible.back();
}

void ViewController::beginAppearance(bool appearing, bool animated) {
    // The strong reference keeps the controller alive while its own callbacks run. It is null for
    // a controller that no shared_ptr owns.
    auto keep = weak_from_this().lock();
    if (appearing) {
        // A second begin in the same direction is ignored. This lets containers and the recursion
        // below call it freely without firing viewWillAppear twice.
        if (m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared) return;
        loadViewIfNeeded();
        m_appearance = Appearance::Appearing;
        m_shownOnce = true;
        viewWillAppear(animated);
        // placeViews runs before the layout callbacks and before the recursion below, so a
        // container's newly shown child is already in the view tree. visibleChildren finds
        // children by that tree membership.
        placeViews();
        viewWillLayoutSubviews();
        viewDidLayoutSubviews();
    } else {
        if (m_appearance == Appearance::Disappearing || m_appearance == Appearance::Disappeared) return;
        m_appearance = Appearance::Disappearing;
        viewWillDisappear(animated);
        // Before the screen that takes its place asks for its own pictures.
        ImageLoader::shared().screenWillDisappear(*this);
    }
    // Children are collected after placeViews. For disappearing, they are the ones still shown at
    // that moment.
    for (ViewController* child : visibleChildren()) child->beginAppearance(appearing, animated);
}

void ViewController::endAppearance(bool animated) {
    auto keep = weak_from_this().lock();
    // Finishes whichever phase begin started. With no phase pending, it returns without recursing,
    // so repeated end calls do nothing.
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(animated);
        ImageLoader::shared().screenDidAppear(*this);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(animated);
    } else {
        return;
    }
    for (ViewController* child : visibleChildren()) child->endAppearance(animated);
}

// Both phases back to back, for callers with no view swap to place between them.
void ViewController::appear(bool animated) {
    beginAppearance(true, animated);
    endAppearance(animated);
}

void ViewController::disappear(bool animated) {
    beginAppearance(false, animated);
    endAppearance(animated);
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
    assertMainThread("presentViewController");
    if (!controller) return;
    // Presentation covers the whole window: it goes on the top of the presentation chain of this screen's root.
    ViewController* host = this;
    while (host->m_parent) host = host->m_parent;
    while (host->m_presented) host = host->m_presented.get();
    // Presenting a screen onto itself, once found as the host, is ignored.
    if (host == controller.get()) return;
    controller->loadViewIfNeeded();
    // Read before the links change: an off-screen host gets no appearance calls at all.
    bool onScreen = host->isAppearing();
    host->m_presented = controller;
    controller->m_presenting = host;
    if (onScreen) {
        host->beginAppearance(false, animated);
        controller->beginAppearance(true, animated);
        host->endAppearance(animated);
        controller->endAppearance(animated);
    }
    // The window rebuilds its content from the new presentation chain.
    if (auto window = Application::shared().window()) window->refreshContent();
    later(animated, std::move(completion));
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    assertMainThread("dismissViewControllerAnimated");
    // If this controller presents something, that is what goes. Otherwise the chain that presents
    // this controller's root is dismissed.
    ViewController* host = nullptr;
    if (m_presented) {
        host = this;
    } else {
        ViewController* root = this;
        while (root->m_parent) root = root->m_parent;
        host = root->m_presenting;
    }
    if (!host || !host->m_presented) return;  // never presented: nothing to dismiss
    auto presented = host->m_presented;
    // Whatever the presented screen presents goes with it.
    std::vector<std::shared_ptr<ViewController>> going;
    // Collects the presented screen and everything stacked on it. Only the topmost of these and
    // the host get appearance calls.
    for (auto p = presented; p; p = p->m_presented) going.push_back(p);
    bool onScreen = going.back()->isAppearing();
    if (onScreen) {
        going.back()->beginAppearance(false, animated);
        host->beginAppearance(true, animated);
        going.back()->endAppearance(animated);
        host->endAppearance(animated);
    }
    // All links in the dismissed chain are cleared before release. releaseLater then keeps each
    // screen alive until the run loop's next task, because the action that dismissed it may still
    // be running inside it.
    for (auto& p : going) {
        p->m_presenting = nullptr;
    }
    for (auto& p : going) p->m_presented.reset();
    host->m_presented.reset();
    for (auto& p : going) releaseLater(p);
    if (auto window = Application::shared().window()) window->refreshContent();
    later(animated, std::move(completion));
}

void ViewController::performSegueWithIdentifier(const std::string& identifier, View* sender) {
    // Segues need the storyboard the screen was built from; a screen built in code throws.
    if (!m_storyboard)
        throw KitError("segue \"" + identifier + "\": this screen does not come from a storyboard");
    m_storyboard->performSegue(*this, identifier, sender);
}

// ---- NavigationController ---------------------------------------------------------------------------------

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    // A null root leaves an empty stack.
    if (root) setViewControllers({std::move(root)});
}

void NavigationController::loadView() {
    auto view = std::make_shared<NavigationView>(*this);
    // The bar is added first; placeViews later inserts the top screen at index 0, beneath the bar.
    view->addSubview(m_bar);
    setView(view);
    placeViews();
}

void NavigationController::placeViews() {
    if (!isViewLoaded()) return;
    View& container = *viewPtrUnchecked();
    // m_placed can belong to a screen that has already left m_children, such as a popped one, so
    // the loop below would not reach it.
    if (auto placed = m_placed.lock(); placed && placed->superview() == &container) placed->removeFromSuperview();
    m_placed.reset();
    for (auto& child : m_children)
        if (child->isViewLoaded() && child->viewPtrUnchecked()->superview() == &container)
            child->viewPtrUnchecked()->removeFromSuperview();
    // A screen's view loads when it is shown, not when it is pushed onto a stack nobody sees.
    ViewController* top = topViewController();
    // A screen's view loads only while the stack is appearing or if it is already loaded. A screen
    // pushed while the stack is off screen keeps its view unloaded until then.
    if (top && (isAppearing() || top->isViewLoaded())) {
        auto view = top->viewPtr();
        container.insertSubview(view, 0);
        m_placed = view;
    }
}

ViewController* NavigationController::topViewController() const {
    // The back of m_children is the top of the stack.
    return m_children.empty() ? nullptr : m_children.back().get();
}

void NavigationController::transition(ViewController* from, ViewController* to, bool animated) {
    // Off screen, the stack only rearranges its views and fires no callbacks.
    if (!isAppearing()) {
        placeViews();
        return;
    }
    if (from) from->beginAppearance(false, animated);
    if (to) to->beginAppearance(true, animated);
    placeViews();
    if (from) from->endAppearance(animated);
    if (to) to->endAppearance(animated);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    assertMainThread("pushViewController");
    if (!controller) return;
    // Pushing a screen that is already on the stack throws; a null controller is ignored. A screen
    // owned by another parent is taken from it by adoptChild.
    for (auto& c : m_children)
        if (c == controller) throw KitError("pushing a screen that is already on the navigation stack");
    ViewController* from = topViewController();
    adoptChild(*controller);
    m_children.push_back(controller);
    transition(from, controller.get(), animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    assertMainThread("popViewControllerAnimated");
    // The root is never popped: with one screen or none, the result is null and nothing changes.
    if (m_children.size() <= 1) return nullptr;
    auto popped = m_children.back();
    // The new top is read before pop_back, while index size - 2 still names it.
    ViewController* to = m_children[m_children.size() - 2].get();
    if (isAppearing()) {
        popped->beginAppearance(false, animated);
        to->beginAppearance(true, animated);
    }
    m_children.pop_back();
    placeViews();
    if (isAppearing()) {
        popped->endAppearance(animated);
        to->endAppearance(animated);
    }
    // The popped screen is both returned and kept alive by releaseLater, so it survives even if
    // the caller drops the result.
    releaseChild(*popped);
    releaseLater(popped);
    return popped;
}

void NavigationController::popToRootViewControllerAnimated(bool animated) {
    // An empty stack does nothing.
    if (!m_children.empty()) popToViewController(*m_children.front(), animated);
}

void NavigationController::popToViewController(ViewController& target, bool animated) {
    assertMainThread("popToViewController");
    auto it = std::find_if(m_children.begin(), m_children.end(), [&](const auto& c) { return c.get() == &target; });
    // A target that is not on the stack, or that is already the top, is a no-op.
    if (it == m_children.end() || std::next(it) == m_children.end()) return;
    auto top = m_children.back();
    std::vector<std::shared_ptr<ViewController>> popped(std::next(it), m_children.end());
    // Only the old top and the target get appearance calls. For a stack [A,B,C,D] with target B, C
    // and D are popped, D disappears and B appears, and C gets no callback.
    if (isAppearing()) {
        top->beginAppearance(false, animated);
        target.beginAppearance(true, animated);
    }
    m_children.erase(std::next(it), m_children.end());
    placeViews();
    if (isAppearing()) {
        top->endAppearance(animated);
        target.endAppearance(animated);
    }
    for (auto& p : popped) {
        releaseChild(*p);
        releaseLater(p);
    }
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    assertMainThread("setViewControllers");
    auto old = m_children;
    ViewController* from = topViewController();
    ViewController* to = controllers.empty() ? nullptr : controllers.back().get();
    // All new screens are adopted before the swap; one already on this stack keeps its parent.
    for (auto& c : controllers) adoptChild(*c);
    // With the same top, or with the stack off screen, the list is replaced with no callbacks.
    if (from != to && isAppearing()) {
        if (from) from->beginAppearance(false, animated);
        m_children = controllers;
        if (to) to->beginAppearance(true, animated);
        placeViews();
        if (from) from->endAppearance(animated);
        if (to) to->endAppearance(animated);
    } else {
        m_children = controllers;
        placeViews();
    }
    // Only screens absent from the new list are unparented and released. Screens that stay keep
    // their parent.
    for (auto& c : old)
        if (std::find(m_children.begin(), m_children.end(), c) == m_children.end()) {
            releaseChild(*c);
            releaseLater(c);
        }
}

// The animated flag is ignored; the change is immediate. The bar's hidden flag and m_barHidden are
// kept in step.
void NavigationController::setNavigationBarHidden(bool hidden, bool /*animated*/) {
    m_barHidden = hidden;
    m_bar->hidden = hidden;
}

std::optional<std::string> NavigationController::backButtonTitle() const {
    // The title falls back in order: the lower screen's backButtonTitle, then its navigation item
    // title, then its own title, then "Back". For example, a lower screen titled "Seats" with no
    // back title gives "Seats".
    if (m_children.size() < 2) return std::nullopt;
    ViewController* top = m_children.back().get();
    if (top->navigationItem().hidesBackButton || !top->navigationItem().leftBarButtonItems().empty())
        return std::nullopt;
    ViewController* below = m_children[m_children.size() - 2].get();
    if (!below->navigationItem().backButtonTitle.empty()) return below->navigationItem().backButtonTitle;
    std::string title = below->navigationItem().title.empty() ? below->title() : below->navigationItem().title;
    return title.empty() ? std::string("Back") : title;
}

std::vector<ViewController*> NavigationController::visibleChildren() const {
    // Only the top screen counts, even when lower screens still have loaded views.
    if (auto* top = topViewController()) return {top};
    return {};
}

// ---- TabBarController -------------------------------------------------------------------------------------

void TabBarController::loadView() {
    // The TabBarView reads this controller when it renders.
    setView(std::make_shared<TabBarView>(*this));
    placeViews();
}

void TabBarController::placeViews() {
    if (!isViewLoaded()) return;
    View& container = *viewPtrUnchecked();
    for (auto& child : m_children)
        if (child->isViewLoaded() && child->viewPtrUnchecked()->superview() == &container)
            child->viewPtrUnchecked()->removeFromSuperview();
    ViewController* selected = selectedViewController();
    // Inserted at index 0, so the selected screen renders before the tab line. As with navigation,
    // an unloaded tab loads only while the controller is appearing.
    if (selected && (isAppearing() || selected->isViewLoaded())) container.insertSubview(selected->viewPtr(), 0);
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    assertMainThread("setViewControllers");
    ViewController* from = selectedViewController();
    auto old = m_children;
    for (auto& c : controllers) adoptChild(*c);
    // The current selection is kept but clamped to the new list. For example, 4 with three tabs
    // becomes 2, and -1 with any tabs becomes 0. An empty list gives -1.
    int selected = controllers.empty() ? -1 : std::clamp(m_selected, 0, static_cast<int>(controllers.size()) - 1);
    ViewController* to = selected < 0 ? nullptr : controllers[static_cast<std::size_t>(selected)].get();
    // Replacing tabs while the selected controller stays the same fires no callbacks.
    bool onScreen = isAppearing() && from != to;
    if (onScreen && from) from->beginAppearance(false, animated);
    m_children = std::move(controllers);
    m_selected = selected;
    if (onScreen && to) to->beginAppearance(true, animated);
    placeViews();
    if (onScreen && from) from->endAppearance(animated);
    if (onScreen && to) to->endAppearance(animated);
    for (auto& c : old)
        if (std::find(m_children.begin(), m_children.end(), c) == m_children.end()) {
            releaseChild(*c);
            releaseLater(c);
        }
}

void TabBarController::setSelectedIndex(int index) {
    assertMainThread("setSelectedIndex");
    // Out-of-range indices throw; reselecting the current tab does nothing. Switching tabs is
    // never animated.
    if (index < 0 || index >= static_cast<int>(m_children.size()))
        throw KitError("tab " + std::to_string(index) + " out of range (" + std::to_string(m_children.size()) +
                       " tabs)");
    if (index == m_selected) return;
    ViewController* from = selectedViewController();
    ViewController* to = m_children[static_cast<std::size_t>(index)].get();
    bool onScreen = isAppearing();
    if (onScreen && from) from->beginAppearance(false, false);
    m_selected = index;
    if (onScreen) to->beginAppearance(true, false);
    placeViews();
    if (onScreen && from) from->endAppearance(false);
    if (onScreen) to->endAppearance(false);
}

ViewController* TabBarController::selectedViewController() const {
    // Returns null for -1 or any stale index beyond the list.
    if (m_selected < 0 || m_selected >= static_cast<int>(m_children.size())) return nullptr;
    return m_children[static_cast<std::size_t>(m_selected)].get();
}

// Static, so one setting applies to every tab bar controller.
void TabBarController::setAppearanceTintColor(std::optional<Color> color) { g_tabTint = color; }
std::optional<Color> TabBarController::appearanceTintColor() { return g_tabTint; }

std::vector<ViewController*> TabBarController::visibleChildren() const {
    // Only the selected tab counts.
    if (auto* selected = selectedViewController()) return {selected};
    return {};
}

// ---- DrawerController -------------------------------------------------------------------------------------

DrawerController::DrawerController(std::shared_ptr<ViewController> centre, std::shared_ptr<ViewController> left)
    : m_centre(std::move(centre)), m_left(std::move(left)) {
    // m_children holds the centre first and the menu second; setCenterViewController keeps the
    // centre at the front.
    if (m_centre) {
        adoptChild(*m_centre);
        m_children.push_back(m_centre);
    }
    if (m_left) {
        adoptChild(*m_left);
        m_children.push_back(m_left);
    }
}

void DrawerController::loadView() {
    // A plain full-screen view with the default clear background, unlike the white one from
    // ViewController::loadView.
    setView(std::make_shared<View>(screenBounds()));
    placeViews();
}

void DrawerController::placeViews() {
    if (!isViewLoaded()) return;
    View& container = *viewPtrUnchecked();
    for (auto& child : m_children)
        if (child->isViewLoaded() && child->viewPtrUnchecked()->superview() == &container)
            child->viewPtrUnchecked()->removeFromSuperview();
    // An open drawer covers the centre: what a person reads and taps is the menu.
    ViewController* shown = m_open == DrawerSide::Left && m_left ? m_left.get() : m_centre.get();
    // Exactly one of centre or menu is in the container at a time; it is added on top rather than
    // inserted.
    if (shown && (isAppearing() || shown->isViewLoaded())) container.addSubview(shown->viewPtr());
}

void DrawerController::setCenterViewController(std::shared_ptr<ViewController> centre) {
    // A null centre or the current centre is ignored.
    if (!centre || centre == m_centre) return;
    auto old = m_centre;
    bool onScreen = isAppearing();
    if (onScreen && old) old->beginAppearance(false, false);
    // The old centre leaves m_children before the new one is inserted at the front, and is kept
    // alive until the run loop's next task.
    if (old) dropChild(*old);
    releaseLater(old);
    m_centre = centre;
    adoptChild(*m_centre);
    m_children.insert(m_children.begin(), m_centre);
    if (onScreen) m_centre->beginAppearance(true, false);
    placeViews();
    if (onScreen && old) old->endAppearance(false);
    if (onScreen) m_centre->endAppearance(false);
}

void DrawerController::toggleDrawerSide(DrawerSide side, bool animated, std::function<void(bool)> completion) {
    // Any open side is closed; the side argument matters only when opening.
    if (m_open == DrawerSide::None) openDrawerSide(side, animated, std::move(completion));
    else closeDrawerAnimated(animated, std::move(completion));
}

void DrawerController::openDrawerSide(DrawerSide side, bool animated, std::function<void(bool)> completion) {
    assertMainThread("openDrawerSide");
    // Only a left menu can open. Any other side, a missing menu, or an already open drawer runs
    // the completion through a zero-length animate and changes nothing.
    if (side != DrawerSide::Left || !m_left || m_open == side) {
        if (completion) animate(0, {}, std::move(completion));
        return;
    }
    m_open = side;
    bool onScreen = isAppearing();
    // Only the menu gets appearance calls; the centre stays Appeared although its view leaves the
    // container.
    if (onScreen) m_left->beginAppearance(true, animated);
    placeViews();
    if (onScreen) m_left->endAppearance(animated);
    // Opening takes 0.35 seconds when animated.
    animate(animated ? 0.35 : 0, {}, std::move(completion));
}

void DrawerController::closeDrawerAnimated(bool animated, std::function<void(bool)> completion) {
    assertMainThread("closeDrawerAnimated");
    // A closed drawer, or one with no menu, runs the completion through a zero-length animate and
    // changes nothing.
    if (m_open == DrawerSide::None || !m_left) {
        if (completion) animate(0, {}, std::move(completion));
        return;
    }
    bool onScreen = isAppearing();
    if (onScreen) m_left->beginAppearance(false, animated);
    m_open = DrawerSide::None;
    placeViews();
    if (onScreen) m_left->endAppearance(animated);
    animate(animated ? 0.35 : 0, {}, std::move(completion));
}

bool DrawerController::openGesture(OpenDrawerGesture kind) {
    // The gesture kind is tested as a bit against the mask. An accepted gesture always opens the
    // left side, animated.
    if (m_open != DrawerSide::None || !(openDrawerGestureModeMask & kind)) return false;
    openDrawerSide(DrawerSide::Left, true);
    return true;
}

bool DrawerController::closeGesture(CloseDrawerGesture kind) {
    // Closing by gesture is animated; it is refused while the drawer is closed or when the mask
    // lacks the kind.
    if (m_open == DrawerSide::None || !(closeDrawerGestureModeMask & kind)) return false;
    closeDrawerAnimated(true);
    return true;
}

std::vector<ViewController*> DrawerController::visibleChildren() const {
    std::vector<ViewController*> out;
    // The centre counts even while the menu covers it, so appearance changes of the drawer reach
    // both.
    if (m_centre) out.push_back(m_centre.get());
    if (m_open == DrawerSide::Left && m_left) out.push_back(m_left.get());
    return out;
}

ViewController* DrawerController::frontChild() const {
    // The open menu is what a person reads and taps, so it is the front child.
    if (m_open == DrawerSide::Left && m_left) return m_left.get();
    return m_centre.get();
}

} // namespace kit
