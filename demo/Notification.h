#pragma once

#include "demo/Query.h"

#include <string>

namespace demo {

// Payment notifications from the payment service to the exam office carry "sign": HMAC-SHA256 (lowercase hex)
// over the other pairs sorted by key and joined as "k=v&k=v" (values as sent, undecoded form not used). Without
// it anyone who can reach the office could mark an order paid.
std::string signNotification(const std::string& key, QueryPairs pairs);
bool verifyNotification(const std::string& key, const QueryPairs& pairsWithSign);

} // namespace demo
