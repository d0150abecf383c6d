#include "core/HttpHelper.h"

#include "kit/Hud.h"

#include "foundation/Console.h"
#include "foundation/PercentEscape.h"
#include "foundation/RunLoop.h"
#include "foundation/Values.h"
#include "net/Reachability.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<double> g_timeout{15.0};
std::mutex g_presenterMutex;
HttpHelper::Presenter g_presenter;

bool isSecretKey(const std::string& key) { return key == "passwd" || key == "newpasswd" || key == "uk"; }

// An uploaded photo runs to thousands of characters; the console shows only how long it is.
bool isPictureKey(const std::string& key) { return key == "imageBase64"; }

} // namespace

std::string HttpHelper::parseParams(const nlohmann::json& params) {
    std::string query;
    if (!params.is_object()) {
        return query;
    }
    for (const auto& [key, value] : params.items()) {
        const std::optional<std::string> text = foundation::textForm(value);
        if (!text) {
            continue;
        }
        query += foundation::escapeQuery(key);
        query += '=';
        query += foundation::escapeQuery(*text);
        query += '&';
    }
    return query;
}

std::string HttpHelper::maskedForLog(const std::string& url) {
    const std::size_t question = url.find('?');
    if (question == std::string::npos) {
        return url;
    }
    std::string masked = url.substr(0, question + 1);
    std::size_t start = question + 1;
    while (start <= url.size()) {
        std::size_t end = url.find('&', start);
        const bool last = end == std::string::npos;
        if (last) {
            end = url.size();
        }
        const std::string pair = url.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        const std::string key = eq == std::string::npos ? std::string() : foundation::percentDecode(pair.substr(0, eq));
        if (eq != std::string::npos && isSecretKey(key)) {
            masked += pair.substr(0, eq) + "=***";
        } else if (eq != std::string::npos && isPictureKey(key)) {
            masked += pair.substr(0, eq) + "=(" + std::to_string(pair.size() - eq - 1) + " characters)";
        } else {
            masked += pair;
        }
        if (last) {
            break;
        }
        masked += '&';
        start = end + 1;
    }
    return masked;
}

void HttpHelper::get(const std::string& url, const nlohmann::json& params, FinishBlock finish) {
    net::Request request;
    request.url = url + parseParams(params);
    request.timeoutSeconds = g_timeout.load();
    request.origin = "helper";
    foundation::Console::log(maskedForLog(request.url));
    foundation::Background::run([request, finish = std::move(finish)] {
        net::Result result = net::Transport::send(request);
        if (!finish) {
            return;
        }
        if (result.ok()) {
            finish(result.response, std::move(result.body), std::nullopt);
        } else {
            finish(std::nullopt, std::nullopt, result.error);
        }
    });
}

bool HttpHelper::NetWorkIsOK() { return net::Reachability::shared().isReachable(); }

bool HttpHelper::isNetWorkReachable() {
    if (NetWorkIsOK()) {
        return true;
    }
    const std::string message = "没有网络";
    Presenter presenter;
    {
        std::lock_guard lock(g_presenterMutex);
        presenter = g_presenter;
    }
    if (!presenter) presenter = [](const std::string& text) { kit::Hud::shared().showImage(std::nullopt, text); };
    if (foundation::RunLoop::isMainThread()) {
        presenter(message);
    } else {
        foundation::MainQueue::async([presenter, message] { presenter(message); });
    }
    return false;
}

void HttpHelper::setTimeout(double seconds) { g_timeout = seconds; }

double HttpHelper::timeout() { return g_timeout.load(); }

void HttpHelper::setPresenter(Presenter presenter) {
    std::lock_guard lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

