#include "foundation/Values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace foundation {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Where a number's digits start, after leading white space and one optional sign (negative tells which).
std::size_t skipSpaceAndSign(std::string_view text, bool& negative) {
    std::size_t i = 0;
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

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
    bool negative = false;
    std::size_t i = skipSpaceAndSign(text, negative);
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
    bool negative = false;
    std::size_t i = skipSpaceAndSign(text, negative);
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

namespace {

// A reply's texts are read by nlohmann's lexer one character at a time into two buffers of its own (the
// text, and the raw characters for its error messages), each growing by doubling: for a text of 10 MB that
// is two more copies of it, and a third half-copy while a buffer grows. Texts at least this long are read
// here instead, straight into the string the value keeps, and the lexer sees them empty.
constexpr std::size_t kLongText = 64 * 1024;

// The four hexadecimal digits of a \u escape; -1 when they are not that.
int hexQuad(std::string_view digits) {
    if (digits.size() < 4) return -1;
    int value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = digits[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The length of the well-formed UTF-8 character at the start of text (RFC 3629, as the lexer checks it);
// 0 when there is none.
std::size_t utf8Character(std::string_view text) {
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const auto in = [&](std::size_t i, unsigned low, unsigned high) { return byte(i) >= low && byte(i) <= high; };
    const unsigned lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (lead == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
        return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (lead == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

// The text a JSON string literal stands for (its characters between the quotes), decoded as the lexer
// decodes it; nothing for anything the lexer refuses (a control character, a broken escape, a lone
// surrogate, ill-formed UTF-8), which is then left to the lexer to refuse.
std::optional<std::string> decodeLiteral(std::string_view literal) {
    std::string text;
    text.reserve(literal.size());
    std::size_t i = 0;
    while (i < literal.size()) {
        const auto c = static_cast<unsigned char>(literal[i]);
        if (c < 0x20) return std::nullopt;
        if (c < 0x80 && c != '\\') {
            // Plain characters up to the next escape, control character or non-ASCII byte, in one piece.
            std::size_t end = i + 1;
            while (end < literal.size()) {
                const auto d = static_cast<unsigned char>(literal[end]);
                if (d < 0x20 || d >= 0x80 || d == '\\') break;
                ++end;
            }
            text.append(literal, i, end - i);
            i = end;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = utf8Character(literal.substr(i));
            if (length == 0) return std::nullopt;
            text.append(literal, i, length);
            i += length;
            continue;
        }
        if (i + 1 >= literal.size()) return std::nullopt;
        const char escaped = literal[i + 1];
        i += 2;
        switch (escaped) {
        case '"':
            text += '"';
            break;
        case '\\':
            text += '\\';
            break;
        case '/':
            text += '/';
            break;
        case 'b':
            text += '\b';
            break;
        case 'f':
            text += '\f';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        case 't':
            text += '\t';
            break;
        case 'u': {
            const int first = hexQuad(literal.substr(i));
            if (first < 0) return std::nullopt;
            i += 4;
            unsigned code = static_cast<unsigned>(first);
            if (first >= 0xDC00 && first <= 0xDFFF) return std::nullopt;
            if (first >= 0xD800 && first <= 0xDBFF) {
                if (literal.substr(i, 2) != "\\u") return std::nullopt;
                const int second = hexQuad(literal.substr(i + 2));
                if (second < 0xDC00 || second > 0xDFFF) return std::nullopt;
                i += 6;
                code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned>(second) - 0xDC00);
            }
            appendUtf8(text, code);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return text;
}

// A body with its long texts taken out: the body with every long string literal emptied (""), and the
// texts, decoded, with their places among all the body's string literals (keys included), in order.
struct LongTexts {
    std::string rest;
    std::vector<std::pair<std::size_t, std::string>> texts;
};

// Nothing when the body has no long text, or one that is not plainly a well-formed string literal: the
// lexer then reads the body as it stands, and refuses what is to be refused. In a body that is JSON the
// literals found here are the lexer's own, one for one.
std::optional<LongTexts> takeOutLongTexts(std::string_view body) {
    std::optional<LongTexts> taken;
    std::size_t copied = 0;
    std::size_t literals = 0;
    for (std::size_t i = body.find('"'); i != std::string_view::npos; i = body.find('"', i)) {
        std::size_t close = i + 1;
        while (close < body.size() && body[close] != '"')
            close += body[close] == '\\' ? 2 : 1;
        if (close >= body.size()) return std::nullopt;
        const std::string_view literal = body.substr(i + 1, close - i - 1);
        if (literal.size() >= kLongText) {
            auto text = decodeLiteral(literal);
            if (!text) return std::nullopt;
            if (!taken) taken.emplace();
            taken->rest.append(body, copied, i + 1 - copied);
            taken->texts.emplace_back(literals, std::move(*text));
            copied = close;
        }
        ++literals;
        i = close + 1;
    }
    if (taken) taken->rest.append(body, copied);
    return taken;
}

// Builds the value as nlohmann's own DOM parser does, with three differences: every text is moved out of
// the lexer's buffer rather than copied (a text then exists once in the value, not once more beside it); the
// long texts taken out of the body beforehand go in where the lexer saw them empty; and arrays and objects
// nested deeper than kMaxNestingDepth stop the parse.
class ValueBuilder {
public:
    ValueBuilder(Json& root, std::vector<std::pair<std::size_t, std::string>>* longTexts,
                 const MemberElements* elements = nullptr)
        : m_root(root), m_longTexts(longTexts), m_elements(elements) {}

    bool null() { return place(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return place(Json(value)) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return place(Json(value)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)) != nullptr; }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return place(Json(value)) != nullptr; }
    bool string(Json::string_t& value) { return place(Json(std::move(text(value)))) != nullptr; }
    bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))) != nullptr; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& key) {
        Json::string_t& name = text(key);
        m_memberTaken = m_elements && m_open.size() == 1 && name == m_elements->key;
        if (m_memberTaken) {
            m_takenArray = nullptr;
            if (m_elements->begin) m_elements->begin();
        }
        m_member = &(*m_open.back())[std::move(name)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        const bool taken = m_memberTaken && m_open.size() == 1;
        if (!open(Json::array())) return false;
        if (taken) m_takenArray = m_open.back();
        return true;
    }
    bool end_array() { return close(); }
    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception&) { return false; }

private:
    // The literal the lexer just read, or the long text taken out in its place.
    Json::string_t& text(Json::string_t& read) {
        const std::size_t place = m_literals++;
        if (m_longTexts && m_nextLong < m_longTexts->size() && (*m_longTexts)[m_nextLong].first == place)
            return (*m_longTexts)[m_nextLong++].second;
        return read;
    }
    // Where the value goes: the root, the end of the open array, or the member whose key came last.
    Json* place(Json&& value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& container = *m_open.back();
        if (&container == m_takenArray) {
            // An element of the member the reader takes: built aside, handed over once whole.
            m_element = std::move(value);
            if (!m_element.is_object() && !m_element.is_array()) handOver();
            return &m_element;
        }
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *m_member = std::move(value);
        return m_member;
    }
    bool open(Json&& container) {
        if (static_cast<int>(m_open.size()) >= kMaxNestingDepth) return false;
        m_open.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        m_open.pop_back();
        if (!m_open.empty() && m_open.back() == m_takenArray && m_takenArray) handOver();
        return true;
    }
    void handOver() {
        if (m_elements->element) m_elements->element(std::move(m_element));
        m_element = Json();
    }

    Json& m_root;
    std::vector<std::pair<std::size_t, std::string>>* m_longTexts;
    std::size_t m_literals = 0;
    std::size_t m_nextLong = 0;
    // The arrays and objects not yet closed, outermost first. Their elements are not touched while a
    // nested one is open, so the pointers stay good.
    std::vector<Json*> m_open;
    Json* m_member = nullptr;
    // The member whose elements go to the reader rather than into the value, and the element being read.
    const MemberElements* m_elements;
    bool m_memberTaken = false;
    Json* m_takenArray = nullptr;
    Json m_element;
};

} // namespace

std::optional<Json> parseJson(std::string_view bytes) { return parseJson(bytes, MemberElements{}); }

std::optional<Json> parseJson(std::string_view bytes, const MemberElements& elements) {
    std::optional<LongTexts> longTexts = takeOutLongTexts(bytes);
    const std::string_view read = longTexts ? std::string_view(longTexts->rest) : bytes;
    Json parsed;
    ValueBuilder builder(parsed, longTexts ? &longTexts->texts : nullptr, elements.key.empty() ? nullptr : &elements);
    try {
        if (!Json::sax_parse(read.begin(), read.end(), &builder)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!(parsed.is_object() || parsed.is_array())) return std::nullopt;
    return parsed;
}

} // namespace foundation
