/*
 * Converts between UTF-8 and UTF-16 through ICU and works on text in UTF-16 code units: measuring,
 * cutting, replacing, trimming, case folding and filtering by a set of characters. Most functions
 * convert the whole input to UTF-16, work on the units and convert back, so their offsets and
 * counts are in UTF-16 units, not in bytes or characters. Malformed UTF-8 turns into U+FFFD on the
 * way in, and a conversion that still fails gives an empty result. foldedCase skips ICU when ASCII
 * lowering is the only change folding would make, and isValidUtf8 checks the well-formedness rules
 * byte by byte without converting.
 */
#include "foundation/Text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>

namespace foundation {

std::u16string toUtf16(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The input length goes to ICU as int32_t; texts beyond that are not ours to show.
    auto length = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX / 2));
    // One unit per input byte is always enough: one byte makes one unit, two or three bytes make
    // one, four make two, and each malformed byte makes at most one U+FFFD.
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Because malformed input is substituted rather than rejected, status fails only for other
    // reasons; written is the real unit count, which the resize then trims to.
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, utf8.data(), length, 0xFFFD,
                         nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    if (utf16.empty()) return {};
    auto length = static_cast<int32_t>(std::min<std::size_t>(utf16.size(), INT32_MAX / 4));
    // Three bytes per unit is always enough: a unit of the basic plane takes at most three, a
    // surrogate pair takes four for its two units, and a lone surrogate becomes a three-byte
    // U+FFFD.
    std::string out(static_cast<std::size_t>(length) * 3, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, utf16.data(), length, 0xFFFD,
                       nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::size_t utf16Length(std::string_view text) {
    if (text.empty()) return 0;
    // Counted by ICU's preflight, which converts nothing: a long text is not built a second time, twice as
    // wide, only to be measured.
    auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX / 2));
    int32_t needed = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(nullptr, 0, &needed, text.data(), length, 0xFFFD, nullptr, &status);
    // With no buffer, ICU reports U_BUFFER_OVERFLOW_ERROR and still sets needed, so that status is
    // the expected outcome here and not a failure.
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return 0;
    return static_cast<std::size_t>(needed);
}

std::string utf16Substring(std::string_view text, std::size_t start, std::size_t length) {
    std::u16string units = toUtf16(text);
    // A start at or past the end gives an empty string; the length is clamped, so "héllo" from 3
    // for 10 gives "lo".
    if (start >= units.size()) return {};
    length = std::min(length, units.size() - start);
    return toUtf8(std::u16string_view(units).substr(start, length));
}

std::string utf16Prefix(std::string_view text, std::size_t count) {
    // Only the beginning is converted: count units take at most count characters, each begins with a byte that
    // is no continuation byte, and the text cut before such a byte converts as it did before the cut.
    std::size_t starts = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end)
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && starts++ == count) break;
    return utf16Substring(text.substr(0, end), 0, count);
}

std::string utf16PrefixKeepingPairs(std::string_view text, std::size_t count) {
    const std::u16string units = toUtf16(text);
    // A count that reaches the end returns the input bytes untouched, malformed ones included.
    if (count >= units.size()) return std::string(text);
    // A cut that would leave a lead surrogate alone drops the whole pair: "a😀" holds the units a,
    // D83D and DE00, so a count of 2 becomes 1 and gives "a".
    if (count > 0 && U16_IS_LEAD(units[count - 1])) --count;
    return toUtf8(std::u16string_view(units).substr(0, count));
}

std::string utf16Replace(std::string_view text, std::size_t start, std::size_t length, std::string_view replacement) {
    std::u16string units = toUtf16(text);
    // A start past the end inserts at the end, and the length never runs past it.
    start = std::min(start, units.size());
    length = std::min(length, units.size() - start);
    units.replace(start, length, toUtf16(replacement));
    return toUtf8(units);
}

bool isWhitespaceOrNewlineUnit(char16_t unit) {
    return u_isUWhiteSpace(unit) || unit == u'\n' || unit == u'\r' || unit == 0x85 || unit == 0x2028 ||
           unit == 0x2029;
}

bool isDecimalDigitUnit(char16_t unit) { return u_isdigit(unit); }

std::string trimWhitespaceAndNewlines(std::string_view text) {
    std::u16string units = toUtf16(text);
    std::size_t begin = 0;
    std::size_t end = units.size();
    while (begin < end && isWhitespaceOrNewlineUnit(units[begin])) ++begin;
    while (end > begin && isWhitespaceOrNewlineUnit(units[end - 1])) --end;
    return toUtf8(std::u16string_view(units).substr(begin, end - begin));
}

namespace {

std::u16string folded(std::string_view text) {
    std::u16string units = toUtf16(text);
    if (units.empty()) return units;
    UErrorCode status = U_ZERO_ERROR;
    // The first call only measures, since folding can lengthen text (ß folds to "ss"); status is
    // reset before the real call, and on failure the text comes back unfolded.
    int32_t needed = u_strFoldCase(nullptr, 0, units.data(), static_cast<int32_t>(units.size()),
                                   U_FOLD_CASE_DEFAULT, &status);
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    u_strFoldCase(out.data(), needed, units.data(), static_cast<int32_t>(units.size()), U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) ? out : units;
}

} // namespace

std::string foldedCase(std::string_view text) {
    std::string out(text);
    // ASCII letters fold to lower case; any other character that folding changes, and any byte that is not
    // UTF-8, sends the whole text through ICU.
    for (std::size_t i = 0; i < out.size();) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte < 0x80) {
            if (byte >= 'A' && byte <= 'Z') out[i] = static_cast<char>(byte - 'A' + 'a');
            ++i;
            continue;
        }
        UChar32 c = 0;
        auto at = static_cast<int32_t>(i);
        U8_NEXT(out.data(), at, static_cast<int32_t>(out.size()), c);
        // A negative c marks a malformed sequence. Either that or a character that folding changes
        // sends the original text, not the partly lowered copy, through ICU, so "Straße" becomes
        // "strasse".
        if (c < 0 || u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) return toUtf8(folded(text));
        i = static_cast<std::size_t>(at);
    }
    return out;
}

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
    // An empty needle gives false, where find would report a match at 0.
    if (needle.empty()) return false;
    return foldedCase(haystack).find(foldedCase(needle)) != std::string::npos;
}

std::string asciiUppercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Each UTF-16 unit is tested on its own, so each surrogate of a character outside the basic plane
// is kept or dropped separately, and the set is compared to the text one unit at a time as well.
std::string keepUnits(std::string_view text, const std::function<bool(char16_t)>& keep) {
    std::u16string units = toUtf16(text);
    std::u16string out;
    out.reserve(units.size());
    std::copy_if(units.begin(), units.end(), std::back_inserter(out), keep);
    return toUtf8(out);
}

std::string keepCharacters(std::string_view text, std::string_view set) {
    std::u16string members = toUtf16(set);
    return keepUnits(text, [&](char16_t u) { return members.find(u) != std::u16string::npos; });
}

std::string removeCharacters(std::string_view text, std::string_view set) {
    std::u16string members = toUtf16(set);
    return keepUnits(text, [&](char16_t u) { return members.find(u) == std::u16string::npos; });
}

std::string keepDecimalDigits(std::string_view text) { return keepUnits(text, isDecimalDigitUnit); }

bool consistsOf(std::string_view text, std::string_view set) {
    std::u16string members = toUtf16(set);
    std::u16string units = toUtf16(text);
    // An empty text consists of any set, the empty set included.
    return std::all_of(units.begin(), units.end(), [&](char16_t u) { return members.find(u) != std::u16string::npos; });
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            if (byte == 0xE0) low = 0xA0;  // overlong
            if (byte == 0xED) high = 0x9F; // surrogates
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            if (byte == 0xF0) low = 0x90;  // overlong
            if (byte == 0xF4) high = 0x8F; // past U+10FFFF
        } else {
            // Lead bytes 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) and 0xF5
            // upwards start no character.
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            // Only the second byte has the narrower bounds of its lead; every later byte must be a
            // plain continuation byte, 0x80 to 0xBF.
            unsigned char min = k == 1 ? low : 0x80;
            unsigned char max = k == 1 ? high : 0xBF;
            if (next < min || next > max) return false;
        }
        i += length;
    }
    return true;
}

} // namespace foundation
