#pragma once

#include "demo/Query.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace demo {

struct HttpAnswer {
    int status = 0;
    std::string body;
};

// The calls of one caller still on their way, so that it can call them off together (a service that stops).
class HttpCalls {
public:
    HttpCalls() = default;
    HttpCalls(const HttpCalls&) = delete;
    HttpCalls& operator=(const HttpCalls&) = delete;

    // Ends every call on its way now: each comes back with nothing at once. Calls made later go as usual.
    void callOff();

    // One call's watch: ended by its time limit, by callOff() or by its own end. Used by httpGet.
    struct Watch {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        bool calledOff = false;
    };
    std::shared_ptr<Watch> watch();
    void forget(const std::shared_ptr<Watch>& watch);

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Watch>> m_watches;
};

// GET `url` ("http://host[:port]/path[?query]") with `pairs` added to its query, as the demo's services call one
// another on 127.0.0.1. Nothing when the address is not such an address, no whole answer came within
// limitSeconds in all (a server that trickles a byte now and then is cut off there as one that is silent), the
// call was called off through `calls`, the body came compressed (none is asked for) or grew past the
// application's own client's body limit. The calling thread waits, at most limitSeconds.
std::optional<HttpAnswer> httpGet(const std::string& url, const QueryPairs& pairs, double limitSeconds = 5,
                                  HttpCalls* calls = nullptr);

} // namespace demo
