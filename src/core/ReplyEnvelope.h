#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The records a list screen keeps of one reply: its rows and the lists inside them (a plan's day entries, an
// order's cities) together. No real list comes near kMostRecords; a reply of tiny rows (`{}`, three bytes
// each, where each record takes some hundred bytes) stops there, so what a reply keeps follows its size
// whatever its shape. What comes past it is left out and counted.
class RecordBudget {
public:
    static constexpr std::size_t kMostRecords = 10000;
    // Takes one record while any is left; once none is, counts one more left out and gives false.
    bool take();
    // Gives back one taken for an element that made no record after all.
    void giveBack();
    bool spent() const { return m_taken >= kMostRecords; }
    std::size_t leftOut() const { return m_leftOut; }

private:
    std::size_t m_taken = 0;
    std::size_t m_leftOut = 0;
};

// The servers' replies are JSON objects with "status" (1 on success), "msg" (shown on failure) and "data"
// (the payload). Each screen picks the success test its server speaks; they all live here.
struct ReplyEnvelope {
    // The body as the phone's JSON reader gives it: an object or an array, else nothing. Never throws.
    static std::optional<nlohmann::json> parse(std::string_view body);
    // The body when it is a JSON object, else nothing.
    static std::optional<nlohmann::json> parseObject(std::string_view body);
    // parseObject for a reply whose "data" is a list of rows: each element of "data" goes through row as it
    // is read, and what row gives is appended to rows (nothing given: the element is left out); "data"
    // then reads as an empty list. The rows of a long reply never exist as one JSON value beside the
    // records built from them. rows is emptied first, and again when the body gives no value. At most
    // RecordBudget::kMostRecords rows are kept (a console line tells how many more were left out); a row
    // that also takes the budget, row(element, budget), counts the records of its own lists against it.
    template <class Record, class Row>
    static std::optional<nlohmann::json> parseObjectWithRows(std::string_view body, std::vector<Record>& rows,
                                                             Row row);
    // The same for a screen that reads its reply as parse does: a JSON array at the top is a value too
    // (it has no "data" to take rows from).
    template <class Record, class Row>
    static std::optional<nlohmann::json> parseWithRows(std::string_view body, std::vector<Record>& rows, Row row);

    // The success tests on "status". An absent "status", or a reply that is not an object, fails them all.
    // The number 1 or a text whose integer value is 1 ("1", " 1").
    static bool statusIntegerValueIsOne(const nlohmann::json& reply);
    // Only a number equal to 1 (1, 1.0); the text "1" fails.
    static bool statusEqualsNumberOne(const nlohmann::json& reply);
    // The text "0" or the number 1 (registration).
    static bool statusIsTextZeroOrNumberOne(const nlohmann::json& reply);
    // The text "1" or the number 1 (feedback).
    static bool statusIsTextOneOrNumberOne(const nlohmann::json& reply);

    // "msg" as text to show (a number as its digits); nothing when absent or null.
    static std::optional<std::string> msg(const nlohmann::json& reply);
    // "data" when present (a JSON null included); nullptr otherwise.
    static const nlohmann::json* data(const nlohmann::json& reply);

private:
    static std::optional<nlohmann::json> parseTakingData(std::string_view body, bool objectOnly,
                                                         const std::function<void()>& begin,
                                                         const std::function<void(nlohmann::json&&)>& element);
    template <class Record, class Row>
    static std::optional<nlohmann::json> parseRows(std::string_view body, bool objectOnly, std::vector<Record>& rows,
                                                   Row& row);
    static void tellLeftOut(std::size_t leftOut);
};

template <class Record, class Row>
std::optional<nlohmann::json> ReplyEnvelope::parseObjectWithRows(std::string_view body, std::vector<Record>& rows,
                                                                 Row row) {
    return parseRows(body, true, rows, row);
}

template <class Record, class Row>
std::optional<nlohmann::json> ReplyEnvelope::parseWithRows(std::string_view body, std::vector<Record>& rows, Row row) {
    return parseRows(body, false, rows, row);
}

template <class Record, class Row>
std::optional<nlohmann::json> ReplyEnvelope::parseRows(std::string_view body, bool objectOnly,
                                                       std::vector<Record>& rows, Row& row) {
    rows.clear();
    RecordBudget budget;
    auto reply = parseTakingData(
        body, objectOnly,
        [&rows, &budget] {
            rows.clear();
            budget = RecordBudget{};
        },
        [&rows, &row, &budget](nlohmann::json&& element) {
            // A row past the budget is not built at all.
            if (!budget.take()) return;
            std::optional<Record> record;
            if constexpr (std::is_invocable_v<Row&, nlohmann::json&&, RecordBudget&>)
                record = row(std::move(element), budget);
            else
                record = row(std::move(element));
            if (record)
                rows.push_back(std::move(*record));
            else
                budget.giveBack();
        });
    if (budget.leftOut() > 0) tellLeftOut(budget.leftOut());
    if (!reply) {
        rows.clear();
        rows.shrink_to_fit();
    }
    return reply;
}
