#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace net {

// Why a request produced no reply, or (for the HTTP client) why a reply was not accepted.
enum class ErrorKind {
    InvalidUrl,        // the strict parser refused the address
    UnsupportedUrl,    // not http or https
    TimedOut,          // no data for the whole time-out, or the whole exchange took longer than its deadline
    CannotConnect,     // refused, unreachable, host not found
    ConnectionLost,    // the connection closed before a complete reply
    BadServerResponse, // not HTTP
    TooLarge,          // the body grew past the size limit
    NotConnected,      // the device has no network (`network off`): the request never left the process
    Cancelled,         // called off by its sender (Cancellation::cancel, Transport::cancelAll)
    Other,
    // The HTTP client's validation of a reply that did arrive.
    UnacceptableStatus,
    UnacceptableContentType,
    CannotParseResponse,
};

struct Error {
    ErrorKind kind = ErrorKind::Other;
    std::string message;
};

const char* toString(ErrorKind kind);

// What came back, besides the body.
struct Response {
    int status = 0;
    // The address the reply came from (after redirects).
    std::string url;
    // In the order received, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    // The Content-Type header as sent; absent when the reply named none.
    std::optional<std::string> contentType;
    // The content type without parameters, lower-cased ("application/json"); absent without one.
    std::optional<std::string> mimeType() const;
    // Header names compare without regard to case.
    std::optional<std::string> header(const std::string& name) const;
};

// A sender's hold on one request it may call off: a screen that goes away, a picture whose view asks for
// another address. One handle serves one request. cancel() may come from any thread, at any time, any number
// of times; what it does to the request is told at Transport.
class Cancellation {
public:
    // The request ends with ErrorKind::Cancelled (unless something ended it before: the first reason stays).
    void cancel();
    // The same with another reason: the network going off ends the requests still out as a dropped
    // connection would.
    void cancelWith(Error reason);
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    // Why the request was called off; absent while it was not.
    std::optional<Error> reason() const;
    // For engines: runs once, on the thread that cancels, when the request is called off (at once when it
    // already is). One handler; a later one replaces it.
    void setHandler(std::function<void()> handler);
    // Calls several requests off together: every one is marked before any engine hears of it, so a picture
    // waiting for its turn never takes the turn of one called off a moment before it.
    static void cancelTogether(const std::vector<std::shared_ptr<Cancellation>>& requests,
                               const std::optional<Error>& reason = std::nullopt);

private:
    // Marks the request called off and hands back its handler, not yet run.
    std::function<void()> markCancelled(Error reason);

    mutable std::mutex m_mutex;
    std::atomic<bool> m_cancelled{false};
    std::optional<Error> m_reason;
    std::function<void()> m_handler;
};

struct Request {
    std::string url;
    std::string method = "GET";
    // Seconds without any data before the request fails with ErrorKind::TimedOut.
    double timeoutSeconds = 60.0;
    // Who sent it ("helper", "client", "fetch"); only for observers.
    std::string origin;
    // Present when the sender may call the request off.
    std::shared_ptr<Cancellation> cancellation;
};

// The outcome of one request: a response with its body, or an error (never both).
struct Result {
    std::optional<Response> response;
    std::string body;
    std::optional<Error> error;

    bool ok() const { return !error.has_value(); }
};

// The one seam between the application and the network. start() hands a request over and returns at once;
// its completion runs later on a worker of the background pool. perform() blocks the calling thread until
// the request is done, for the few callers that must wait and are not pool workers. HTTP error statuses are
// ordinary replies here. Nothing is ever answered from a cache and no header is added beyond what HTTP
// itself needs.
//
// Cancelling. A request that is called off (its Cancellation, or cancelAll()) still ends exactly once: its
// completion runs once, on a worker of the background pool in the lane of the work that started it (which
// counts it in flight until then, so nothing waits on it past the cancel), with ErrorKind::Cancelled and no
// response. That holds before it opened, while it waits for its picture turn, while it is in flight; the
// libcurl engine drops the transfer at once (its connection closed, its picture turn given to the next).
// Cancelling after the completion has started changes nothing: the completion goes on with the real outcome,
// and cancelling a finished request does nothing. So a sender acting on the main thread that cancels there
// (a screen going away) checks its Cancellation again where the outcome reaches the main thread, and nothing
// of a cancelled request reaches a screen; the request helper and the HTTP client call none of their
// callbacks for a cancelled request. A blocking perform() that is called off ends within about a second.
//
// The device's network (Reachability::setNetwork, the shell's `network off`) holds for every request sent
// through begin() and send(): while it is off a request fails at once with ErrorKind::NotConnected without
// leaving the process, and the requests out when it goes off fail with ErrorKind::ConnectionLost, as a
// dropped connection would.
class Transport : public std::enable_shared_from_this<Transport> {
public:
    using Completion = std::function<void(Result)>;

    virtual ~Transport() = default;
    virtual Result perform(const Request& request) = 0;
    // Runs completion exactly once, on a worker of the background pool, in the lane of the work that started
    // the request (see foundation::Background), which counts it in flight until then. This default runs
    // perform() on a pool worker, which that worker spends waiting; the libcurl engine waits on its own
    // network thread instead. An engine put in by setShared() (a test's) may leave the request's
    // Cancellation alone: begin() still gives a cancelled request's completion ErrorKind::Cancelled.
    virtual void start(const Request& request, Completion completion);

    // The engine everything uses; libcurl unless replaced.
    static std::shared_ptr<Transport> shared();
    static void setShared(std::shared_ptr<Transport> transport);

    // Sees every request just before it is sent (tests and the shell note the address, method and
    // time-out). Called on the thread that starts or sends it.
    using Observer = std::function<void(const Request&)>;
    static void setObserver(Observer observer);
    // Starts a request on the shared engine, telling the observer first. What every pool worker and the main
    // thread use: no one waits on the network.
    static void begin(const Request& request, Completion completion);
    // Sends through the shared engine, telling the observer first, and waits for the outcome. Only for a
    // thread that may block and is not a pool worker.
    static Result send(const Request& request);

    // Calls off every request still out through begin() and send() (the person quits); each ends once, with
    // ErrorKind::Cancelled, as told above. Any thread.
    static void cancelAll();
    // The reachability monitor's word on the device's network (see above); on at the start.
    static void networkChanged(bool reachable);
    // Requests sent through begin() and send() that have not ended yet.
    static std::size_t outstanding();

private:
    static void cancelOutstanding(const Error& reason);
};

// The libcurl engine. start() hands the request to one network thread, which drives every transfer of the
// process through a libcurl multi handle and hands each outcome to the background pool; perform() runs the
// exchange on the calling thread (one easy handle per thread, reset between requests). Either way every
// request has a fresh connection; the global initialisation runs once, thread-safely.
//
// Picture downloads (origin "image", or started by picture work) keep to kMostPictureTransfers at once, as a
// phone's image loader does; those beyond wait their turn, in order. Other requests never wait behind them.
class CurlTransport : public Transport {
public:
    // What bounds every request besides its time-out (which counts only silence): a server that trickles
    // a byte now and then, or sends without end, must not keep a request (and the screen waiting on it)
    // alive for ever. Both end the request with an error.
    struct Limits {
        // The whole exchange, from connecting to the last byte.
        double deadlineSeconds = 60.0;
        // The largest body accepted; the largest real reply (the catalogue) is about 2 MB.
        std::size_t maxBodyBytes = 32u * 1024u * 1024u;
    };
    static void setLimits(const Limits& limits); // tests shorten them
    static Limits limits();

    static constexpr std::size_t kMostPictureTransfers = 6;
    // What the network thread holds now: transfers open on the multi handle, picture transfers among them, and
    // picture transfers waiting for their turn.
    struct Load {
        std::size_t open = 0;
        std::size_t openPictures = 0;
        std::size_t waitingPictures = 0;
    };
    static Load load();

    CurlTransport();
    Result perform(const Request& request) override;
    void start(const Request& request, Completion completion) override;
};

} // namespace net
