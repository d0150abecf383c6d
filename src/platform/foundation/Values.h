#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

using Json = nlohmann::json;

// The phone's value coercions, in one place. An absent value is a null pointer; a JSON null is present
// (a `const Json*` to a null) and distinct from absent. Every coercion accepts either.
//
// Booleans: the phone's JSON reader turns true and false into the numbers 1 and 0, so here a JSON boolean
// is a number too: isNumber(true) holds, integerValue(true) is 1, isEqualToNumberOne(true) holds and the
// text form of true is "1".

// The value under key when obj is present, is an object and holds the key (a JSON null included);
// otherwise absent.
const Json* find(const Json* obj, std::string_view key);
const Json* find(const Json& obj, std::string_view key);

bool isText(const Json* value);
bool isNumber(const Json* value);  // booleans included, see above
bool isArray(const Json* value);
bool isObject(const Json* value);
bool isNull(const Json* value);  // a JSON null (present); absent is not null

// Integer value of a text or a number: a text skips leading white space, takes an optional sign, then the
// leading digits (none: 0; too many: clamped to the range); a number is truncated toward zero (clamped).
// Absent, null, arrays and objects give 0.
long long integerValue(const Json* value);
// Leading decimal number of a text, like strtod (leading white space, sign, digits, fraction, exponent;
// no number: 0), or the number itself. Absent and other kinds give 0.
double doubleValue(const Json* value);
// The same, rounded to single precision (13.0f is not greater than 13.0f; 13.5f is).
float floatValue(const Json* value);

// "Equal to the number 1": a number whose value is 1 (1 and 1.0, and true). The text "1" is not.
bool isEqualToNumberOne(const Json* value);
// "Its integer value is 1": the number 1 or a text whose integer value is 1 ("1", " 1", "1abc").
bool integerValueIsOne(const Json* value);
// Exact text equality ("equal to the text '0'"): a number never equals a text.
bool isEqualToText(const Json* value, std::string_view text);
// Numbers compare by value (1 == 1.0); anything that is not a number equals nothing.
bool numbersEqual(const Json* a, const Json* b);

// Text form of a value as it goes into a query or a label: a text is itself; an integer its decimal
// digits; a double its shortest round-trip decimal (0.01 -> "0.01", 2.0 -> "2"); a boolean "1" or "0".
// Absent, null, arrays and objects give no text (never "(null)", "<null>" or JSON text).
std::optional<std::string> textForm(const Json* value);

// Overloads for a value at hand (always present).
inline bool isText(const Json& v) { return isText(&v); }
inline bool isNumber(const Json& v) { return isNumber(&v); }
inline bool isArray(const Json& v) { return isArray(&v); }
inline bool isObject(const Json& v) { return isObject(&v); }
inline long long integerValue(const Json& v) { return integerValue(&v); }
inline double doubleValue(const Json& v) { return doubleValue(&v); }
inline float floatValue(const Json& v) { return floatValue(&v); }
inline bool isEqualToNumberOne(const Json& v) { return isEqualToNumberOne(&v); }
inline bool integerValueIsOne(const Json& v) { return integerValueIsOne(&v); }
inline bool isEqualToText(const Json& v, std::string_view text) { return isEqualToText(&v, text); }
inline bool numbersEqual(const Json& a, const Json& b) { return numbersEqual(&a, &b); }
inline std::optional<std::string> textForm(const Json& v) { return textForm(&v); }

// A moment given as seconds since 1970 (a number, or a text of decimal digits with an optional sign and
// fraction): nothing for "nan", "inf", hexadecimal, exponents, blanks or other text, and for moments outside
// the years 1 to 9999, so that no screen shows a made-up date.
std::optional<double> epochSeconds(const Json* value);
inline std::optional<double> epochSeconds(const Json& v) { return epochSeconds(&v); }

// Integer and double readings of a text alone (the same rules as above).
long long integerValueOfText(std::string_view text);
double doubleValueOfText(std::string_view text);

// How deep arrays and objects may nest in any value read from outside (replies, stored files, incoming
// URLs). Far beyond any reply of the servers; deeper data is treated as unreadable, so no walk over a value
// (copying, writing, printing) can run out of stack.
constexpr int kMaxNestingDepth = 128;

// Parses a reply body the way the phone's JSON reader does: only an object or an array at the top level;
// anything else (not JSON, a bare scalar, trailing garbage, arrays and objects nested deeper than
// kMaxNestingDepth) gives no value. Never throws.
std::optional<Json> parseJson(std::string_view bytes);

// One array member of a top-level object whose elements a reader takes one by one as the parse reads them,
// so that a reply of 10^5 rows never exists whole as a JSON value beside the records built from it.
struct MemberElements {
    std::string_view key;
    // The member begins (again, when the key is repeated: the later value replaces the earlier one, as in
    // parseJson, so what was taken before is to be dropped).
    std::function<void()> begin;
    // Each element of the member's array, in order, once it is read whole.
    std::function<void(Json&& element)> element;
};

// parseJson, with the elements of the top-level object's array member `elements.key` handed to
// elements.element as they are read and left out of the value, where the member reads as an empty array. A
// member that is not an array, or a top level that is not an object, is kept as parseJson keeps it. When the
// parse fails after some elements were handed over there is still no value: the reader drops what it took.
std::optional<Json> parseJson(std::string_view bytes, const MemberElements& elements);

} // namespace foundation
