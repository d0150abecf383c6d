/*
 * Fills each service's share content when a person picks it, and shows the outcome once the
 * service answers. A pick stores the presenting screen's first subview in one process-wide slot.
 * The three p_share helpers read that slot: they give the page's title and address when it holds a
 * web view, and fixed texts otherwise, so the slot must be set before they run. The microblog gets
 * one trimmed text and no image name. Results reach handleResponse through a delayed main run-loop
 * post.
 */
#include "ui/UIViewControllerUmeng.h"

#include "core/Config.h"
#include "foundation/RunLoop.h"
#include "foundation/Text.h"
#include "kit/WebView.h"
#include "ui/CoreSVP.h"
#include "ui/WebViewController.h"

namespace {

// A function-local static: one slot for the whole process, made on first use and emptied only by
// reset or the next pick.
std::shared_ptr<kit::View>& sharedView() {
    static std::shared_ptr<kit::View> view;
    return view;
}

// Null when the slot is empty or holds a view that is not a web view; the helpers use this to
// choose their fallback.
kit::WebView* sharedWebViewIfWeb() { return dynamic_cast<kit::WebView*>(sharedView().get()); }

} // namespace

std::shared_ptr<kit::View> UIViewControllerUmeng::sharedWebView() { return sharedView(); }

void UIViewControllerUmeng::reset() { sharedView().reset(); }

std::string UIViewControllerUmeng::p_shareTitle() { return sharedWebViewIfWeb() ? "Qirv自考 链接" : "Qirv自考"; }

std::string UIViewControllerUmeng::p_shareText() {
    if (auto* web = sharedWebViewIfWeb()) return web->stringByEvaluatingJavaScriptFromString("document.title");
    return "Qirv资讯网";
}

std::string UIViewControllerUmeng::p_shareLinkStr() {
    if (auto* web = sharedWebViewIfWeb()) {
        if (auto request = web->request()) return request->absoluteString();
        // A web view with no current request gives an empty link, not the fallback site.
        return "";
    }
    return "http://" + Config::shared().publisherWebsite();
}

std::string UIViewControllerUmeng::microblogText(const std::string& title, const std::string& text,
                                                 const std::string& link) {
    const std::string head = "「" + title + "」";
    const std::string tail = link + "（分享自@Qirv资讯网）";
    const std::size_t fixed = foundation::utf16Length(head) + foundation::utf16Length(tail);
    std::string body = text;
    // This check keeps the unsigned subtraction below from wrapping around.
    if (fixed <= kMicroblogLimit) {
        // Example: a one-character title (head of 3 units), a 20-unit link and the 13-unit suffix
        // leave a budget of 104; a 110-unit text keeps its first 101 units and gains "...".
        const std::size_t budget = kMicroblogLimit - fixed;
        if (foundation::utf16Length(text) > budget) {
            // Too small a budget for the ellipsis: the text is only cut.
            body = budget < 3 ? foundation::utf16PrefixKeepingPairs(text, budget)
                              : foundation::utf16PrefixKeepingPairs(text, budget - 3) + "...";
        }
    }
    return head + body + " " + tail;
}

void UIViewControllerUmeng::didSelectSocialPlatform(const std::string& service, services::ShareData& data) {
    auto screen = m_screen.lock();
    // The slot is cleared first, so a screen with no loaded view or no subviews leaves it empty
    // and the helpers fall back to fixed texts.
    sharedView() = nullptr;
    if (screen && screen->isViewLoaded() && !screen->view().subviews().empty())
        sharedView() = screen->view().subviews().front();

    std::string picture;
    // Only a web page screen supplies its own picture. An empty one falls back to the configured
    // default, and resourceType is 0 only when that is empty too.
    if (auto* page = dynamic_cast<WebViewController*>(screen.get())) picture = page->imageUrl;
    if (picture.empty()) picture = Config::shared().defaultSharePicture();
    data.shareText = p_shareText();
    data.shareImage = "AppIcon";
    data.resourceUrl = picture;
    data.resourceType = picture.empty() ? 0 : 1;

    using services::SharingClient;
    // A service name that matches none of these keeps only the common fields set above.
    if (service == SharingClient::kChatSession) {
        data.chatSession = services::ShareData::Chat{p_shareTitle(), "", p_shareLinkStr(), 4};
    } else if (service == SharingClient::kChatTimeline) {
        data.chatTimeline =
            services::ShareData::Chat{"", "「" + p_shareTitle() + "」" + p_shareText(), p_shareLinkStr(), 4};
    } else if (service == SharingClient::kQQ) {
        data.qq = services::ShareData::QQ{p_shareTitle(), p_shareLinkStr(), 0};
    } else if (service == SharingClient::kQzone) {
        data.qzone = services::ShareData::QQ{p_shareTitle(), p_shareLinkStr(), 0};
    } else if (service == SharingClient::kMicroblog) {
        // Replaces the share text set above, and removes the image name.
        data.shareText = microblogText(p_shareTitle(), p_shareText(), p_shareLinkStr());
        data.shareImage.reset();
    }
}

void UIViewControllerUmeng::didFinishGetUMSocialDataInViewController(const services::ShareResponse& response) {
    // The response is captured by value, so it outlives the caller's reference until the delayed
    // post runs.
    foundation::RunLoop::main().postAfter(kResultDelay, [response] { handleResponse(response); });
}

void UIViewControllerUmeng::handleResponse(const services::ShareResponse& response) {
    if (response.responseCode == 200) {
        CoreSVP::showSVPWithType(CoreSVP::Success, "分享成功", 2.0, false);
        return;
    }
    std::string message = response.message.empty() ? "分享失败" : response.message;
    // Code 5052 shows this message whatever the service sent; other failures show the service's
    // message, or "分享失败" when it is empty.
    if (response.responseCode == 5052) message = "您取消了分享";
    CoreSVP::showSVPWithType(CoreSVP::Info, message, 2.0, false);
}
