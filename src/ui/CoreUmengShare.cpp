/*
 * Presents the share sheet for a screen with a text and an optional named picture. When no sharing
 * key has been set, it shows a two-second info message that catches touches instead.
 */
#include "ui/CoreUmengShare.h"

#include "kit/ViewController.h"
#include "services/SharingClient.h"
#include "ui/CoreSVP.h"
#include "ui/CoreUMeng.h"
#include "ui/UIViewControllerUmeng.h"

void CoreUmengShare::show(kit::ViewController& screen, const std::string& text, const std::optional<kit::Image>& image) {
    // Without the sharing service's application key there is no share sheet; say so instead of doing nothing.
    auto appKey = CoreUMeng::umengGetAppKey();
    if (!appKey) {
        CoreSVP::showSVPWithType(CoreSVP::Info, "分享功能未开启", 2.0, false);
        return;
    }
    using services::SharingClient;
    std::optional<std::string> picture;
    // An image without a name sends no picture.
    if (image && !image->name().empty()) picture = image->name();
    auto presenter = screen.self<kit::ViewController>();
    // Seven channels are offered, signed with the key last given to CoreUMeng.
    SharingClient::shared().presentShareSheet(
        presenter, *appKey, text, picture,
        {SharingClient::kMicroblog, "sms", "email", SharingClient::kChatTimeline, SharingClient::kChatSession,
         SharingClient::kQQ, SharingClient::kQzone},
        std::make_shared<UIViewControllerUmeng>(presenter));
}
