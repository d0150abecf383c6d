/*
 * Percent-escaping and query-string helpers that pass the escaping itself to foundation's
 * functions. parseQuery splits on "&" and "=" before decoding, so an escaped "&" or "=" stays
 * inside its key or value.
 */
#include "demo/Query.h"

#include "foundation/PercentEscape.h"

namespace demo {

std::string percentDecode(std::string_view text) { return foundation::percentDecode(text); }

QueryPairs parseQuery(std::string_view rawQuery) {
    QueryPairs pairs;
    std::size_t start = 0;
    // The loop uses "<=" so that the piece after the last "&" is visited. For "a=1&&b" the pieces
    // are "a=1", "" and "b", giving ("a","1") and ("b",""). An empty query visits one empty piece
    // and returns no pairs.
    while (start <= rawQuery.size()) {
        std::size_t end = rawQuery.find('&', start);
        if (end == std::string_view::npos) end = rawQuery.size();
        const std::string_view piece = rawQuery.substr(start, end - start);
        if (!piece.empty()) {
            // The split is at the first "=", so "k=a=b" gives the value "a=b".
            const std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos) {
                pairs.emplace_back(percentDecode(piece), std::string());
            } else {
                pairs.emplace_back(percentDecode(piece.substr(0, eq)), percentDecode(piece.substr(eq + 1)));
            }
        }
        start = end + 1;
    }
    return pairs;
}

std::string percentEncode(std::string_view text) { return foundation::escapeQuery(text); }

std::string encodeQuery(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += percentEncode(key);
        out.push_back('=');
        out += percentEncode(value);
    }
    return out;
}

} // namespace demo
