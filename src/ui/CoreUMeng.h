#pragma once

#include <optional>
#include <string>

// The application's side of the sharing service: registration at launch, the application key the share
// sheet needs, and the hand-over of incoming URLs.
class CoreUMeng {
public:
    static void umengSetAppKey(const std::string& appKey);
    // The key given last; absent before any.
    static std::optional<std::string> umengGetAppKey();
    static void umengSetWXAppId(const std::string& appId, const std::string& appSecret, const std::string& url);
    static void umengSetQQAppId(const std::string& appId, const std::string& appSecret, const std::string& url);
    // Hides the QQ and chat-platform services whose application is not installed on the device.
    static void hiddenNotInstallPlatforms();
    // True when the URL was a return from one of the sharing service's registered services.
    static bool umengHandleOpenURL(const std::string& url);
    // Forgets the key (tests start without one).
    static void reset();
};
