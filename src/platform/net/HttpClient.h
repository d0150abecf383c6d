#pragma once

#include "net/Transport.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace net {

// A reply the HTTP client accepted.
struct HttpReply {
    Response response;
    std::string body;
    // JSON replies: the parsed object or array (JSON nulls inside kept); absent for an empty body.
    // Raw replies: always absent.
    std::optional<nlohmann::json> object;
};

// A request that failed, or a reply the client did not accept (the response is there when one came).
struct HttpFailure {
    Error error;
    std::optional<Response> response;
    std::string body;
};

// The HTTP client some screens use beside the request helper: GET with a parameters object, a JSON or raw
// reply, validation of status and content type, callbacks on the main queue. It switches the network
// activity indicator on while any of its requests runs and off when the last one ends.
class HttpClient {
public:
    enum class ReplyKind { Json, Raw };
    using Success = std::function<void(const HttpReply&)>;
    using Failure = std::function<void(const HttpFailure&)>;

    // A client for JSON replies accepts "application/json", "text/json" and "text/javascript"; a client for
    // raw replies accepts any content type until told otherwise.
    explicit HttpClient(ReplyKind kind = ReplyKind::Json);

    ReplyKind replyKind() const { return m_kind; }
    // The MIME types (without parameters, compared without regard to case) a reply may carry. Absent: any.
    void setAcceptableContentTypes(std::optional<std::set<std::string>> types);
    const std::optional<std::set<std::string>>& acceptableContentTypes() const { return m_contentTypes; }
    void setTimeout(double seconds) { m_timeout = seconds; }
    double timeout() const { return m_timeout; }

    // Sends a GET of composeUrl(url, params) on a background thread. Exactly one of the callbacks runs, on the
    // main queue; none for a request called off (Transport::cancelAll).
    void GET(const std::string& url, const nlohmann::json& params, Success success, Failure failure) const;

    // The address with the parameters' query appended: "?" when the address has no query, "&" when it has
    // one (an address ending in "?" has an empty query). Pairs sorted by key, keys and values escaped with
    // the strict query set, joined by "&"; no parameters leave the address as it is.
    static std::string composeUrl(const std::string& url, const nlohmann::json& params);
    // The query text of the parameters alone. A nested object goes out as "key[sub]=...", an array as
    // "key[]=..." per element, a null as the bare key.
    static std::string queryString(const nlohmann::json& params);

    // Checks a reply the way the client does before it calls success; absent when accepted.
    std::optional<HttpFailure> validate(const Response& response, const std::string& body,
                                        std::optional<nlohmann::json>& object) const;

    // Whether clients drive the activity indicator at all (start-up enables it; on by default).
    static void setDrivesActivityIndicator(bool drives);

private:
    ReplyKind m_kind;
    std::optional<std::set<std::string>> m_contentTypes;
    double m_timeout = 60.0;
};

// The contents of an http or https address, fetched synchronously on the calling thread; absent on any
// failure of the request (an invalid address, another scheme, no connection, a time-out). As on the phone,
// a reply with an error status still gives its body.
// Only for a thread that may block and is not a pool worker.
std::optional<std::string> fetchContents(const std::string& url, double timeoutSeconds = 60.0);
// The same without waiting: contents gets the outcome on a worker of the background pool, in the lane of
// the work that asked; nothing when the request is called off (its cancellation, Transport::cancelAll).
using Contents = std::function<void(std::optional<std::string>)>;
void fetchContents(const std::string& url, double timeoutSeconds, Contents contents,
                   std::shared_ptr<Cancellation> cancellation = nullptr);

} // namespace net
