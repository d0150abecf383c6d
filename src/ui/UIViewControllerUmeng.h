#pragma once

#include "services/SharingClient.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kit {
class View;
class ViewController;
}

// The answers a screen gives the sharing service's share sheet it presented: each service's share content
// when the person picks one, and the outcome through the HUD utility once the service has answered.
class UIViewControllerUmeng : public services::ShareSheetDelegate,
                              public std::enable_shared_from_this<UIViewControllerUmeng> {
public:
    explicit UIViewControllerUmeng(std::weak_ptr<kit::ViewController> screen) : m_screen(std::move(screen)) {}

    // The microblog's limit, counted in UTF-16 units.
    static constexpr std::size_t kMicroblogLimit = 140;
    // How long after the service's answer the outcome shows.
    static constexpr double kResultDelay = 0.8;

    void didSelectSocialPlatform(const std::string& service, services::ShareData& data) override;
    bool isDirectShareInIconActionSheet() override { return false; }
    void didFinishGetUMSocialDataInViewController(const services::ShareResponse& response) override;
    bool closeOauthWebViewController() override { return true; }
    void didCloseUIViewController() override {}

    static void handleResponse(const services::ShareResponse& response);

    // From the web view last shared (its title and address), else the fixed texts.
    static std::string p_shareTitle();
    static std::string p_shareText();
    static std::string p_shareLinkStr();

    // "「title」" + the text cut to what the limit leaves + " " + link + "（分享自@Qirv资讯网）". The text is cut
    // to (budget - 3) units and "..." when longer than the budget; budgets of 0 to 2 cut it without "...";
    // a cut never splits a surrogate pair (it falls one unit earlier); head and tail over the limit leave
    // the text whole.
    static std::string microblogText(const std::string& title, const std::string& text, const std::string& link);

    // The view last shared (the first subview of the presenting screen's view), kept until the next pick.
    static std::shared_ptr<kit::View> sharedWebView();
    static void reset();

private:
    std::weak_ptr<kit::ViewController> m_screen;
};
