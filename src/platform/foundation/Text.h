#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Text is UTF-8; where the phone counts in UTF-16 code units (field lengths, ranges, "first N
// characters"), these helpers count the same way. Invalid UTF-8 is read as U+FFFD. Cutting through a
// surrogate pair leaves a lone surrogate, which comes back to UTF-8 as U+FFFD; nothing here crashes.

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

std::size_t utf16Length(std::string_view text);
// Units [start, start + length), clamped to the text (a start past the end gives "").
std::string utf16Substring(std::string_view text, std::size_t start, std::size_t length);
// The first count units (all of the text when it is shorter).
std::string utf16Prefix(std::string_view text, std::size_t count);
// The same, one unit fewer when the cut would leave half of a surrogate pair: text a person reads (a date cut
// to its first characters, a shared text cut to a budget) never ends in a broken character.
std::string utf16PrefixKeepingPairs(std::string_view text, std::size_t count);
// Replaces units [start, start + length), clamped to the text, with replacement.
std::string utf16Replace(std::string_view text, std::size_t start, std::size_t length, std::string_view replacement);

// Drops Unicode white space and line breaks (U+3000 and U+00A0 included) at both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);
// Case-insensitive literal search with Unicode case folding ("STRASSE" finds "straße" folded forms;
// "ABC" finds "abc"). An empty needle is found nowhere, as with the phone's range search.
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);
// The text with Unicode case folding applied, as UTF-8: a literal search of one folded text in another is
// the case-insensitive search above. Lists searched at every keystroke fold their texts once with this.
// Text that folding leaves alone (digits, Chinese) is only copied.
std::string foldedCase(std::string_view text);
// A-Z and a-z only; other characters unchanged (enough for hexadecimal colour texts).
std::string asciiUppercase(std::string_view text);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Character-set filters, one UTF-16 unit at a time.
std::string keepUnits(std::string_view text, const std::function<bool(char16_t)>& keep);
// Keeps only the units listed in set (given as UTF-8).
std::string keepCharacters(std::string_view text, std::string_view set);
// Drops the units listed in set.
std::string removeCharacters(std::string_view text, std::string_view set);
// Keeps the decimal digits (Unicode Nd, e.g. "０" too).
std::string keepDecimalDigits(std::string_view text);
// True when every unit is in set (the empty text included).
bool consistsOf(std::string_view text, std::string_view set);
bool isDecimalDigitUnit(char16_t unit);
bool isWhitespaceOrNewlineUnit(char16_t unit);

// True when text is well-formed UTF-8 (no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing past U+10FFFF). Text from outside that is not cannot be written as JSON.
bool isValidUtf8(std::string_view text);

} // namespace foundation
