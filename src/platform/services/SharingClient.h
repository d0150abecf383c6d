#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kit {
class ViewController;
}

namespace services {

// What the application hands to a service once the person has picked it on the share sheet. Each service
// reads its own part; the common part (text, picture, address resource) goes to all.
struct ShareData {
    std::string shareText;
    // Name of the picture resource shared with the text; absent when the application removed it.
    std::optional<std::string> shareImage;
    // The address resource: a picture address (type 1) or nothing (type 0).
    std::string resourceUrl;
    int resourceType = 0;
    struct Chat {
        std::string title;
        std::string text;
        std::string url;
        int messageType = 0;  // 4: a web-page link
    };
    struct QQ {
        std::string title;
        std::string url;
        int messageType = 0;
    };
    std::optional<Chat> chatSession;
    std::optional<Chat> chatTimeline;
    std::optional<QQ> qq;
    std::optional<QQ> qzone;  // its message type is not used
};

// The service's answer to a share: 200 shared, 5052 cancelled by the person, anything else failed.
struct ShareResponse {
    int responseCode = 0;
    std::string message;
};

// Answers the share sheet's questions for the screen that presented it. Called on the main thread.
class ShareSheetDelegate {
public:
    virtual ~ShareSheetDelegate() = default;
    // The person picked a service: fill in what it gets.
    virtual void didSelectSocialPlatform(const std::string& /*service*/, ShareData& /*data*/) {}
    // True: share at once; false: the client's edit page shows first.
    virtual bool isDirectShareInIconActionSheet() { return false; }
    virtual void didFinishGetUMSocialDataInViewController(const ShareResponse& /*response*/) {}
    // True lets the client close its authorisation page itself.
    virtual bool closeOauthWebViewController() { return true; }
    virtual void didCloseUIViewController() {}
};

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
    // The return URLs taken, the last kMostKept of them, oldest first.
    std::vector<std::string> handledUrls() const;
    // What the client keeps of what it was asked: the last few calls and return URLs, so that a long session
    // of shares keeps no more than a new one.
    static constexpr std::size_t kMostKept = 16;

    // The share sheet over a screen, offering those of the services that are not hidden, in the given order.
    // A new sheet replaces one still open. The delegate is kept until the share it starts has finished.
    void presentShareSheet(const std::shared_ptr<kit::ViewController>& presenter, const std::string& appKey,
                           const std::string& text, const std::optional<std::string>& image,
                           const std::vector<std::string>& services, std::shared_ptr<ShareSheetDelegate> delegate);
    struct Sheet {
        std::string text;
        std::optional<std::string> image;
        // The services offered, in order.
        std::vector<std::string> services;
        // The service picked, while the client waits for its answer.
        std::optional<std::string> picked;
        ShareData data;
        bool editPageShown = false;
    };
    // The open sheet (or the share it started, until the service has answered).
    std::optional<Sheet> shareSheet() const;
    // The screen that presented the open sheet (null when none, or when it is gone).
    std::shared_ptr<kit::ViewController> sheetPresenter() const;
    // The person picks a service: the delegate fills in the share data, the client then waits for the
    // service's answer. The reason when the sheet is not open or does not offer the service.
    std::optional<std::string> chooseService(const std::string& service);
    // The scheme the picked service's application returns on, when the client knows one.
    std::optional<std::string> returnSchemeFor(const std::string& service) const;
    // The service answers the waiting share; the delegate hears of it and the sheet closes. False when no
    // share waits.
    bool finishShare(const ShareResponse& response);
    // What a service was handed, in one line: its text, the address and the picture address.
    static std::string describe(const std::string& service, const ShareData& data);

    // What the client was asked, one line a call (the last kMostKept), secrets written as "***".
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
    std::deque<std::string> m_handled;
    std::deque<std::string> m_log;
    std::function<void(const std::string&)> m_returnHandler;
    std::optional<Sheet> m_sheet;
    std::weak_ptr<kit::ViewController> m_presenter;
    std::shared_ptr<ShareSheetDelegate> m_delegate;
};

} // namespace services
