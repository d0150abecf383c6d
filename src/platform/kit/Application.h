#pragma once

#include "kit/ViewController.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kit {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions() { return true; }
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationDidReceiveMemoryWarning() {}
    virtual void applicationWillTerminate() {}
    // The newer incoming-URL entry (with the sending application).
    virtual bool openURL(const std::string& /*url*/, const std::string& /*sourceApplication*/) { return false; }
    // The older entry.
    virtual bool handleOpenURL(const std::string& /*url*/) { return false; }
};

// The one window: its root controller is the tree of screens.
class Window : public View {
public:
    explicit Window(Rect frame);
    void setRootViewController(std::shared_ptr<ViewController> root);
    ViewController* rootViewController() const { return m_root.get(); }
    // Shows the window: the root screen appears (loads, viewWillAppear, viewDidAppear).
    void makeKeyAndVisible();
    bool isKeyWindow() const { return m_key; }
    // The screen on top: follows presentations, navigation tops, the selected tab, an open drawer.
    ViewController* topViewController() const;
    // The chain from the root to the top screen (containers included), for rendering and finders.
    std::vector<ViewController*> visibleChain() const;
    // Puts the view of the top of the presentation chain into the window (containers keep their own views).
    void refreshContent();
    const char* kind() const override { return "window"; }

private:
    std::shared_ptr<ViewController> m_root;
    bool m_key = false;
};

// The application object. Outside events enter through its "deliver" operations (the Driver calls them).
class Application {
public:
    static Application& shared();

    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }
    ApplicationDelegate* delegate() const { return m_delegate.get(); }
    std::shared_ptr<ApplicationDelegate> delegatePtr() const { return m_delegate; }

    std::shared_ptr<Window> window() const { return m_window; }
    void setWindow(std::shared_ptr<Window> window) { m_window = std::move(window); }

    // Events.
    bool launch();
    void enterBackground();
    void enterForeground();
    bool isInBackground() const { return m_background; }
    // To the delegate, then to every live controller.
    void memoryWarning();
    void terminate();
    // A URL longer than kMaxIncomingUrlBytes is ignored (not handled); the console notes only its length.
    static constexpr std::size_t kMaxIncomingUrlBytes = 64 * 1024;
    bool deliverOpenURL(const std::string& url, const std::string& sourceApplication);
    bool deliverHandleOpenURL(const std::string& url);

    // Outgoing URLs: recorded, never really opened.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return m_opened; }
    // True when an installed application answers the URL's scheme ("baidumap" for "baidumap://...").
    bool canOpenURL(const std::string& url) const;
    // Schemes as "baidumap", "baidumap:" or "baidumap://", any case.
    void setInstalledSchemes(const std::set<std::string>& schemes);

    // The network activity indicator shown in the status bar.
    bool isNetworkActivityIndicatorVisible() const;
    void setNetworkActivityIndicatorVisible(bool visible);

    std::string systemVersion() const { return m_systemVersion; }
    void setSystemVersion(std::string version) { m_systemVersion = std::move(version); }
    Rect mainScreenBounds() const { return {0, 0, m_screen.width, m_screen.height}; }
    // The screen below the 20-point status bar.
    Rect applicationFrame() const { return {0, 20, m_screen.width, m_screen.height - 20}; }
    void setScreenSize(Size size) { m_screen = size; }

    // Back to a fresh application (tests): no window, delegate, modals, HUD messages; 320 x 568; "9.3".
    void reset();

private:
    std::shared_ptr<ApplicationDelegate> m_delegate;
    std::shared_ptr<Window> m_window;
    std::vector<std::string> m_opened;
    std::set<std::string> m_schemes;
    std::string m_systemVersion = "9.3";
    Size m_screen{320, 568};
    bool m_background = false;
    bool m_indicator = false;
};

} // namespace kit
