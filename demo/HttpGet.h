#pragma once

#include "demo/Query.h"

#include <optional>
#include <string>

namespace demo {

struct HttpAnswer {
    int status = 0;
    std::string body;
};

// GET `url` ("http://host[:port]/path[?query]") with `pairs` added to its query, as the demo's services call one
// another on 127.0.0.1. Nothing when the address is not such an address, no answer came within the time-out, the
// body came compressed (none is asked for) or grew past the application's own client's body limit.
std::optional<HttpAnswer> httpGet(const std::string& url, const QueryPairs& pairs, int timeoutSeconds = 5);

} // namespace demo
