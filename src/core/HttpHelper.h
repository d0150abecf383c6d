#pragma once

#include "net/Transport.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The request helper almost every screen sends its GET requests through, and the two network tests.
class HttpHelper {
public:
    // The response is present on success (whatever the HTTP status), as is the data; the error on failure.
    using Response = std::optional<net::Response>;
    using FinishBlock = std::function<void(const Response& response,
                                           const std::optional<std::string>& data,
                                           const std::optional<net::Error>& error)>;
    using Presenter = std::function<void(const std::string& message)>;

    HttpHelper() = delete;

    // Sends one GET of url followed by parseParams(params) on a worker of the background pool, logging the
    // address first (secret values masked). finish runs exactly once, on that worker, never on the main
    // thread; it may block (on the main queue, say) without holding back any other request, and two
    // requests' completions may run at the same time. The helper neither retries nor looks at the status or
    // the body. A request called off (net::Transport::cancelAll, or its cancellation when the caller gives
    // one: a search a newer text supersedes) runs no finish at all, and its transfer ends at once.
    static void get(const std::string& url, const nlohmann::json& params, FinishBlock finish,
                    std::shared_ptr<net::Cancellation> cancellation = nullptr);

    // "key=value&" for every pair, in the object's own order (keys sorted), every key and every value
    // escaped with the strict query set, numbers as their digits. A null value is left out as if absent. An
    // empty or absent object gives the empty text.
    static std::string parseParams(const nlohmann::json& params);

    // True when the reachability monitor reports the network reachable. Shows nothing.
    static bool NetWorkIsOK();
    // The same test; when it fails, "没有网络" goes to the progress HUD.
    static bool isNetWorkReachable();

    // The address as the console shows it: the values of "passwd", "newpasswd" and "uk" written as ***, an
    // uploaded photo ("imageBase64") as the length of its escaped text; past kMostLoggedBytes it is cut,
    // with the length of the whole masked address after the cut ("… (70000 bytes)").
    static std::string maskedForLog(const std::string& url);
    static constexpr std::size_t kMostLoggedBytes = 4096;

    // 15 seconds; tests shorten it.
    static void setTimeout(double seconds);
    static double timeout();

    // Start-up hands the HUD over here. Runs on the main thread. Without one the message goes to the shared
    // progress HUD as an image-with-status message without an image.
    static void setPresenter(Presenter presenter);
};
