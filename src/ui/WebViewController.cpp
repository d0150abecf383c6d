#include "ui/WebViewController.h"

#include "core/Config.h"
#include "core/HttpHelper.h"
#include "core/ReplyEnvelope.h"
#include "core/UserModel.h"
#include "foundation/Console.h"
#include "kit/Application.h"
#include "kit/Hud.h"
#include "net/HttpClient.h"
#include "ui/CoreUmengShare.h"
#include "ui/ScreenHelpers.h"

#include <algorithm>

namespace {

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

WebViewController::~WebViewController() {
    // The web view may outlive this page (the last shared page's web view is kept until the next share):
    // nothing it reports later may reach the page or its progress proxy.
    if (webView) {
        webView->delegate = nullptr;
        webView->stopLoading();
    }
    ui::setNetworkActivity(false);
}

void WebViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    addWebView();
    crateWebViewProgress();
}

void WebViewController::addWebView() {
    webView = std::make_shared<kit::WebView>(view().frame());
    view().addSubview(webView);
}

void WebViewController::crateWebViewProgress() {
    progressProxy = std::make_shared<kit::WebViewProgress>();
    webView->delegate = progressProxy.get();
    progressProxy->webViewProxyDelegate = this;
    progressProxy->progressDelegate = this;
    progressView = std::make_shared<kit::ProgressBarView>();
    progressView->bar().backgroundColor = kit::Color{0, 1, 0, 1};
    progressView->autoresizingMask = kit::FlexibleWidth | kit::FlexibleTopMargin;
    placeProgressView();
    loadURL();
}

void WebViewController::placeProgressView() {
    auto* navigation = navigationController();
    if (!navigation || !progressView) return;
    const kit::Rect bar = navigation->navigationBar().bounds();
    progressView->setFrame({0, bar.size.height - 2, bar.size.width, 2});
}

void WebViewController::loadURL() {
    webView->scalesPageToFit = true;
    auto address = net::Url::parse(url);
    if (!address) {
        // The phone makes no request of an address it cannot parse; the page stays blank.
        foundation::Console::log("not an address: " + url);
        return;
    }
    webView->loadRequest(*address);
}

void WebViewController::viewWillAppear(bool animated) {
    kit::ViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, true);
}

void WebViewController::viewWillDisappear(bool animated) {
    kit::ViewController::viewWillDisappear(animated);
    // The bar belongs to the navigation bar only while this page shows, never left behind on other screens.
    if (progressView) progressView->removeFromSuperview();
}

void WebViewController::viewDidDisappear(bool animated) {
    kit::ViewController::viewDidDisappear(animated);
    // A page that was left (popped, or dismissed with what presented it) stops loading; one with a screen
    // pushed over it stays on its stack and goes on, to be read when the person comes back.
    auto* navigation = navigationController();
    const bool stillStacked =
        navigation && std::any_of(navigation->viewControllers().begin(), navigation->viewControllers().end(),
                                  [this](const auto& screen) { return screen.get() == this; });
    if (!stillStacked && webView) webView->stopLoading();
}

bool WebViewController::isWebAddress(const net::Url& address) {
    const std::string scheme = lowered(address.scheme());
    return scheme == "http" || scheme == "https";
}

bool WebViewController::carriesMediaEnding(const std::string& address) {
    return address.find(".mp4") != std::string::npos || address.find(".mp3") != std::string::npos;
}

bool WebViewController::shouldStartLoadWithRequest(kit::WebView&, const net::Url& request,
                                                   kit::WebViewNavigationType) {
    const std::string address = request.absoluteString();
    if (!carriesMediaEnding(address)) return true;
    if (isWebAddress(request)) {
        foundation::Console::log("media link handed to the system: " + address);
        kit::Application::shared().openURL(address);
        return false;
    }
    // Another scheme dressed up as a media link (a "tel:", "file:" or "javascript:" address) goes nowhere.
    foundation::Console::log("link refused: " + address);
    return false;
}

void WebViewController::webViewDidStartLoad(kit::WebView&) {
    ui::setNetworkActivity(true);
    auto* navigation = navigationController();
    if (!navigation || !progressView) return;
    placeProgressView();
    navigation->navigationBar().addSubview(progressView);
}

void WebViewController::webViewProgress(kit::WebViewProgress&, float progress) {
    if (progressView) progressView->setProgress(progress, true);
}

void WebViewController::webViewDidFinishLoad(kit::WebView&) {
    if (!RightBtnHidden) addRightBtn();
    ui::setNetworkActivity(false);
}

void WebViewController::didFailLoadWithError(kit::WebView&, const net::Error&) { ui::setNetworkActivity(false); }

void WebViewController::addRightBtn() {
    auto weak = weakSelf<WebViewController>();
    auto share = kit::BarButtonItem::withImage(kit::Image::named("share_icon"), kit::BarButtonStyle::Plain, [weak] {
        if (auto self = weak.lock()) self->doShare();
    });
    share->actionNames = {"doShare"};
    if (!cid) {
        navigationItem().setRightBarButtonItems({share});
        return;
    }
    auto favourite =
        kit::BarButtonItem::withImage(kit::Image::named("collect_icon"), kit::BarButtonStyle::Plain, [weak] {
            if (auto self = weak.lock()) self->addcollects();
        });
    favourite->actionNames = {"addcollects"};
    navigationItem().setRightBarButtonItems({share, favourite});
}

void WebViewController::doShare() {
    const std::string title = webView ? webView->stringByEvaluatingJavaScriptFromString("document.title") : "";
    CoreUmengShare::show(*this, title, std::nullopt);
}

void WebViewController::getUserInfo() { user = UserModel::load(); }

void WebViewController::addcollects() {
    getUserInfo();
    if (!user) {
        alertMsg("未登录");
        return;
    }
    nlohmann::json params = nlohmann::json::object();
    if (user->email) params["uid"] = *user->email;
    params["t"] = "1";
    if (cid) params["cid"] = *cid;
    params["url"] = url;
    kit::Hud::shared().showWithStatus("添加收藏...", kit::Hud::Mask::Clear);
    // The test shows "没有网络" itself, in place of the spinner.
    if (!HttpHelper::isNetWorkReachable()) return;

    net::HttpClient client(net::HttpClient::ReplyKind::Raw);
    client.setAcceptableContentTypes(std::set<std::string>{"application/json"});
    auto weak = weakSelf<WebViewController>();
    client.GET(
        Config::shared().appBase() + "api/" + "app2/addcollects?", params,
        [weak](const net::HttpReply& reply) {
            auto answer = ReplyEnvelope::parseObject(reply.body);
            if (answer && ReplyEnvelope::statusEqualsNumberOne(*answer)) {
                kit::Hud::shared().showSuccessWithStatus("收藏成功");
                return;
            }
            kit::Hud::shared().dismiss();
            // A body that is no JSON object has no message: the alert then says nothing.
            const std::string message = answer ? ReplyEnvelope::msg(*answer).value_or("") : "";
            if (auto self = weak.lock()) self->alertMsg(message);
            else ui::showNotice(message, "好的");
        },
        [weak](const net::HttpFailure&) {
            kit::Hud::shared().dismiss();
            if (auto self = weak.lock()) self->alertMsg("网络错误");
            else ui::showNotice("网络错误", "好的");
        });
}

void WebViewController::alertMsg(const std::string& message) { ui::showNotice(message, "好的"); }
