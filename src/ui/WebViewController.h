#pragma once

#include "kit/ViewController.h"
#include "kit/WebView.h"

#include <memory>
#include <optional>
#include <string>

class UserModel;

// The in-app web page: one address under the navigation bar, with a thin load-progress bar along the bar's
// bottom edge. After each load it offers sharing and, for a news item (cid set), adding it to the favourites.
// An http or https address that holds ".mp4" or ".mp3" anywhere (its query too) is handed to the system instead
// of being loaded; other schemes holding them go nowhere. Made in code, configured by its opener (title, url,
// imageUrl, cid, RightBtnHidden) and pushed.
class WebViewController : public kit::ViewController,
                          public kit::WebViewDelegate,
                          public kit::WebViewProgressDelegate {
public:
    WebViewController() = default;
    ~WebViewController() override;

    std::string url;
    // The picture shared with the page.
    std::string imageUrl;
    // The news item's id: offers the favourite button and goes out as the favourite's "cid".
    std::optional<std::string> cid;
    // No bar buttons at all (the about page).
    bool RightBtnHidden = false;

    std::shared_ptr<kit::WebView> webView;
    std::shared_ptr<kit::ProgressBarView> progressView;
    std::shared_ptr<kit::WebViewProgress> progressProxy;
    std::shared_ptr<UserModel> user;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void addWebView();
    void crateWebViewProgress();
    void loadURL();
    void addRightBtn();
    void doShare();
    void addcollects();
    void alertMsg(const std::string& message);
    void getUserInfo();

    // Only http and https addresses are handed to the system.
    static bool isWebAddress(const net::Url& address);
    // Whether the address, as text, holds ".mp4" or ".mp3" anywhere, its query included (as written:
    // capitals are not media). Such an address is never loaded in the page.
    static bool carriesMediaEnding(const std::string& address);

    bool shouldStartLoadWithRequest(kit::WebView&, const net::Url& request, kit::WebViewNavigationType) override;
    void webViewDidStartLoad(kit::WebView&) override;
    void webViewDidFinishLoad(kit::WebView&) override;
    void didFailLoadWithError(kit::WebView&, const net::Error&) override;
    void webViewProgress(kit::WebViewProgress&, float progress) override;

private:
    void placeProgressView();
};
