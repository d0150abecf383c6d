#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace demo {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Decodes "%XX" escapes into bytes. "+" stays a plus sign: values such as e-mail addresses and Base64 text
// arrive unescaped from some callers and may carry a literal "+". A "%" not followed by two hex digits is kept.
std::string percentDecode(std::string_view text);

// Splits a raw query ("a=1&b=2", "&a=1", "a=1&&b=2&") into decoded pairs in arrival order. Empty pieces are
// skipped, duplicates kept, each piece is split at its first "=" (a piece without "=" has an empty value).
QueryPairs parseQuery(std::string_view rawQuery);

// Escapes every byte outside A-Z a-z 0-9 - . _ ~ as "%XX" (uppercase hex).
std::string percentEncode(std::string_view text);

// Joins pairs as "k=v&k=v" with both sides escaped.
std::string encodeQuery(const QueryPairs& pairs);

} // namespace demo
