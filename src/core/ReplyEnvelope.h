#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// The servers' replies are JSON objects with "status" (1 on success), "msg" (shown on failure) and "data"
// (the payload). Each screen picks the success test its server speaks; they all live here.
struct ReplyEnvelope {
    // The body as the phone's JSON reader gives it: an object or an array, else nothing. Never throws.
    static std::optional<nlohmann::json> parse(std::string_view body);
    // The body when it is a JSON object, else nothing.
    static std::optional<nlohmann::json> parseObject(std::string_view body);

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
};
