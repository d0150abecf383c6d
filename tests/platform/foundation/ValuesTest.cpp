/*
 * Tests the Values.h accessors that read loosely typed Json fields. Each accessor takes a pointer,
 * where nullptr stands for an absent key, and must give a defined result for absent, null,
 * numbers, booleans, texts, arrays and objects. A coercion table fixes what integerValue,
 * doubleValue, the two "is one" tests and textForm make of each kind. Further tests cover clamping
 * of huge values, single-precision floatValue, the round trip of textForm for doubles, find on
 * non-objects, kind tests, numeric equality across int, unsigned and double, and parseJson
 * accepting only whole objects and arrays.
 */
#include "foundation/Values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using foundation::Json;
namespace fd = foundation;

namespace {

// One row: a value (nullopt: absent) and what each coercion makes of it.
struct Row {
    const char* name;
    std::optional<Json> value;
    // integerValue reads texts as optional blanks, one sign, then digits up to the first other
    // character, truncates doubles toward zero, treats true as 1, and gives 0 for the rest.
    long long integer;
    // doubleValue reads a leading decimal number, including a fraction and an exponent, so "
    // 2.5e2x" gives 250.
    double number;
    // True only for a number or boolean equal to 1, never for the text "1" and never for 1.9.
    bool equalsNumberOne;
    // True when integerValue is 1, so the text "1abc" and the double 1.9 both count.
    bool integerIsOne;
    // nullopt for absent, null, arrays and objects. A text comes back exactly, blanks included.
    // Booleans give "1" or "0", and numbers their shortest form.
    std::optional<std::string> text;
};

// Gives nullptr for an absent row, otherwise the address of the value held in the row, which lives
// as long as rows does.
const Json* ptr(const std::optional<Json>& value) { return value ? &*value : nullptr; }

} // namespace

// Traced rows: " 2.5e2x" gives integer 2 because the integer read stops at '.', while the double
// read takes the exponent. "+-3" gives 0 because only one sign is allowed. "13.5" gives 13 and
// 13.5.
TEST(ValuesTest, CoercionsTable) {
    const std::vector<Row> rows = {
        {"absent", std::nullopt, 0, 0, false, false, std::nullopt},
        {"null", Json(nullptr), 0, 0, false, false, std::nullopt},
        {"int 1", Json(1), 1, 1, true, true, "1"},
        {"double 1.0", Json(1.0), 1, 1, true, true, "1"},
        {"text 1", Json("1"), 1, 1, false, true, "1"},
        {"text 0", Json("0"), 0, 0, false, false, "0"},
        {"int 0", Json(0), 0, 0, false, false, "0"},
        {"true", Json(true), 1, 1, true, true, "1"},
        {"false", Json(false), 0, 0, false, false, "0"},
        {"text with blanks and sign", Json("  -42abc"), -42, -42, false, false, "  -42abc"},
        {"text plus sign", Json("+7"), 7, 7, false, false, "+7"},
        {"text 1abc", Json("1abc"), 1, 1, false, true, "1abc"},
        {"name", Json("张三"), 0, 0, false, false, "张三"},
        {"text fraction", Json("13.5"), 13, 13.5, false, false, "13.5"},
        {"text exponent", Json(" 2.5e2x"), 2, 250, false, false, " 2.5e2x"},
        {"text double sign", Json("+-3"), 0, 0, false, false, "+-3"},
        {"negative double truncates toward zero", Json(-2.9), -2, -2.9, false, false, "-2.9"},
        {"double 0.01", Json(0.01), 0, 0.01, false, false, "0.01"},
        {"double 1.9", Json(1.9), 1, 1.9, false, true, "1.9"},
        {"big int", Json(12345678901LL), 12345678901LL, 12345678901.0, false, false, "12345678901"},
        {"unsigned", Json(std::uint64_t{85}), 85, 85, false, false, "85"},
        {"array", Json::array({1}), 0, 0, false, false, std::nullopt},
        {"array of a text", Json::array({"x"}), 0, 0, false, false, std::nullopt},
        {"object", Json::object(), 0, 0, false, false, std::nullopt},
        {"object with a value", Json::object({{"uk", "K"}}), 0, 0, false, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Json* v = ptr(row.value);
        EXPECT_EQ(fd::integerValue(v), row.integer);
        EXPECT_DOUBLE_EQ(fd::doubleValue(v), row.number);
        EXPECT_EQ(fd::isEqualToNumberOne(v), row.equalsNumberOne);
        EXPECT_EQ(fd::integerValueIsOne(v), row.integerIsOne);
        EXPECT_EQ(fd::textForm(v), row.text);
    }
}

// A text beyond the long long range saturates at its limit instead of overflowing, and
// "-9223372036854775808" is exactly the minimum. A double of 1e300 and the largest uint64 also
// clamp to the maximum. A double text that overflows gives infinity, and one that underflows gives
// 0.
TEST(ValuesTest, IntegerValueOfHugeTextClampsInsteadOfOverflowing) {
    EXPECT_EQ(fd::integerValueOfText("99999999999999999999"), std::numeric_limits<long long>::max());
    EXPECT_EQ(fd::integerValueOfText("-99999999999999999999"), std::numeric_limits<long long>::min());
    EXPECT_EQ(fd::integerValueOfText("-9223372036854775808"), std::numeric_limits<long long>::min());
    EXPECT_EQ(fd::integerValue(Json(1e300)), std::numeric_limits<long long>::max());
    EXPECT_EQ(fd::integerValue(Json(std::numeric_limits<std::uint64_t>::max())),
              std::numeric_limits<long long>::max());
    EXPECT_EQ(fd::doubleValueOfText("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(fd::doubleValueOfText("1e-999"), 0.0);
}

TEST(ValuesTest, FloatValueIsSinglePrecision) {
    // A version 13.0 is not newer than 13.0; 13.5 is, whether it came as a number or a text.
    EXPECT_FALSE(fd::floatValue(Json(13.0)) > 13.0f);
    EXPECT_FALSE(fd::floatValue(Json("13.0")) > 13.0f);
    EXPECT_TRUE(fd::floatValue(Json(13.5)) > 13.0f);
    EXPECT_TRUE(fd::floatValue(Json("13.5")) > 13.0f);
    // Widening the result back to double does not give the double 0.1, which shows the value was
    // rounded to float.
    EXPECT_EQ(fd::floatValue(Json(0.1)), 0.1f);
    EXPECT_NE(static_cast<double>(fd::floatValue(Json(0.1))), 0.1);
    EXPECT_EQ(fd::floatValue(Json("not a number")), 0.0f);
    EXPECT_EQ(fd::floatValue(nullptr), 0.0f);
}

// Each double must read back through strtod to the same value, from 5e-324 up to 1e21. A whole
// double prints with no fraction, so 2.0 gives "2".
TEST(ValuesTest, TextFormOfDoublesIsTheShortestRoundTrip) {
    for (double d : {0.01, 0.1, 1.0 / 3.0, 123456.789, -0.5, 1e21, 5e-324}) {
        SCOPED_TRACE(d);
        std::optional<std::string> text = fd::textForm(Json(d));
        ASSERT_TRUE(text);
        EXPECT_EQ(std::strtod(text->c_str(), nullptr), d);
        EXPECT_EQ(text->find("(null)"), std::string::npos);
    }
    EXPECT_EQ(fd::textForm(Json(2.0)), "2");
    EXPECT_EQ(fd::textForm(Json(85)), "85");
}

TEST(ValuesTest, FindTellsAbsentFromNull) {
    Json reply = Json::parse(R"({"desc": null, "n": 0, "list": []})");
    // find returns a non-null pointer for a key whose value is null but nullptr for a missing key,
    // so isNull tells the two apart.
    ASSERT_NE(fd::find(reply, "desc"), nullptr);
    EXPECT_TRUE(fd::isNull(fd::find(reply, "desc")));
    EXPECT_EQ(fd::find(reply, "missing"), nullptr);
    EXPECT_FALSE(fd::isNull(fd::find(reply, "missing")));
    // Looking a key up in something that is not an object is safe and finds nothing.
    EXPECT_EQ(fd::find(Json::array({1, 2}), "desc"), nullptr);
    EXPECT_EQ(fd::find(Json("text"), "desc"), nullptr);
    EXPECT_EQ(fd::find(nullptr, "desc"), nullptr);
    // The chain works because find accepts a pointer: the null found for "desc" is not an object,
    // so the inner lookup gives nullptr.
    EXPECT_EQ(fd::find(fd::find(reply, "desc"), "inner"), nullptr);
}

TEST(ValuesTest, KindTests) {
    const Json text = "x", number = 1.5, boolean = true, array = Json::array(), object = Json::object(), null = nullptr;
    EXPECT_TRUE(fd::isText(&text));
    EXPECT_FALSE(fd::isText(&number));
    EXPECT_TRUE(fd::isNumber(&number));
    // Booleans count as numbers here, which matches the coercions treating true as 1.
    EXPECT_TRUE(fd::isNumber(&boolean));
    EXPECT_FALSE(fd::isNumber(&text));
    EXPECT_TRUE(fd::isArray(&array));
    EXPECT_FALSE(fd::isArray(&object));
    EXPECT_TRUE(fd::isObject(&object));
    // Both a missing value and a JSON null fail every kind test.
    for (const Json* v : {static_cast<const Json*>(nullptr), &null}) {
        EXPECT_FALSE(fd::isText(v));
        EXPECT_FALSE(fd::isNumber(v));
        EXPECT_FALSE(fd::isArray(v));
        EXPECT_FALSE(fd::isObject(v));
    }
}

TEST(ValuesTest, NumericEqualityAndTextEquality) {
    EXPECT_TRUE(fd::numbersEqual(Json(1), Json(1.0)));
    EXPECT_TRUE(fd::numbersEqual(Json(std::uint64_t{3}), Json(3)));
    // -1 and the largest uint64 compare unequal, so the comparison is by value, with no
    // wrap-around conversion between signed and unsigned.
    EXPECT_FALSE(fd::numbersEqual(Json(-1), Json(std::numeric_limits<std::uint64_t>::max())));
    EXPECT_FALSE(fd::numbersEqual(Json(1), Json(1.5)));
    // Texts never compare as numbers, not even equal texts, and two absent values are not equal
    // either. isEqualToText needs a text, so the number 0 does not equal "0".
    EXPECT_FALSE(fd::numbersEqual(Json("1"), Json(1)));
    EXPECT_FALSE(fd::numbersEqual(Json("1"), Json("1")));
    EXPECT_FALSE(fd::numbersEqual(nullptr, nullptr));
    EXPECT_TRUE(fd::isEqualToText(Json("0"), "0"));
    EXPECT_FALSE(fd::isEqualToText(Json(0), "0"));
    EXPECT_FALSE(fd::isEqualToText(nullptr, "0"));
}

TEST(ValuesTest, ParseJsonAcceptsOnlyObjectsAndArrays) {
    EXPECT_TRUE(fd::parseJson(R"({"status": 1})"));
    EXPECT_TRUE(fd::parseJson("[1, 2]"));
    // Empty bodies, bare scalars, an HTML error page, truncated JSON and trailing text after a
    // complete object are all refused.
    for (const char* body : {"", "1", "\"text\"", "null", "<html>502</html>", "{\"a\":", "{} trailing"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(fd::parseJson(body));
    }
    auto parsed = fd::parseJson(R"({"i": 1, "d": 1.0, "t": "1"})");
    ASSERT_TRUE(parsed);
    // The parsed value keeps 1 as an integer and 1.0 as a float, even though numbersEqual treats
    // them as the same number.
    EXPECT_TRUE((*parsed)["i"].is_number_integer());
    EXPECT_TRUE((*parsed)["d"].is_number_float());
    EXPECT_TRUE((*parsed)["t"].is_string());
}
