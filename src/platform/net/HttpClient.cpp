/*
 * Implements the HTTP client and plain body fetches. GET builds the address from the parameters
 * and counts the request as running. It sends the request through Transport::begin, and on the
 * transport's completion thread validate turns the result into a reply or a failure. The callbacks
 * then run on the main queue. A process-wide counter of running client requests drives the
 * activity indicator: the first start shows it and the end of the last hides it, each only while
 * driving is enabled. fetchContents sends through the same transport, with no validation and no
 * indicator.
 */
#include "net/HttpClient.h"

#include "foundation/PercentEscape.h"
#include "foundation/RunLoop.h"
#include "foundation/Values.h"
#include "net/ActivityIndicator.h"
#include "net/Url.h"

#include <atomic>
#include <mutex>

namespace net {

namespace {

std::atomic<bool> g_drivesIndicator{true};
std::mutex g_runningMutex;
// GET requests whose main-queue delivery has not run yet, cancelled ones included.
std::size_t g_running = 0;

void requestStarted() {
    {
        std::lock_guard lock(g_runningMutex);
        ++g_running;
    }
    if (g_drivesIndicator) {
        ActivityIndicator::shared().setVisible(true);
    }
}

void requestEnded() {
    bool last = false;
    {
        std::lock_guard lock(g_runningMutex);
        // Example: two requests out (count 2); the first ends → 1 and the indicator stays; the
        // second ends → 0 and it is hidden.
        last = --g_running == 0;
    }
    if (last && g_drivesIndicator) {
        ActivityIndicator::shared().setVisible(false);
    }
}

// Flattens one parameter recursively into escaped pairs; e.g. {"a":{"b":1,"c":[2,null]}} gives
// pairs for a[b]=1, a[c][]=2 and a bare a[c][]. Object keys come in nlohmann's sorted order. A
// scalar with no text form goes out with an empty value.
void appendPairs(std::vector<std::string>& out, const std::string& field, const nlohmann::json& value) {
    if (value.is_object()) {
        for (const auto& [key, nested] : value.items()) {
            appendPairs(out, field + "[" + key + "]", nested);
        }
    } else if (value.is_array()) {
        for (const auto& nested : value) {
            appendPairs(out, field + "[]", nested);
        }
    } else if (value.is_null()) {
        out.push_back(foundation::escapeQuery(field));
    } else {
        out.push_back(foundation::escapeQuery(field) + "=" +
                      foundation::escapeQuery(foundation::textForm(value).value_or("")));
    }
}

// An empty or single-space body counts as no body, so a JSON client accepts it and leaves object
// absent.
bool isBlankBody(const std::string& body) { return body.empty() || body == " "; }

} // namespace

// A raw client leaves m_contentTypes absent, which accepts any type.
HttpClient::HttpClient(ReplyKind kind) : m_kind(kind) {
    if (kind == ReplyKind::Json) {
        m_contentTypes = std::set<std::string>{"application/json", "text/json", "text/javascript"};
    }
}

void HttpClient::setAcceptableContentTypes(std::optional<std::set<std::string>> types) {
    if (types) {
        std::set<std::string> lowered;
        // Only ASCII letters are lowered, the same way Response::mimeType lowers the reply's type,
        // so the set lookup in validate matches regardless of case.
        for (std::string type : *types) {
            for (char& c : type) {
                if (c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                }
            }
            lowered.insert(type);
        }
        types = std::move(lowered);
    }
    m_contentTypes = std::move(types);
}

void HttpClient::setDrivesActivityIndicator(bool drives) { g_drivesIndicator = drives; }

std::string HttpClient::queryString(const nlohmann::json& params) {
    // Arrays, null and scalars as parameters give no query.
    if (!params.is_object()) {
        return {};
    }
    std::vector<std::string> pairs;
    // A JSON object iterates its keys sorted, which is the order the client sends them in.
    for (const auto& [key, value] : params.items()) {
        appendPairs(pairs, key, value);
    }
    std::string query;
    for (const std::string& pair : pairs) {
        if (!query.empty()) {
            query += '&';
        }
        query += pair;
    }
    return query;
}

std::string HttpClient::composeUrl(const std::string& url, const nlohmann::json& params) {
    const std::string query = queryString(params);
    if (query.empty()) {
        return url;
    }
    const std::optional<Url> parsed = Url::parse(url);
    const bool hasQuery = parsed ? parsed->query().has_value() : url.find('?') != std::string::npos;
    return url + (hasQuery ? "&" : "?") + query;
}

std::optional<HttpFailure> HttpClient::validate(const Response& response, const std::string& body,
                                                std::optional<nlohmann::json>& object) const {
    // Cleared first so that a rejected reply carries no object from an earlier call.
    object.reset();
    // The type is checked before the status, so a wrong type is what gets reported even when the
    // status is also bad. A reply with no Content-Type and an empty body passes this check.
    if (m_contentTypes) {
        const std::optional<std::string> mime = response.mimeType();
        const bool untypedEmpty = !mime && body.empty();
        if (!untypedEmpty && !(mime && m_contentTypes->count(*mime) > 0)) {
            return HttpFailure{
                Error{ErrorKind::UnacceptableContentType,
                      std::string("unacceptable content type: ") + (mime ? *mime : std::string("(none)"))},
                response, body};
        }
    }
    // Only 2xx passes: 204 is accepted, 304 or 404 fail.
    if (response.status < 200 || response.status > 299) {
        return HttpFailure{
            Error{ErrorKind::UnacceptableStatus, "unacceptable status code " + std::to_string(response.status)},
            response, body};
    }
    // Raw clients never parse; for JSON, parseJson must yield an object or array.
    if (m_kind == ReplyKind::Json && !isBlankBody(body)) {
        object = foundation::parseJson(body);
        if (!object) {
            return HttpFailure{Error{ErrorKind::CannotParseResponse, "the reply is not a JSON object or array"},
                               response, body};
        }
    }
    return std::nullopt;
}

void HttpClient::GET(const std::string& url, const nlohmann::json& params, Success success,
                     Failure failure) const {
    Request request;
    request.url = composeUrl(url, params);
    request.timeoutSeconds = m_timeout;
    request.origin = "client";
    requestStarted();
    // Captures a copy of the client, so its settings at call time apply and the reply does not
    // depend on the client still existing.
    Transport::begin(request, [client = *this, success = std::move(success),
                               failure = std::move(failure)](Result result) mutable {
        HttpReply reply;
        std::optional<HttpFailure> failed;
        if (!result.ok()) {
            failed = HttpFailure{*result.error, std::nullopt, {}};
        } else {
            reply.response = std::move(*result.response);
            reply.body = std::move(result.body);
            failed = client.validate(reply.response, reply.body, reply.object);
        }
        foundation::MainQueue::async([reply = std::move(reply), failed = std::move(failed),
                                      success = std::move(success), failure = std::move(failure)] {
            // Runs for every request, cancelled ones too, so each requestStarted is matched by
            // exactly one requestEnded.
            requestEnded();
            // Called off on purpose: no screen hears of it, so none shows a network error.
            if (failed && failed->error.kind == ErrorKind::Cancelled) return;
            if (failed) {
                if (failure) {
                    failure(*failed);
                }
            } else if (success) {
                success(reply);
            }
        });
    });
}

std::optional<std::string> fetchContents(const std::string& url, double timeoutSeconds) {
    Request request;
    request.url = url;
    request.timeoutSeconds = timeoutSeconds;
    request.origin = "fetch";
    // Only transport errors fail; the status is not looked at.
    Result result = Transport::send(request);
    if (!result.ok()) {
        return std::nullopt;
    }
    return std::move(result.body);
}

void fetchContents(const std::string& url, double timeoutSeconds, Contents contents,
                   std::shared_ptr<Cancellation> cancellation) {
    Request request;
    request.url = url;
    request.timeoutSeconds = timeoutSeconds;
    request.origin = "fetch";
    request.cancellation = std::move(cancellation);
    Transport::begin(request, [contents = std::move(contents)](Result result) {
        // A called-off request calls contents not at all; any other error gives nullopt.
        if (result.error && result.error->kind == ErrorKind::Cancelled) return;
        if (!result.ok()) {
            contents(std::nullopt);
        } else {
            contents(std::move(result.body));
        }
    });
}

} // namespace net
