#include "foundation/Values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace foundation {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

long long clampToLongLong(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
    return static_cast<long long>(d);  // truncates toward zero
}

} // namespace

const Json* find(const Json* obj, std::string_view key) {
    if (obj == nullptr || !obj->is_object()) return nullptr;
    auto it = obj->find(key);
    return it == obj->end() ? nullptr : &*it;
}

const Json* find(const Json& obj, std::string_view key) { return find(&obj, key); }

bool isText(const Json* v) { return v != nullptr && v->is_string(); }
bool isNumber(const Json* v) { return v != nullptr && (v->is_number() || v->is_boolean()); }
bool isArray(const Json* v) { return v != nullptr && v->is_array(); }
bool isObject(const Json* v) { return v != nullptr && v->is_object(); }
bool isNull(const Json* v) { return v != nullptr && v->is_null(); }

long long integerValueOfText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so that the minimum fits, then clamp on overflow.
    long long value = 0;
    constexpr long long min = std::numeric_limits<long long>::min();
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (value < (min + digit) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (overflow) return negative ? min : std::numeric_limits<long long>::max();
    if (negative) return value;
    return value == min ? std::numeric_limits<long long>::max() : -value;
}

double doubleValueOfText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars takes no sign of its own here, so "+-1" stays 0 as with strtod.
    if (i >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) return 0.0;
    double value = 0.0;
    auto result = std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // As strtod: a huge number is infinity, a tiny one (negative exponent) zero.
        std::string_view number(text.data() + i, static_cast<std::size_t>(result.ptr - (text.data() + i)));
        auto e = number.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

long long integerValue(const Json* v) {
    if (v == nullptr) return 0;
    if (v->is_string()) return integerValueOfText(v->get_ref<const std::string&>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())
                   ? std::numeric_limits<long long>::max()
                   : static_cast<long long>(u);
    }
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number_float()) return clampToLongLong(v->get<double>());
    return 0;
}

double doubleValue(const Json* v) {
    if (v == nullptr) return 0.0;
    if (v->is_string()) return doubleValueOfText(v->get_ref<const std::string&>());
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_number()) return v->get<double>();
    return 0.0;
}

float floatValue(const Json* v) { return static_cast<float>(doubleValue(v)); }

bool numbersEqual(const Json* a, const Json* b) {
    if (!isNumber(a) || !isNumber(b)) return false;
    bool aInteger = !a->is_number_float();
    bool bInteger = !b->is_number_float();
    if (aInteger && bInteger) {
        // Booleans and signed/unsigned integers compare exactly.
        auto unsignedOf = [](const Json* v, bool& negative) -> std::uint64_t {
            if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
            if (v->is_number_unsigned()) return v->get<std::uint64_t>();
            long long s = v->get<long long>();
            negative = s < 0;
            return negative ? static_cast<std::uint64_t>(-(s + 1)) + 1 : static_cast<std::uint64_t>(s);
        };
        bool aNegative = false;
        bool bNegative = false;
        std::uint64_t x = unsignedOf(a, aNegative);
        std::uint64_t y = unsignedOf(b, bNegative);
        return x == y && (aNegative == bNegative || x == 0);
    }
    return doubleValue(a) == doubleValue(b);
}

bool isEqualToNumberOne(const Json* v) {
    static const Json one = 1;
    return numbersEqual(v, &one);
}

bool integerValueIsOne(const Json* v) {
    if (!isText(v) && !isNumber(v)) return false;
    return integerValue(v) == 1;
}

bool isEqualToText(const Json* v, std::string_view text) {
    return isText(v) && v->get_ref<const std::string&>() == text;
}

std::optional<std::string> textForm(const Json* v) {
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_boolean()) return std::string(v->get<bool>() ? "1" : "0");
    if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
    if (v->is_number_integer()) return std::to_string(v->get<long long>());
    if (v->is_number_float()) {
        double d = v->get<double>();
        if (std::isnan(d)) return std::string("nan");
        if (std::isinf(d)) return std::string(d > 0 ? "inf" : "-inf");
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        return std::string(buffer, result.ptr);
    }
    if (v->is_binary()) return std::string(v->get_binary().begin(), v->get_binary().end());
    // An array or an object has no text of its own: a label or a query shows nothing rather than JSON.
    return std::nullopt;
}

namespace {

// True when the brackets of a JSON text (those outside strings) nest no deeper than the limit. A scan of
// the bytes alone, so nothing deeper is ever built.
bool nestsWithinLimit(std::string_view bytes) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNestingDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

std::optional<double> epochSeconds(const Json* v) {
    // 0001-01-01 00:00:00 and 9999-12-31 23:59:59 UTC.
    constexpr double earliest = -62135596800.0;
    constexpr double latest = 253402300799.0;
    double seconds = 0;
    if (isNumber(v)) {
        if (v->is_boolean()) return std::nullopt;
        seconds = v->get<double>();
    } else if (isText(v)) {
        const std::string& text = v->get_ref<const std::string&>();
        std::size_t i = 0;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t digits = 0;
        for (std::size_t j = i; j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])); ++j) ++digits;
        if (digits == 0) return std::nullopt;
        std::size_t end = i + digits;
        if (end < text.size() && text[end] == '.') {
            ++end;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        }
        if (end != text.size()) return std::nullopt;
        seconds = doubleValueOfText(text);
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(seconds) || seconds < earliest || seconds > latest) return std::nullopt;
    return seconds;
}

std::optional<Json> parseJson(std::string_view bytes) {
    if (!nestsWithinLimit(bytes)) return std::nullopt;
    Json parsed = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array())) return std::nullopt;
    return parsed;
}

} // namespace foundation
