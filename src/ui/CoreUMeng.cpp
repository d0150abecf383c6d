/*
 * Forwards sharing registration and incoming URLs to the shared sharing client, and keeps a copy
 * of the last application key under a mutex for readers on any thread.
 */
#include "ui/CoreUMeng.h"

#include "kit/Application.h"
#include "services/SharingClient.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::optional<std::string> g_appKey;

} // namespace

void CoreUMeng::umengSetAppKey(const std::string& appKey) {
    // The client is told first and outside the lock, so a reader may briefly still get the earlier
    // key.
    services::SharingClient::shared().setAppKey(appKey);
    std::lock_guard lock(g_mutex);
    g_appKey = appKey;
}

std::optional<std::string> CoreUMeng::umengGetAppKey() {
    std::lock_guard lock(g_mutex);
    return g_appKey;
}

void CoreUMeng::umengSetWXAppId(const std::string& appId, const std::string& appSecret, const std::string& url) {
    services::SharingClient::shared().setChatApp(appId, appSecret, url);
    // The hiding runs again after each platform registration.
    hiddenNotInstallPlatforms();
}

void CoreUMeng::umengSetQQAppId(const std::string& appId, const std::string& appSecret, const std::string& url) {
    services::SharingClient::shared().setQQApp(appId, appSecret, url);
    hiddenNotInstallPlatforms();
}

void CoreUMeng::hiddenNotInstallPlatforms() {
    using services::SharingClient;
    services::SharingClient::shared().hideNotInstalled(
        {SharingClient::kQQ, SharingClient::kQzone, SharingClient::kChatTimeline, SharingClient::kChatSession,
         SharingClient::kChatFavorite},
        [](const std::string& scheme) { return kit::Application::shared().canOpenURL(scheme + "://"); });
}

bool CoreUMeng::umengHandleOpenURL(const std::string& url) {
    return services::SharingClient::shared().handleOpenUrl(url);
}

void CoreUMeng::reset() {
    std::lock_guard lock(g_mutex);
    g_appKey.reset();
}
