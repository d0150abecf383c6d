#pragma once

#include "kit/Controls.h"

#include "net/Transport.h"
#include "net/Url.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

class WebView;

enum class WebViewNavigationType { LinkClicked = 0, FormSubmitted = 1, BackForward = 2, Reload = 3,
                                   FormResubmitted = 4, Other = 5 };

// Every call comes on the main thread. Each load the delegate lets start gets one didStart and then one
// didFinish or didFail.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked before every load, the page's own links included; false: the load does not happen.
    virtual bool shouldStartLoadWithRequest(WebView&, const net::Url&, WebViewNavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void didFailLoadWithError(WebView&, const net::Error&) {}
};

struct WebLink {
    std::string text;
    // Resolved against the page's address; as written in the page when it cannot be resolved.
    std::string url;
};

// What a fetched page shows: its title, its text (one paragraph a line) and its links in page order.
struct WebPage {
    std::string title;
    std::vector<std::string> paragraphs;
    std::vector<WebLink> links;
    // Reads an HTML document; links are resolved against baseUrl. The parser's tree keeps to what any real
    // article needs, whatever the page's shape: a page is read up to the tag or text where the tree would nest
    // deeper than kMaxPageNesting elements (the parser's work grows with the nesting at every tag), make more
    // than kMaxPageElements elements and comments (a formatting element the parser reopens counted each time)
    // or kMaxPageAttributes attributes, or where one tag has more than kMaxTagAttributes attributes (the
    // parser compares each with all before it); and to its first kMaxPageBytes bytes. A calledOff that is set
    // meanwhile ends the reading early (nobody waits for the page any more).
    static WebPage parse(const std::string& html, const std::string& baseUrl,
                         const std::atomic<bool>* calledOff = nullptr);
    static constexpr std::size_t kMaxPageNesting = 256;
    static constexpr std::size_t kMaxPageElements = 100000;
    static constexpr std::size_t kMaxPageAttributes = 100000;
    static constexpr std::size_t kMaxTagAttributes = 256;
    static constexpr std::size_t kMaxPageBytes = std::size_t{4} << 20;
};

// Resolves a link of a page against the page's address (absolute, scheme-relative, root-relative,
// query-only, fragment-only and relative paths with "." and ".." segments).
std::string resolveUrl(const std::string& base, const std::string& href);

// A web page inside a screen. loadRequest fetches the page for real through the transport on a background
// thread, and the page is read on a background thread too; the delegate hears of it on the main thread. The
// load is under way (isLoading, and "(loading …)" on screen) until the page is read. A load started while
// another runs replaces it (the old one fails as cancelled). stopLoading(), a replacing load and the end of the
// web view call the page's transfer off at once (its connection closed), or its reading if it has arrived;
// nothing of it reaches the web view afterwards. The page's links are numbered from 1; following one asks the
// delegate first, like any other load.
class WebView : public View {
public:
    WebView();
    explicit WebView(Rect frame);
    ~WebView() override;

    // Weak.
    WebViewDelegate* delegate = nullptr;
    bool scalesPageToFit = false;

    void loadRequest(const net::Url& url, WebViewNavigationType type = WebViewNavigationType::Other);
    // The address of the last load that was allowed to start.
    std::optional<net::Url> request() const { return m_request; }
    bool isLoading() const { return m_loading; }
    // The page has arrived and is being read: the last part of a load.
    bool isReading() const { return m_reading != nullptr; }
    // Calls the load off; the delegate, if it heard the start, hears didFail with ErrorKind::Cancelled.
    void stopLoading();
    // "document.title" answers the page's title (empty when it has none); other scripts answer "".
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) const;

    const WebPage& page() const { return m_page; }
    // A person taps link number (from 1). False when there is no such link or its address is unusable.
    bool followLink(std::size_t number);
    // A person follows a link to this address (from the page or not).
    bool navigate(const std::string& url);

    const char* kind() const override { return "web"; }
    std::vector<std::string> visibleTexts() const override;
    void render(RenderContext& out) const override;

private:
    void finish(std::uint64_t token, net::Result result);
    void show(std::uint64_t token, WebPage page);
    void callReadingOff();
    void rebuildLinkViews();
    std::optional<net::Url> m_request;
    bool m_loading = false;
    bool m_startDelivered = false;
    std::uint64_t m_token = 0;
    // The transfer of the load under way.
    std::shared_ptr<net::Cancellation> m_transfer;
    // Set to call off the reading of the page that arrived.
    std::shared_ptr<std::atomic<bool>> m_reading;
    WebPage m_page;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class WebViewProgress;

class WebViewProgressDelegate {
public:
    virtual ~WebViewProgressDelegate() = default;
    virtual void webViewProgress(WebViewProgress&, float progress) = 0;
};

// Stands between a web view and its page: it is the web view's delegate, passes every call on to the page
// (webViewProxyDelegate) unchanged and reports the load's progress from 0 to 1 (progressDelegate and/or
// progressBlock): 0.1 when a load starts, 1 when it finishes or fails.
class WebViewProgress : public WebViewDelegate {
public:
    static constexpr float initialProgress = 0.1f;
    static constexpr float finalProgress = 1.0f;

    WebViewDelegate* webViewProxyDelegate = nullptr;
    WebViewProgressDelegate* progressDelegate = nullptr;
    std::function<void(float)> progressBlock;

    float progress() const { return m_progress; }
    // Every progress reported so far, in order (tests).
    const std::vector<float>& reports() const { return m_reports; }
    void reset();

    bool shouldStartLoadWithRequest(WebView&, const net::Url&, WebViewNavigationType) override;
    void webViewDidStartLoad(WebView&) override;
    void webViewDidFinishLoad(WebView&) override;
    void didFailLoadWithError(WebView&, const net::Error&) override;

private:
    void report(float progress);
    float m_progress = 0;
    std::vector<float> m_reports;
};

// The thin load-progress bar: a bar sub-view whose width follows the progress; it fades out once the load is
// complete and comes back with the next progress below 1.
class ProgressBarView : public View {
public:
    ProgressBarView();
    explicit ProgressBarView(Rect frame);

    View& bar() { return *m_bar; }
    const View& bar() const { return *m_bar; }
    float progress() const { return m_progress; }
    void setProgress(float progress, bool animated = false);

    double barAnimationDuration = 0.27;
    double fadeAnimationDuration = 0.27;
    double fadeOutDelay = 0.1;

    void setFrame(Rect frame) override;
    const char* kind() const override { return "progress bar"; }
    void render(RenderContext& out) const override;

private:
    std::shared_ptr<View> m_bar;
    float m_progress = 0;
};

} // namespace kit
