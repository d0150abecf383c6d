#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace services {

// Stand-in for the social-sharing service's client library. It keeps what the application registers (its
// application key, the chat platform, QQ, the microblog sign-on, accounts to follow), hides services whose
// application is not installed, and claims the return URLs of the services it registered. Everything it is
// asked is recorded so that the shell and tests can show it. Main thread only, like the library it stands
// for, apart from the read-only queries.
class SharingClient {
public:
    // Keys of the services, as the share sheet names them.
    static constexpr const char* kQQ = "qq";
    static constexpr const char* kQzone = "qzone";
    static constexpr const char* kChatTimeline = "wxtimeline";
    static constexpr const char* kChatSession = "wxsession";
    static constexpr const char* kChatFavorite = "wxfavorite";
    static constexpr const char* kMicroblog = "sina";

    static SharingClient& shared();

    void setAppKey(const std::string& appKey);
    std::optional<std::string> appKey() const;

    // The chat platform returns on its application id as scheme ("wx..."); QQ on "tencent<id>" and on
    // "QQ" followed by the id as eight upper-case hexadecimal digits.
    void setChatApp(const std::string& appId, const std::string& appSecret, const std::string& url);
    void setQQApp(const std::string& appId, const std::string& appKey, const std::string& url);
    // Single sign-on with the microblog application; it returns on "wb<application key>".
    void openMicroblogSSO(const std::string& redirectUrl);
    std::optional<std::string> microblogRedirectUrl() const;
    // Accounts offered to follow, service key -> account identifier.
    void setFollowAccounts(const nlohmann::json& accounts);
    nlohmann::json followAccounts() const;

    // The URL scheme of the application behind a service key ("weixin", "mqq", "sinaweibo"); empty for
    // services that need none (SMS, e-mail).
    static std::string applicationScheme(const std::string& serviceKey);
    // Hides, of the given services, those whose application isInstalled denies.
    void hideNotInstalled(const std::vector<std::string>& serviceKeys,
                          const std::function<bool(const std::string& scheme)>& isInstalled);
    std::set<std::string> hiddenServices() const;
    bool isRegistered(const std::string& serviceKey) const;

    // The schemes of the return URLs this client answers to, from its registrations.
    std::vector<std::string> returnSchemes() const;
    // True when url returns from one of the registered services (compared on its scheme, without regard
    // to case); such a URL is recorded and handed to the return handler.
    bool handleOpenUrl(const std::string& url);
    void setReturnHandler(std::function<void(const std::string& url)> handler);
    std::vector<std::string> handledUrls() const;

    // What the client was asked, one line a call, secrets written as "***".
    std::vector<std::string> log() const;

    // Back to a fresh client (tests).
    void reset();

private:
    SharingClient() = default;
    void note(std::string line);

    mutable std::mutex m_mutex;
    std::optional<std::string> m_appKey;
    std::optional<std::string> m_chatAppId;
    std::optional<std::string> m_qqAppId;
    std::optional<std::string> m_microblogRedirect;
    std::string m_chatUrl;
    std::string m_qqUrl;
    nlohmann::json m_follow = nlohmann::json::object();
    std::set<std::string> m_hidden;
    std::vector<std::string> m_handled;
    std::vector<std::string> m_log;
    std::function<void(const std::string&)> m_returnHandler;
};

} // namespace services
