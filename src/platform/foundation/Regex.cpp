/*
 * Matches text against regular expressions through ICU, compiling each distinct pattern once into
 * a process-wide cache guarded by a mutex. Each call then converts the UTF-8 text and runs its own
 * matcher over the shared compiled pattern.
 */
#include "foundation/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace foundation {

namespace {

// A compiled pattern is immutable and may be shared by threads; each match makes its own matcher.
std::shared_ptr<const icu::RegexPattern> compiled(std::string_view pattern) {
    static std::mutex mutex;
    // The transparent comparator lets find() take the string_view without building a std::string.
    static std::map<std::string, std::shared_ptr<const icu::RegexPattern>, std::less<>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(pattern);
    if (it != cache.end()) return it->second;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::shared_ptr<const icu::RegexPattern> result(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0,
        parseError, status));
    // A failed compile is cached as null, so later calls with that pattern return false without
    // compiling again.
    if (U_FAILURE(status)) result.reset();
    cache.emplace(std::string(pattern), result);
    return result;
}

} // namespace

bool RegexMatcher::matches(std::string_view pattern, std::string_view text) {
    std::shared_ptr<const icu::RegexPattern> regex = compiled(pattern);
    if (!regex) return false;
    icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(regex->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return false;
    // matches() succeeds only when the whole input matches, not a part of it.
    bool result = matcher->matches(status);
    return U_SUCCESS(status) && result;
}

} // namespace foundation
