#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
}

namespace support {

// One scripted answer of the test server.
struct Reply {
    int status = 200;
    // Empty: the reply carries no Content-Type header at all.
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The server thread waits this long (real time) before answering.
    double delaySeconds = 0;
    // Held back until the test releases it (TestServer::release / releaseAll).
    bool hold = false;
    // The connection is closed without any reply.
    bool drop = false;
    // A reply without end: the status line and headers (no length), then body, then one space every
    // trickleSeconds (trickleBytes of them at a time) until the client leaves or the server stops. A
    // trickleSeconds of 0 streams as fast as the client reads.
    bool trickle = false;
    double trickleSeconds = 0;
    std::size_t trickleBytes = 1;

    static Reply json(const nlohmann::json& body, int status = 200);
    static Reply text(std::string body, std::string contentType = "text/html; charset=utf-8", int status = 200);
    static Reply dropped();

    // This reply's status, type and body, then spaces without end (see trickle).
    Reply trickled(double everySeconds, std::size_t bytes = 1) const;
    Reply held() const;
    Reply delayed(double seconds) const;
    Reply withHeader(std::string name, std::string value) const;
};

// What the server saw of one request.
struct RecordedRequest {
    std::size_t index = 0;  // order of arrival, from 0
    std::string method;
    std::string path;      // without the query
    std::string target;    // as sent on the request line
    std::string rawQuery;  // the text after the first "?", as sent
    bool hasQuery = false;
    // The query's pairs, percent-decoded ("+" as a space, as a form-reading server does), in the order sent.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::pair<std::string, std::string>> headers;
    // The client's port: requests that came over one connection share it.
    int remotePort = 0;

    // The first value sent under key.
    std::optional<std::string> param(const std::string& key) const;
    std::size_t paramCount(const std::string& key) const;
    // Header names compare without regard to case.
    std::optional<std::string> header(const std::string& name) const;
};

// A real HTTP server on 127.0.0.1 with an ephemeral port, for tests and benchmarks. Replies are scripted
// per path; every request is recorded. Paths nobody scripted answer 404.
//
//     support::TestServer server;
//     server.reply("/kvt/appAction_querySeat.action", support::Reply::json({{"status", 1}, {"data", seats}}));
//     server.reply("/api/app2/news", support::Reply::text("<html>", "text/html"));   // not JSON
//     server.reply("/api/app2/acts", support::Reply::json(page).held());             // answered later
//     ... point the screen at server.baseUrl() and act ...
//     server.waitForHeld(1);
//     server.release(server.held().front());
//     EXPECT_EQ(server.lastRequest().param("uid"), "candidate@example.com");
class TestServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    // Starts listening at once.
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Releases held replies, closes the listening socket and joins the server thread.
    void stop();

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const;
    // baseUrl() followed by pathAndQuery without its leading "/".
    std::string url(const std::string& pathAndQuery) const;

    // The same reply to every request for path (path starts with "/").
    void reply(const std::string& path, Reply reply);
    // One reply per request, in turn; the last one repeats.
    void replySequence(const std::string& path, std::vector<Reply> replies);
    void handle(const std::string& path, Handler handler);
    // Forgets the script of path (it answers 404 again).
    void unscript(const std::string& path);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    std::size_t requestCount() const;
    // The latest request (a default one when none came).
    RecordedRequest lastRequest() const;
    void clearRequests();

    // Waits until at least count requests have arrived in all. On the main thread it pumps the main run loop
    // meanwhile, so main-queue work (which may be what sends the request) keeps running.
    bool waitForRequests(std::size_t count, double limitSeconds = 30.0);
    // Waits until at least count replies are being held back.
    bool waitForHeld(std::size_t count, double limitSeconds = 30.0);

    // Indexes (RecordedRequest::index) of the requests whose replies are held back, in order of arrival.
    std::vector<std::size_t> held() const;
    // Lets the held reply of that request go; false when it is not held.
    bool release(std::size_t requestIndex);
    void releaseAll();

private:
    struct Script {
        std::vector<Reply> sequence;
        std::size_t next = 0;
        Handler handler;
    };

    Reply answerFor(const RecordedRequest& request);
    // Writes a trickling reply straight to the connection (cpp-httplib's own reply then goes nowhere).
    void trickle(const httplib::Request& req, const Reply& reply);
    bool waitFor(const std::function<bool()>& done, double limitSeconds);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Script> m_scripts;
    std::vector<RecordedRequest> m_requests;
    std::size_t m_arrivals = 0;
    std::set<std::size_t> m_held;
    std::set<std::size_t> m_released;
    bool m_stopping = false;
};

} // namespace support
