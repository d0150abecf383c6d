/*
 * Keeps the sharing registrations, the hidden services, the open share sheet and two bounded
 * records (the log and the handled return URLs) behind one mutex, and turns the registrations into
 * the URL schemes the client claims. A share runs in order: presentShareSheet opens the sheet,
 * chooseService lets the delegate fill the data and records the pick, and finishShare closes it.
 * handleOpenUrl calls finishShare itself when a claimed URL comes back on the picked service's own
 * scheme. Delegates and the return handler are called only after the lock is released, because
 * they may call back into the client.
 */
#include "services/SharingClient.h"

#include "foundation/RunLoop.h"
#include "kit/Object.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace services {

namespace {

// Goes through unsigned char so that bytes above 127 never reach std::tolower as negative values.
// It is used only to compare schemes without regard to case.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The scheme of a URL text: what stands before the first ":", when that is a valid scheme.
std::optional<std::string> schemeOf(const std::string& url) {
    // A scheme starts with a letter and goes on with letters, digits, '+', '-' or '.'; "wx12:..."
    // gives "wx12", while "1wx:..." or ":x" gives none.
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

// The function-local static is set up once, even when the first calls come from several threads at
// the same time.
SharingClient& SharingClient::shared() {
    // Never destroyed: screens that die at exit still switch it off, post to it or read it.
    static SharingClient& client = *new SharingClient;
    return client;
}

namespace {
// Drops the oldest entry when kMostKept are already held, so a record never grows past kMostKept:
// the 17th entry pushes out the first.
void keepLast(std::deque<std::string>& kept, std::string entry) {
    if (kept.size() == SharingClient::kMostKept) kept.pop_front();
    kept.push_back(std::move(entry));
}
} // namespace

// Takes no lock of its own: every caller already holds m_mutex, and locking the non-recursive
// mutex again here would deadlock.
void SharingClient::note(std::string line) {
    keepLast(m_log, std::move(line));
}

void SharingClient::setAppKey(const std::string& appKey) {
    std::lock_guard lock(m_mutex);
    m_appKey = appKey;
    // The key itself never enters the log; the log shows only "***".
    note("application key set (***)");
}

std::optional<std::string> SharingClient::appKey() const {
    std::lock_guard lock(m_mutex);
    return m_appKey;
}

// The secret is not stored; the log records only whether one was given.
void SharingClient::setChatApp(const std::string& appId, const std::string& appSecret, const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_chatAppId = appId;
    m_chatUrl = url;
    note("chat platform registered: id " + appId + ", secret " + (appSecret.empty() ? "none" : "***") +
         ", url " + url);
}

// The QQ key is not stored; the log records only whether one was given.
void SharingClient::setQQApp(const std::string& appId, const std::string& appKey, const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_qqAppId = appId;
    m_qqUrl = url;
    note("QQ registered: id " + appId + ", key " + (appKey.empty() ? "none" : "***") + ", url " + url);
}

// A stored redirect is what isRegistered counts as the microblog being registered; the "wb" return
// scheme also needs a non-empty application key.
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
    // An array, null or any other non-object input becomes an empty object, so followAccounts
    // always returns an object.
    m_follow = accounts.is_object() ? accounts : nlohmann::json::object();
    note("accounts to follow: " + m_follow.dump());
}

nlohmann::json SharingClient::followAccounts() const {
    std::lock_guard lock(m_mutex);
    return m_follow;
}

// Static and lock-free because the mapping is fixed; keys for services with no application, and
// unknown keys, give an empty string.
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
        // An empty scheme counts as installed, so services that need no application are never
        // hidden. With no isInstalled function, every service that has an application is hidden.
        // Keys missing from serviceKeys keep their earlier state.
        bool installed = scheme.empty() || (isInstalled && isInstalled(scheme));
        if (installed)
            m_hidden.erase(key);
        else
            m_hidden.insert(key);
    }
    std::string hidden;
    // m_hidden is a std::set, so the logged list comes out in sorted order, e.g. "qq, sina".
    for (const auto& key : m_hidden)
        hidden += (hidden.empty() ? "" : ", ") + key;
    note("hidden services: " + (hidden.empty() ? std::string("none") : hidden));
}

std::set<std::string> SharingClient::hiddenServices() const {
    std::lock_guard lock(m_mutex);
    return m_hidden;
}

// Uses the same service groups as applicationScheme; any other key is never registered.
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

// The order is chat id, "tencent<id>", the QQ hexadecimal form, then "wb<key>"; empty ids add
// nothing.
std::vector<std::string> SharingClient::returnSchemes() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> schemes;
    if (m_chatAppId && !m_chatAppId->empty())
        schemes.push_back(*m_chatAppId);
    if (m_qqAppId && !m_qqAppId->empty()) {
        schemes.push_back("tencent" + *m_qqAppId);
        char* end = nullptr;
        // Only an id made entirely of decimal digits also gets the hexadecimal form: "12345" is
        // 0x3039, so it gives "QQ00003039". An id such as "12a" gets only "tencent12a". %08llX
        // pads to at least eight digits.
        unsigned long long id = std::strtoull(m_qqAppId->c_str(), &end, 10);
        if (end && *end == '\0') {
            char hexId[32];
            std::snprintf(hexId, sizeof hexId, "QQ%08llX", id);
            schemes.push_back(hexId);
        }
    }
    // The microblog scheme needs both the sign-on redirect and a non-empty key.
    if (m_microblogRedirect && m_appKey && !m_appKey->empty())
        schemes.push_back("wb" + *m_appKey);
    return schemes;
}

bool SharingClient::handleOpenUrl(const std::string& url) {
    // This runs before any lock is taken, because returnSchemes and returnSchemeFor each lock
    // m_mutex themselves.
    auto scheme = schemeOf(url);
    if (!scheme)
        return false;
    auto schemes = returnSchemes();
    bool claimed = std::any_of(schemes.begin(), schemes.end(),
                               [&](const std::string& s) { return lowered(s) == lowered(*scheme); });
    if (!claimed)
        return false;
    // A share waiting for the answer of the application this URL returns from ends with the URL's code.
    std::optional<std::string> waiting;
    {
        std::lock_guard lock(m_mutex);
        // The picked service is copied out so that the lock is released before returnSchemeFor
        // locks again.
        if (m_sheet && m_sheet->picked)
            waiting = *m_sheet->picked;
    }
    const std::optional<std::string> expected = waiting ? returnSchemeFor(*waiting) : std::nullopt;
    std::optional<ShareResponse> answer;
    // Only a URL on the picked service's own scheme ends the share. A QQ return that arrives while
    // a chat share waits is still recorded and handed on, but the sheet keeps waiting.
    if (expected && lowered(*expected) == lowered(*scheme)) {
        ShareResponse response;
        // The code is 200 when the URL has no "code=". atoi reads the digits after it, so
        // "?code=5052&msg=x" gives 5052, and a missing number gives 0.
        response.responseCode = 200;
        if (auto at = url.find("code="); at != std::string::npos)
            response.responseCode = std::atoi(url.c_str() + at + 5);
        // The message runs from after "msg=" to the next '&' or to the end, and it is left escaped
        // as it appears.
        if (auto at = url.find("msg="); at != std::string::npos) {
            auto end = url.find('&', at);
            response.message = url.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
        }
        answer = response;
    }
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(m_mutex);
        keepLast(m_handled, url);
        // The microblog returns on a scheme made of the application key, which the log never shows.
        std::string shown = url;
        if (m_appKey && !m_appKey->empty() && lowered(*scheme) == lowered("wb" + *m_appKey))
            shown = "wb***" + url.substr(scheme->size());
        note("return URL taken: " + shown);
        // The handler is copied under the lock and called after it is released, so the handler may
        // itself call locked methods such as setReturnHandler.
        handler = m_returnHandler;
    }
    if (handler)
        handler(url);
    // finishShare locks on its own and returns false if the handler already closed the sheet.
    if (answer)
        finishShare(*answer);
    // Any claimed URL returns true, whether or not it ended a share.
    return true;
}

void SharingClient::presentShareSheet(const std::shared_ptr<kit::ViewController>& presenter,
                                      const std::string& appKey, const std::string& text,
                                      const std::optional<std::string>& image,
                                      const std::vector<std::string>& services,
                                      std::shared_ptr<ShareSheetDelegate> delegate) {
    kit::assertMainThread("SharingClient::presentShareSheet");
    std::lock_guard lock(m_mutex);
    Sheet sheet;
    sheet.text = text;
    sheet.image = image;
    // Hiding is applied at the moment the sheet opens; later hideNotInstalled calls do not change
    // an open sheet.
    for (const auto& service : services)
        if (!m_hidden.count(service))
            sheet.services.push_back(service);
    std::string offered;
    for (const auto& service : sheet.services)
        offered += (offered.empty() ? "" : ", ") + service;
    note("share sheet with key " + std::string(appKey.empty() ? "none" : "***") + ": " + offered);
    // A sheet that is still open, even one with a pick waiting, is replaced; its delegate is
    // released without hearing any answer.
    m_sheet = std::move(sheet);
    // The presenter is held only weakly, so the client does not keep the presenting screen alive.
    m_presenter = presenter;
    m_delegate = std::move(delegate);
}

std::optional<SharingClient::Sheet> SharingClient::shareSheet() const {
    std::lock_guard lock(m_mutex);
    return m_sheet;
}

std::shared_ptr<kit::ViewController> SharingClient::sheetPresenter() const {
    std::lock_guard lock(m_mutex);
    // Null once the sheet has closed, even if the presenting screen still exists.
    return m_sheet ? m_presenter.lock() : nullptr;
}

// Returns nothing on success and a reason otherwise. Only one pick is allowed per sheet: a second
// pick is refused until finishShare or a new sheet.
std::optional<std::string> SharingClient::chooseService(const std::string& service) {
    kit::assertMainThread("SharingClient::chooseService");
    std::shared_ptr<ShareSheetDelegate> delegate;
    ShareData data;
    {
        std::lock_guard lock(m_mutex);
        if (!m_sheet)
            return std::string("no share sheet is open");
        if (m_sheet->picked)
            return "the share to " + *m_sheet->picked + " waits for the service's answer";
        if (std::find(m_sheet->services.begin(), m_sheet->services.end(), service) == m_sheet->services.end()) {
            std::string offered;
            for (const auto& each : m_sheet->services)
                offered += (offered.empty() ? "" : ", ") + each;
            return "the share sheet does not offer " + service + "; it offers " + offered;
        }
        // The delegate and the common share data are copied out under the lock, because the
        // delegate runs after the lock is released.
        delegate = m_delegate;
        data.shareText = m_sheet->text;
        data.shareImage = m_sheet->image;
    }
    // The delegate may call back into the client (its presenter), so it runs without the lock.
    bool direct = false;
    if (delegate) {
        delegate->didSelectSocialPlatform(service, data);
        // The direct-share question is asked after the delegate has filled the data, and it is
        // asked only when a delegate exists.
        direct = delegate->isDirectShareInIconActionSheet();
    }
    std::lock_guard lock(m_mutex);
    // This is checked again because the sheet may have closed while the delegate ran; in that case
    // the pick is dropped.
    if (!m_sheet)
        return std::string("the share sheet closed");
    m_sheet->picked = service;
    m_sheet->data = data;
    // Without a delegate, direct stays false, so the edit page counts as shown.
    m_sheet->editPageShown = !direct;
    note("share to " + describe(service, data));
    return std::nullopt;
}

// Uses the same rules as returnSchemes for a single service, but QQ gives only "tencent<id>",
// never the hexadecimal form.
std::optional<std::string> SharingClient::returnSchemeFor(const std::string& service) const {
    std::lock_guard lock(m_mutex);
    if ((service == kChatSession || service == kChatTimeline || service == kChatFavorite) && m_chatAppId &&
        !m_chatAppId->empty())
        return *m_chatAppId;
    if ((service == kQQ || service == kQzone) && m_qqAppId && !m_qqAppId->empty())
        return "tencent" + *m_qqAppId;
    if (service == kMicroblog && m_microblogRedirect && m_appKey && !m_appKey->empty())
        return "wb" + *m_appKey;
    return std::nullopt;
}

bool SharingClient::finishShare(const ShareResponse& response) {
    kit::assertMainThread("SharingClient::finishShare");
    std::shared_ptr<ShareSheetDelegate> delegate;
    {
        std::lock_guard lock(m_mutex);
        // No sheet, or a sheet with no pick yet, means no share is waiting, and nothing changes.
        if (!m_sheet || !m_sheet->picked)
            return false;
        note("share to " + *m_sheet->picked + " answered " + std::to_string(response.responseCode) +
             (response.message.empty() ? "" : " " + response.message));
        // The sheet and delegate are cleared before the delegate is told. A sheet that the
        // delegate's callbacks present therefore survives, and a second finishShare returns false.
        m_sheet.reset();
        m_presenter.reset();
        delegate = std::move(m_delegate);
        m_delegate.reset();
    }
    if (delegate) {
        // The result is delivered first and the close notice second, both outside the lock.
        delegate->didFinishGetUMSocialDataInViewController(response);
        delegate->didCloseUIViewController();
    }
    return true;
}

// The service's own part, when present, replaces the common text. wxfavorite and sina always use
// the common text. Example: wxsession with title "T" and url "u" and no resource gives: wxsession:
// text "T", address u, picture none.
std::string SharingClient::describe(const std::string& service, const ShareData& data) {
    std::string text = data.shareText;
    std::string address;
    if (service == kChatSession && data.chatSession) {
        text = data.chatSession->title;
        address = data.chatSession->url;
    } else if (service == kChatTimeline && data.chatTimeline) {
        text = data.chatTimeline->text;
        address = data.chatTimeline->url;
    } else if (service == kQQ && data.qq) {
        text = data.qq->title;
        address = data.qq->url;
    } else if (service == kQzone && data.qzone) {
        text = data.qzone->title;
        address = data.qzone->url;
    }
    std::string line = service + ": text \"" + text + "\"";
    if (!address.empty())
        line += ", address " + address;
    line += ", picture " + (data.resourceUrl.empty() ? std::string("none") : data.resourceUrl);
    if (data.shareImage)
        line += " (with " + *data.shareImage + ")";
    return line;
}

void SharingClient::setReturnHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(m_mutex);
    m_returnHandler = std::move(handler);
}

std::vector<std::string> SharingClient::handledUrls() const {
    std::lock_guard lock(m_mutex);
    return {m_handled.begin(), m_handled.end()};
}

std::vector<std::string> SharingClient::log() const {
    std::lock_guard lock(m_mutex);
    return {m_log.begin(), m_log.end()};
}

// The delegate is released without being told, and nothing is logged, because the log is cleared
// too.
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
    m_sheet.reset();
    m_presenter.reset();
    m_delegate.reset();
}

} // namespace services
