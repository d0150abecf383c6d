#include "demo/HttpGet.h"

#include "net/Transport.h"

#include <httplib.h>

#include <chrono>
#include <exception>

namespace demo {

std::optional<HttpAnswer> httpGet(const std::string& url, const QueryPairs& pairs, int timeoutSeconds) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    const std::size_t slash = url.find('/', scheme.size());
    const std::string hostPort =
        url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
    const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    const std::size_t colon = hostPort.rfind(':');
    const std::string host = hostPort.substr(0, colon);
    int port = 80;
    if (colon != std::string::npos) {
        try {
            port = std::stoi(hostPort.substr(colon + 1));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (host.empty() || port <= 0 || port > 65535) return std::nullopt;
    httplib::Client client(host, port);
    client.set_connection_timeout(std::chrono::seconds(timeoutSeconds));
    client.set_read_timeout(std::chrono::seconds(timeoutSeconds));
    // The pairs are escaped here; the client must not escape the target again.
    client.set_url_encode(false);
    // A compressed answer is asked for by nobody here: a small one can expand to gigabytes. The client would
    // otherwise offer every coding it was built with and expand what comes.
    client.set_decompress(false);
    const httplib::Headers headers = {{"Accept-Encoding", "identity"}};
    const std::string target = path + (path.find('?') == std::string::npos ? "?" : "&") + encodeQuery(pairs);
    // As much as the application's own client takes in one reply.
    const std::size_t maxBody = net::CurlTransport::Limits{}.maxBodyBytes;
    HttpAnswer answer;
    auto reply = client.Get(
        target, headers,
        [&](const httplib::Response& response) {
            // A body in a coding that was not asked for is not an answer this client can read.
            const std::string coding = response.get_header_value("Content-Encoding");
            if (!coding.empty() && coding != "identity") return false;
            answer.status = response.status;
            return true;
        },
        [&](const char* data, std::size_t length) {
            if (length > maxBody - answer.body.size()) return false;
            answer.body.append(data, length);
            return true;
        });
    if (!reply) return std::nullopt;
    return answer;
}

} // namespace demo
