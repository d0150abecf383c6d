/*
 * Runs the app's lifecycle: a Window shows the view of the topmost controller in its root's
 * presentation chain, and a never-destroyed Application passes launch, background and foreground
 * moves, memory warnings, termination and incoming URLs on to its delegate. Window tells
 * controllers of appearing and disappearing only once it is key. Application records each URL it
 * is asked to open and answers canOpenURL from http, https and a set of installed schemes kept in
 * lower case. reset puts it back to its starting values and also clears the shared modal queue,
 * the HUD and the first responder.
 */
#include "kit/Application.h"
#include "foundation/Console.h"

#include "kit/Alerts.h"
#include "kit/Hud.h"
#include "kit/Internal.h"

#include "net/ActivityIndicator.h"

#include <cctype>

namespace kit {

// ---- Window -----------------------------------------------------------------------------------------------

Window::Window(Rect frame) : View(frame) { backgroundColor = Color::blackColor(); }

void Window::setRootViewController(std::shared_ptr<ViewController> root) {
    assertMainThread("setRootViewController");
    // Setting the same controller again does nothing, so no appearance calls repeat.
    if (root == m_root) return;
    auto old = m_root;
    // Before makeKeyAndVisible no appearance calls are made; once key the order is old begins to
    // disappear, new begins to appear, the views are swapped, then both end.
    if (m_key && old) old->beginAppearance(false, false);
    m_root = std::move(root);
    if (m_key && m_root) m_root->beginAppearance(true, false);
    refreshContent();
    if (m_key && old) old->endAppearance(false);
    if (m_key && m_root) m_root->endAppearance(false);
}

void Window::makeKeyAndVisible() {
    assertMainThread("makeKeyAndVisible");
    // Registers this window with the application on every call, even when it is already key.
    Application::shared().setWindow(std::static_pointer_cast<Window>(shared()));
    // Later calls skip appearance, so the root appears only once.
    if (m_key) return;
    m_key = true;
    if (m_root) m_root->appear(false);
    refreshContent();
}

void Window::refreshContent() {
    ViewController* top = m_root.get();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    // Keep views that are not controllers' (a screen may add one to the window) and swap the content.
    std::vector<std::shared_ptr<View>> keep;
    // Views that no controller owns are kept and added back after the controller's view, so they
    // stay in front of it.
    for (const auto& child : subviews())
        if (!child->owningController()) keep.push_back(child);
    removeAllSubviews();
    if (top) addSubview(top->viewPtr());
    for (auto& v : keep) addSubview(v);
}

ViewController* Window::topViewController() const {
    auto chain = visibleChain();
    return chain.empty() ? nullptr : chain.back();
}

// A presented controller takes precedence over a container's front child: a root whose front child
// presents a form gives root, child, form, and the form is the top.
std::vector<ViewController*> Window::visibleChain() const {
    std::vector<ViewController*> chain;
    ViewController* c = m_root.get();
    while (c) {
        chain.push_back(c);
        if (ViewController* presented = c->presentedViewController()) {
            c = presented;
            continue;
        }
        c = c->frontChild();
    }
    return chain;
}

// ---- Application ------------------------------------------------------------------------------------------

Application& Application::shared() {
    // Never destroyed, so the screens it holds are never torn down at exit after the singletons they use.
    static Application& application = *new Application;
    return application;
}

bool Application::launch() {
    assertMainThread("launch");
    // With no delegate, launch reports failure.
    if (!m_delegate) return false;
    return m_delegate->didFinishLaunchingWithOptions();
}

void Application::enterBackground() {
    // The flag makes repeated calls do nothing, so the delegate hears each move only once.
    if (m_background) return;
    m_background = true;
    if (m_delegate) {
        m_delegate->applicationWillResignActive();
        m_delegate->applicationDidEnterBackground();
    }
}

void Application::enterForeground() {
    if (!m_background) return;
    m_background = false;
    if (m_delegate) {
        m_delegate->applicationWillEnterForeground();
        m_delegate->applicationDidBecomeActive();
    }
}

void Application::memoryWarning() {
    assertMainThread("memoryWarning");
    if (m_delegate) m_delegate->applicationDidReceiveMemoryWarning();
    // The delegate is told first, then every controller from liveControllers.
    for (auto& controller : ViewController::liveControllers()) controller->didReceiveMemoryWarning();
}

void Application::terminate() {
    if (m_delegate) m_delegate->applicationWillTerminate();
}

namespace {

// Any other application may open a URL into this one: one beyond any real return address is not looked
// at, nor written out (only its length is).
bool acceptableIncomingUrl(const std::string& url) {
    // Compared in bytes and inclusive: a URL of exactly kMaxIncomingUrlBytes bytes is accepted.
    if (url.size() <= Application::kMaxIncomingUrlBytes) return true;
    foundation::Console::log("incoming URL of " + std::to_string(url.size()) + " bytes ignored");
    return false;
}

} // namespace

bool Application::deliverOpenURL(const std::string& url, const std::string& sourceApplication) {
    assertMainThread("openURL");
    // An oversized URL is refused before the delegate is consulted; with no delegate the result is
    // false.
    return acceptableIncomingUrl(url) && m_delegate && m_delegate->openURL(url, sourceApplication);
}

bool Application::deliverHandleOpenURL(const std::string& url) {
    assertMainThread("handleOpenURL");
    return acceptableIncomingUrl(url) && m_delegate && m_delegate->handleOpenURL(url);
}

bool Application::openURL(const std::string& url) {
    m_opened.push_back(url);
    // Recorded whether or not it opens; besides what canOpenURL accepts, any URL beginning with
    // the lower-case text http reports as opened.
    return canOpenURL(url) || url.rfind("http", 0) == 0;
}

bool Application::canOpenURL(const std::string& url) const {
    auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (scheme == "http" || scheme == "https") return true;
    return m_schemes.count(scheme) > 0;
}

void Application::setInstalledSchemes(const std::set<std::string>& schemes) {
    m_schemes.clear();
    for (auto scheme : schemes) {
        if (auto colon = scheme.find(':'); colon != std::string::npos) scheme.resize(colon);
        for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        m_schemes.insert(scheme);
    }
}

bool Application::isNetworkActivityIndicatorVisible() const { return net::ActivityIndicator::shared().isVisible(); }

void Application::setNetworkActivityIndicatorVisible(bool visible) {
    net::ActivityIndicator::shared().setVisible(visible);
}

void Application::reset() {
    m_delegate.reset();
    m_window.reset();
    m_opened.clear();
    m_schemes.clear();
    // The starting system version and screen size that a reset restores.
    m_systemVersion = "9.3";
    m_screen = {320, 568};
    m_background = false;
    modals::reset();
    Hud::resetShared();
    // No view stays first responder after a reset.
    detail::setFirstResponder(nullptr);
}

} // namespace kit
