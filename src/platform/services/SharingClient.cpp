#include "services/SharingClient.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace services {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The scheme of a URL text: what stands before the first ":", when that is a valid scheme.
std::optional<std::string> schemeOf(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return std::nullopt;
    }
    return url.substr(0, colon);
}

} // namespace

SharingClient& SharingClient::shared() {
    static SharingClient client;
    return client;
}

void SharingClient::note(std::string line) { m_log.push_back(std::move(line)); }

void SharingClient::setAppKey(const std::string& appKey) {
    std::lock_guard lock(m_mutex);
    m_appKey = appKey;
    note("application key set (***)");
}

std::optional<std::string> SharingClient::appKey() const {
    std::lock_guard lock(m_mutex);
    return m_appKey;
}

void SharingClient::setChatApp(const std::string& appId, const std::string& appSecret, const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_chatAppId = appId;
    m_chatUrl = url;
    note("chat platform registered: id " + appId + ", secret " + (appSecret.empty() ? "none" : "***") +
         ", url " + url);
}

void SharingClient::setQQApp(const std::string& appId, const std::string& appKey, const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_qqAppId = appId;
    m_qqUrl = url;
    note("QQ registered: id " + appId + ", key " + (appKey.empty() ? "none" : "***") + ", url " + url);
}

void SharingClient::openMicroblogSSO(const std::string& redirectUrl) {
    std::lock_guard lock(m_mutex);
    m_microblogRedirect = redirectUrl;
    note("microblog single sign-on, redirect " + redirectUrl);
}

std::optional<std::string> SharingClient::microblogRedirectUrl() const {
    std::lock_guard lock(m_mutex);
    return m_microblogRedirect;
}

void SharingClient::setFollowAccounts(const nlohmann::json& accounts) {
    std::lock_guard lock(m_mutex);
    m_follow = accounts.is_object() ? accounts : nlohmann::json::object();
    note("accounts to follow: " + m_follow.dump());
}

nlohmann::json SharingClient::followAccounts() const {
    std::lock_guard lock(m_mutex);
    return m_follow;
}

std::string SharingClient::applicationScheme(const std::string& serviceKey) {
    if (serviceKey == kQQ || serviceKey == kQzone)
        return "mqq";
    if (serviceKey == kChatTimeline || serviceKey == kChatSession || serviceKey == kChatFavorite)
        return "weixin";
    if (serviceKey == kMicroblog)
        return "sinaweibo";
    return {};
}

void SharingClient::hideNotInstalled(const std::vector<std::string>& serviceKeys,
                                     const std::function<bool(const std::string&)>& isInstalled) {
    std::lock_guard lock(m_mutex);
    for (const auto& key : serviceKeys) {
        auto scheme = applicationScheme(key);
        bool installed = scheme.empty() || (isInstalled && isInstalled(scheme));
        if (installed)
            m_hidden.erase(key);
        else
            m_hidden.insert(key);
    }
    std::string hidden;
    for (const auto& key : m_hidden)
        hidden += (hidden.empty() ? "" : ", ") + key;
    note("hidden services: " + (hidden.empty() ? std::string("none") : hidden));
}

std::set<std::string> SharingClient::hiddenServices() const {
    std::lock_guard lock(m_mutex);
    return m_hidden;
}

bool SharingClient::isRegistered(const std::string& serviceKey) const {
    std::lock_guard lock(m_mutex);
    if (serviceKey == kQQ || serviceKey == kQzone)
        return m_qqAppId.has_value();
    if (serviceKey == kChatTimeline || serviceKey == kChatSession || serviceKey == kChatFavorite)
        return m_chatAppId.has_value();
    if (serviceKey == kMicroblog)
        return m_microblogRedirect.has_value();
    return false;
}

std::vector<std::string> SharingClient::returnSchemes() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> schemes;
    if (m_chatAppId && !m_chatAppId->empty())
        schemes.push_back(*m_chatAppId);
    if (m_qqAppId && !m_qqAppId->empty()) {
        schemes.push_back("tencent" + *m_qqAppId);
        char* end = nullptr;
        unsigned long long id = std::strtoull(m_qqAppId->c_str(), &end, 10);
        if (end && *end == '\0') {
            char hexId[32];
            std::snprintf(hexId, sizeof hexId, "QQ%08llX", id);
            schemes.push_back(hexId);
        }
    }
    if (m_microblogRedirect && m_appKey && !m_appKey->empty())
        schemes.push_back("wb" + *m_appKey);
    return schemes;
}

bool SharingClient::handleOpenUrl(const std::string& url) {
    auto scheme = schemeOf(url);
    if (!scheme)
        return false;
    auto schemes = returnSchemes();
    bool claimed = std::any_of(schemes.begin(), schemes.end(),
                               [&](const std::string& s) { return lowered(s) == lowered(*scheme); });
    if (!claimed)
        return false;
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(m_mutex);
        m_handled.push_back(url);
        note("return URL taken: " + url);
        handler = m_returnHandler;
    }
    if (handler)
        handler(url);
    return true;
}

void SharingClient::setReturnHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(m_mutex);
    m_returnHandler = std::move(handler);
}

std::vector<std::string> SharingClient::handledUrls() const {
    std::lock_guard lock(m_mutex);
    return m_handled;
}

std::vector<std::string> SharingClient::log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

void SharingClient::reset() {
    std::lock_guard lock(m_mutex);
    m_appKey.reset();
    m_chatAppId.reset();
    m_qqAppId.reset();
    m_microblogRedirect.reset();
    m_chatUrl.clear();
    m_qqUrl.clear();
    m_follow = nlohmann::json::object();
    m_hidden.clear();
    m_handled.clear();
    m_log.clear();
    m_returnHandler = nullptr;
}

} // namespace services
