/*
 * Tests ReplyEnvelope, which reads the JSON replies the screens receive. It checks four status
 * tests that each accept different values, the msg and data accessors, body parsing that reports
 * failure instead of throwing, and parseObjectWithRows. That last one fills a screen's rows from
 * "data" through a maker function, within the record budget RecordBudget sets for one reply.
 * Failures and cuts are expected to leave rows empty or trimmed and, for a cut, to write a console
 * line.
 */
#include "core/ReplyEnvelope.h"

#include "foundation/Console.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// One row per status value, holding the expected answer of each of the four status tests.
struct StatusCase {
    const char* what;
    std::optional<json> status;  // absent: the reply has no "status"
    bool integerValueIsOne;
    bool equalsNumberOne;
    bool textZeroOrNumberOne;
    bool textOneOrNumberOne;
};

TEST(ReplyEnvelope, EachSuccessTestAcceptsWhatItIsNamedFor) {
    const StatusCase cases[] = {
        {"number 1", json(1), true, true, true, true},
        {"number 1.0", json(1.0), true, true, true, true},
        {"text 1", json("1"), true, false, false, true},
        {"text 0", json("0"), false, false, true, false},
        {"number 0", json(0), false, false, false, false},
        {"text with blanks before 1", json(" 1"), true, false, false, false},
        {"text 1 then letters", json("1abc"), true, false, false, false},
        {"number 1.5", json(1.5), true, false, false, false},
        {"number 2", json(2), false, false, false, false},
        {"empty text", json(""), false, false, false, false},
        {"null", json(nullptr), false, false, false, false},
        {"absent", std::nullopt, false, false, false, false},
        {"array holding 1", json::array({1}), false, false, false, false},
        {"object", json{{"status", 1}}, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fixed msg and data keys leave "status" as the only thing that changes between cases.
        json reply{{"msg", "m"}, {"data", json::array()}};
        if (c.status) {
            reply["status"] = *c.status;
        }
        EXPECT_EQ(ReplyEnvelope::statusIntegerValueIsOne(reply), c.integerValueIsOne);
        EXPECT_EQ(ReplyEnvelope::statusEqualsNumberOne(reply), c.equalsNumberOne);
        EXPECT_EQ(ReplyEnvelope::statusIsTextZeroOrNumberOne(reply), c.textZeroOrNumberOne);
        EXPECT_EQ(ReplyEnvelope::statusIsTextOneOrNumberOne(reply), c.textOneOrNumberOne);
    }
}

TEST(ReplyEnvelope, RepliesThatAreNotObjectsFailEveryTest) {
    // An array, a text, a number and null are not objects, so every test fails, msg is absent and
    // data is null.
    for (const json& reply : {json::array({json{{"status", 1}}}), json("status"), json(1), json(nullptr)}) {
        SCOPED_TRACE(reply.dump());
        EXPECT_FALSE(ReplyEnvelope::statusIntegerValueIsOne(reply));
        EXPECT_FALSE(ReplyEnvelope::statusEqualsNumberOne(reply));
        EXPECT_FALSE(ReplyEnvelope::statusIsTextZeroOrNumberOne(reply));
        EXPECT_FALSE(ReplyEnvelope::statusIsTextOneOrNumberOne(reply));
        EXPECT_FALSE(ReplyEnvelope::msg(reply).has_value());
        EXPECT_EQ(ReplyEnvelope::data(reply), nullptr);
    }
}

// parse accepts a top-level object or array only, and parseObject only an object. Empty, HTML,
// bare scalars, truncated JSON, trailing text, invalid UTF-8 and zero bytes all give no value; a
// throw would fail the case.
TEST(ReplyEnvelope, ParsingABodyNeverThrows) {
    const struct {
        const char* what;
        std::string body;
        bool parses;
        bool isObject;
    } cases[] = {
        {"envelope", R"({"status":1,"msg":"ok","data":[{"a":null}]})", true, true},
        {"array", "[1,2]", true, false},
        {"empty", "", false, false},
        {"html page", "<html><body>502 Bad Gateway</body></html>", false, false},
        {"bare number", "1", false, false},
        {"bare null", "null", false, false},
        {"bare text", "\"ok\"", false, false},
        {"cut short", R"({"status":1,"data":[)", false, false},
        {"trailing garbage", R"({"status":1} x)", false, false},
        {"invalid UTF-8", "{\"msg\":\"\xFF\xFE\"}", false, false},
        {"zero bytes", std::string("\0\0\0", 3), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReplyEnvelope::parse(c.body).has_value(), c.parses);
        EXPECT_EQ(ReplyEnvelope::parseObject(c.body).has_value(), c.isObject);
    }
}

TEST(ReplyEnvelope, ReadsMsgAndData) {
    const json reply = json::parse(R"({"status":0,"msg":"账号或密码错误","data":null,"bz":"x"})");
    EXPECT_EQ(ReplyEnvelope::msg(reply), "账号或密码错误");
    ASSERT_NE(ReplyEnvelope::data(reply), nullptr);
    // data() returns a pointer, so a "data" holding JSON null is told apart from a missing key.
    EXPECT_TRUE(ReplyEnvelope::data(reply)->is_null()) << "a JSON null is present, not absent";

    // A numeric msg comes back as its text, while a null msg counts as absent.
    EXPECT_EQ(ReplyEnvelope::msg(json{{"msg", 404}}), "404");
    EXPECT_FALSE(ReplyEnvelope::msg(json{{"msg", nullptr}}).has_value());
    EXPECT_FALSE(ReplyEnvelope::msg(json{{"status", 0}}).has_value());
    EXPECT_EQ(ReplyEnvelope::data(json{{"status", 1}}), nullptr);
}

} // namespace

namespace {

// The rows a screen builds from "data": every element its maker accepts, in order, up to the records a reply
// may give; nothing of a body that is not an object, even when rows were taken before the fault.
TEST(ReplyEnvelope, RowsAreBuiltFromEveryElementOfData) {
    struct Case {
        const char* what;
        std::string body;
        bool parsed;
        std::vector<long long> rows;
    };
    std::string manyBody = R"({"status":1,"data":[)";
    std::vector<long long> manyRows;
    // 100,000 rows of {"n":k}; only the first kMostRecords are expected to be kept.
    for (long long n = 0; n < 100000; ++n) {
        manyBody += (n ? ",{\"n\":" : "{\"n\":") + std::to_string(n) + "}";
        if (n < static_cast<long long>(RecordBudget::kMostRecords)) manyRows.push_back(n);
    }
    manyBody += "]}";
    // Elements that make no record take nothing of the budget.
    std::string unaccepted = R"({"status":1,"data":[)";
    // 20,000 empty objects that the maker refuses, then one it takes; refused rows use none of the
    // budget.
    for (int n = 0; n < 20000; ++n)
        unaccepted += "{},";
    unaccepted += R"({"n":7}]})";
    const Case cases[] = {
        {"rows in order, others left out", R"({"data":[{"n":1},"x",{"n":2},{"m":3}],"status":1})", true, {1, 2}},
        {"10^5 rows: the first ones kept", manyBody, true, manyRows},
        {"20,000 rows that make no record, then one that does", unaccepted, true, {7}},
        {"no data", R"({"status":0,"msg":"失败"})", true, {}},
        {"data not a list", R"({"status":1,"data":{"n":1}})", true, {}},
        {"a later data replaces the rows", R"({"data":[{"n":1}],"data":[{"n":2}]})", true, {2}},
        {"a broken body after rows", R"({"status":1,"data":[{"n":1},{"n":2},)", false, {}},
        {"a list at the top", R"([{"n":1}])", false, {}},
    };
    foundation::ConsoleCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The seed 42 must disappear in every case, showing that parseObjectWithRows replaces the
        // rows instead of appending to them, and empties them on failure.
        std::vector<long long> rows{42};
        const auto reply = ReplyEnvelope::parseObjectWithRows(c.body, rows, [](json&& row) -> std::optional<long long> {
            // Non-objects and objects without "n" make no row.
            if (!row.is_object() || !row.contains("n")) return std::nullopt;
            return row["n"].get<long long>();
        });
        EXPECT_EQ(reply.has_value(), c.parsed);
        EXPECT_EQ(rows, c.rows);
        if (reply) {
            // data() is non-null exactly when the body has a "data" key, whatever its type.
            EXPECT_EQ(ReplyEnvelope::data(*reply) != nullptr, c.body.find("\"data\"") != std::string::npos);
        }
    }
}

// One reply gives a screen at most kMostRecords records, its rows and the lists inside them together, whatever
// the shape: rows of nothing ("{}") stop there, a row's own list stops there, and a console line tells how
// many more were left out.
TEST(ReplyEnvelope, AReplyGivesAtMostItsBudgetOfRecords) {
    constexpr std::size_t most = RecordBudget::kMostRecords;
    // Builds a body of count empty rows, each of which the maker turns into a row.
    auto emptyRows = [](std::size_t count) {
        std::string body = R"({"status":1,"data":[)";
        for (std::size_t n = 0; n < count; ++n)
            body += n ? ",{}" : "{}";
        return body + "]}";
    };
    auto rowWithChildren = [](std::size_t children) {
        json row = {{"c", json::array()}};
        for (std::size_t n = 0; n < children; ++n)
            row["c"].push_back(json::object());
        return row;
    };
    // Each row takes one record and each kept child one more, all from the same budget. So a
    // single row of 20,000 children keeps most-1 of them and leaves out 20000-(most-1); three rows
    // of 4,000 keep most-3 children in all.
    struct Case {
        const char* what;
        std::string body;
        std::size_t rows;     // rows kept
        std::size_t children; // records of the rows' own lists kept, all rows together
        std::size_t leftOut;  // what the console line counts
    };
    const Case cases[] = {
        {"333,000 empty rows", emptyRows(333000), most, 0, 333000 - most},
        {"as many empty rows as the budget", emptyRows(most), most, 0, 0},
        {"one row of 20,000 children", json{{"data", {rowWithChildren(20000)}}}.dump(), 1, most - 1, 20000 - most + 1},
        {"three rows of 4,000 children",
         json{{"data", {rowWithChildren(4000), rowWithChildren(4000), rowWithChildren(4000)}}}.dump(), 3, most - 3,
         3 * 4000 - (most - 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        foundation::ConsoleCapture console;
        std::vector<std::size_t> rows;
        const auto reply = ReplyEnvelope::parseObjectWithRows(
            c.body, rows, [](json&& row, RecordBudget& budget) -> std::optional<std::size_t> {
                std::size_t kept = 0;
                if (const auto it = row.find("c"); it != row.end())
                    for (std::size_t n = 0; n < it->size(); ++n)
                        if (budget.take()) ++kept;
                return kept;
            });
        ASSERT_TRUE(reply);
        EXPECT_EQ(rows.size(), c.rows);
        std::size_t children = 0;
        for (std::size_t kept : rows)
            children += kept;
        EXPECT_EQ(children, c.children);
        const std::string line = "a reply's list was cut at its first " + std::to_string(most) +
                                 " records: " + std::to_string(c.leftOut) + " more left out";
        // The cut line appears only when something was left out; a body that exactly fills the
        // budget leaves the console empty.
        if (c.leftOut)
            EXPECT_TRUE(console.contains(line)) << line;
        else
            EXPECT_TRUE(console.lines().empty());
    }
}

} // namespace
