#pragma once

#include "demo/Query.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct MHD_Daemon;

namespace demo {

// How an operation should misbehave, for tests of the application's failure paths.
enum class Fault {
    None,
    Refuse,           // the operation's refusal: "status" 0 (or `Knob::status`) with a "msg"; nothing changes
    NotJson,          // an HTML error page with HTTP 200; nothing changes
    EmptyBody,        // HTTP 200 with an empty body; nothing changes
    WrongContentType, // the usual reply under the other server's content type
    Http500Json,      // the usual reply (and its effect) under HTTP status 500
    StatusText1,      // the usual reply (and its effect) with "status" written as the text "1"
};

struct Knob {
    Fault fault = Fault::None;
    std::string msg = {};           // Refuse: the "msg"; empty means the operation's usual refusal text
    std::optional<int> status = {}; // Refuse: the "status"; none means the operation's usual refusal status
    double delaySeconds = 0;        // hold the request this long before answering (released early by releaseHeld)
    int times = -1;                 // requests it applies to before it clears itself; -1 keeps it until cleared
};

struct RecordedRequest {
    std::string method;
    std::string target;    // as it came on the request line
    std::string path;      // percent-decoded path
    std::string operation; // "getLogin", "news", "static/data.json", … ("" when nothing answers the path)
    std::string rawQuery;  // the text after "?", undecoded
    bool hasQuery = false; // whether the target held a "?"
    QueryPairs pairs;      // decoded, in arrival order, duplicates kept

    // The first value of `key`, or nothing.
    std::optional<std::string> value(const std::string& key) const;
    std::vector<std::string> values(const std::string& key) const;
    std::size_t count(const std::string& key) const;
    // The first value of `key`, or "" when absent.
    std::string text(const std::string& key) const;
};

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    // For JSON operations the reply is kept as a value so that faults can rewrite it.
    std::optional<nlohmann::ordered_json> json;

    static Reply page(std::string contentType, std::string body);
    static Reply notFound();
};

// One local HTTP server on 127.0.0.1: records the requests when asked to, applies per-operation knobs and hands the
// rest to the subclass. GET, HEAD and POST are answered alike (a body is read and left aside). A request target may be
// as long as kMaxTargetBytes: an uploaded photo or a long text travels in the query. One thread serves all of a
// server's connections: a request held by a knob waits aside and keeps no other from its answer, while a
// handler keeps the server's other requests waiting as long as it runs.
class HttpServerBase {
public:
    HttpServerBase(const HttpServerBase&) = delete;
    HttpServerBase& operator=(const HttpServerBase&) = delete;
    virtual ~HttpServerBase();

    // Request targets of this length are answered (the connection's memory holds them with room to spare);
    // one too long for that memory gets "414 URI Too Long".
    static constexpr std::size_t kMaxTargetBytes = 1024 * 1024;
    // Connections open at once; one more is closed as soon as it is accepted. A connection is closed after its
    // answer, so only requests on their way (or held) and connections that have sent no request yet count.
    static constexpr unsigned int kMaxConnections = 64;

    // Binds 127.0.0.1:port (0 picks a free port). Requests wait in the listen queue until run().
    bool bind(int port);
    bool run();
    void stop();
    bool running() const;
    int port() const { return m_port; }
    // "http://127.0.0.1:P/"
    std::string baseUrl() const;

    void setKnob(const std::string& operation, Knob knob);
    void clearKnob(const std::string& operation);
    void clearKnobs();

    // The record of requests received: off unless a test switches it on, since a server that keeps every
    // request it received grows with every one of them. Switching it off forgets what it holds.
    void recordRequests(bool on);
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& operation) const;
    std::optional<RecordedRequest> lastRequestTo(const std::string& operation) const;
    void clearRequests();

    // Connections open now, and waiting until that many are (at most timeoutSeconds).
    unsigned int openConnections() const { return m_connections.load(); }
    bool waitForOpenConnections(unsigned int count, double timeoutSeconds) const;

    // Requests held by a delay knob: how many wait now, waiting for a count, and answering them at once.
    std::size_t heldCount() const;
    bool waitForHeld(std::size_t count, double timeoutSeconds);
    void releaseHeld();

protected:
    HttpServerBase();

    // The operation that answers `path` ("" for none).
    virtual std::string operationFor(const std::string& path) const = 0;
    // Answers one request for a known operation.
    virtual Reply handle(const RecordedRequest& request) = 0;
    // Content type of JSON replies, and the one the WrongContentType knob sends instead.
    virtual std::string jsonContentType() const = 0;
    virtual std::string wrongContentType() const = 0;
    // The usual refusal of an operation: status and "msg".
    virtual std::pair<int, std::string> refusalFor(const std::string& operation) const = 0;

private:
    friend struct ServerCallbacks;
    // A request as it arrived: recorded, with the knob it took.
    struct Arrival {
        RecordedRequest request;
        std::optional<Knob> knob;
    };
    Arrival arrive(const std::string& method, const std::string& target);
    // The whole answer to an arrived request: status, content type and body.
    Reply answer(const Arrival& arrival);
    std::optional<Knob> takeKnob(const std::string& operation);
    // Holds a request for `seconds` (until released or stopped, if sooner) on a thread of its own, then calls
    // `resume`; false (and nothing held) once the server is stopping.
    bool hold(double seconds, std::function<void()> resume);

    MHD_Daemon* m_daemon = nullptr;
    // Connections the library has open now; changed and read on its thread.
    std::atomic<unsigned int> m_connections{0};
    int m_port = 0;
    int m_listenSocket = -1; // bound by bind(), handed to the library by run(), closed by stop()

    mutable std::mutex m_mutex;
    std::map<std::string, Knob> m_knobs;
    bool m_recording = false;
    std::vector<RecordedRequest> m_requests;

    mutable std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    std::size_t m_held = 0;
    std::size_t m_releaseGeneration = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_holders;
};

// Body of the NotJson fault.
inline constexpr const char* kServerErrorPage = "<html><body><h1>500 Internal Server Error</h1></body></html>";

} // namespace demo
