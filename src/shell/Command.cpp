/*
 * Turns one typed or scripted line into a Command. It trims the line, looks up the first word in a
 * fixed verb table, and reads the rest according to that verb's shape into the name, text, index
 * or seconds fields. A blank line or a "#" line gives a ParsedLine with neither command nor error;
 * a malformed line gives only an error that ends with the verb's usage. commandSummary builds the
 * help text once.
 */
#include "shell/Command.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

namespace shell {
namespace {

// Tests only ASCII whitespace, byte by byte. Bytes of multibyte UTF-8 characters such as 支付 are
// never taken for spaces, and no negative char reaches std::isspace.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the first word; the remainder starts at the next visible character.
std::pair<std::string_view, std::string_view> firstWord(std::string_view s) {
    // Spaces inside the remainder are kept: "  type user  bob smith " gives "type" and "user  bob
    // smith".
    s = trim(s);
    std::size_t end = 0;
    while (end < s.size() && !isSpace(s[end])) ++end;
    return {s.substr(0, end), trim(s.substr(end))};
}

std::optional<int> index(std::string_view word) {
    int value = 0;
    // from_chars accepts a leading '-', hence the negative check; it rejects '+', spaces and
    // overflow. So "3" gives 3, while "3x", "-1", "" and "3 4" give nothing.
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || ptr != word.data() + word.size() || value < 0) return std::nullopt;
    return value;
}

std::optional<double> seconds(std::string_view word) {
    if (word.empty()) return std::nullopt;
    // strtod needs a null-terminated copy. errno is cleared first so that an out-of-range value
    // can be told apart; trailing text, infinity, NaN and negatives are rejected, while "1.5" and
    // "1e-3" pass.
    std::string text(word);
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

// Decides how parseLine reads what follows the verb.
enum class Shape {
    None,       // show, back, ...
    Rest,       // verb TEXT
    NameRest,   // verb NAME TEXT
    Index,      // verb N
    Row,        // row S R | row TEXT
    Swipe,      // swipe left|right
    Seconds,    // wait SECONDS
    OnOff,      // network on|off
    TwoWords,   // share SERVICE CODE
    Word,       // pay CODE
};

struct Grammar {
    Verb verb;
    Shape shape;
    // The usage is appended to every error for this verb.
    const char* usage;
};

// std::less<> lets find take the string_view word without building a std::string; the table is
// built on first use.
const std::map<std::string, Grammar, std::less<>>& grammar() {
    static const std::map<std::string, Grammar, std::less<>> table = {
        {"show", {Verb::Show, Shape::None, "show"}},
        {"tap", {Verb::Tap, Shape::Rest, "tap NAME [N]"}},
        {"type", {Verb::Type, Shape::NameRest, "type NAME TEXT"}},
        {"paste", {Verb::Paste, Shape::NameRest, "paste NAME TEXT"}},
        {"clear", {Verb::Clear, Shape::Rest, "clear NAME"}},
        {"return", {Verb::Return, Shape::Rest, "return NAME"}},
        {"row", {Verb::RowText, Shape::Row, "row SECTION ROW | row TEXT"}},
        {"back", {Verb::Back, Shape::None, "back"}},
        {"tab", {Verb::Tab, Shape::Index, "tab N"}},
        {"drawer", {Verb::Drawer, Shape::None, "drawer"}},
        {"segment", {Verb::Segment, Shape::Index, "segment N"}},
        {"swipe", {Verb::Swipe, Shape::Swipe, "swipe left|right [abandon]"}},
        {"pull", {Verb::Pull, Shape::None, "pull"}},
        {"more", {Verb::More, Shape::None, "more"}},
        {"alert", {Verb::Alert, Shape::Rest, "alert TITLE | alert N"}},
        {"pick", {Verb::Pick, Shape::Rest, "pick VALUE | pick done | pick cancel"}},
        {"photo", {Verb::Photo, Shape::Rest, "photo FILE | photo cancel"}},
        {"link", {Verb::Link, Shape::Rest, "link N | link URL"}},
        {"open", {Verb::Open, Shape::Rest, "open URL"}},
        {"pay", {Verb::Pay, Shape::Word, "pay CODE | pay none"}},
        {"share", {Verb::Share, Shape::TwoWords, "share SERVICE CODE"}},
        {"wait", {Verb::Wait, Shape::Seconds, "wait SECONDS"}},
        {"sync", {Verb::Sync, Shape::None, "sync"}},
        {"network", {Verb::Network, Shape::OnOff, "network on|off"}},
        {"expect", {Verb::Expect, Shape::Rest, "expect TEXT"}},
        {"expect-not", {Verb::ExpectNot, Shape::Rest, "expect-not TEXT"}},
        {"quit", {Verb::Quit, Shape::None, "quit"}},
        {"help", {Verb::Help, Shape::None, "help"}},
    };
    return table;
}

} // namespace

const std::string& commandSummary() {
    static const std::string summary = [] {
        std::string s = "commands:";
        for (const char* usage :
             {"show",
              "tap NAME [N]   (outlet name, action name like login:, title, or #tag; N picks the Nth match on\n"
              "               screen, counting from 1: the screen shows the second [支付] as [支付](2), tapped\n"
              "               with tap 支付 2; a text inside a table row selects that row)",
              "type NAME TEXT", "paste NAME TEXT", "clear NAME", "return NAME",
              "row SECTION ROW   (both count from 0; selects the row; the taps after it look inside that row",
              "                  first, e.g. row 1 0 then tap 支付 pays the second order)",
              "row TEXT   (the row showing TEXT, the same way)", "back", "tab N   (from 0: tab 0 is the first)",
              "drawer", "segment N   (from 0: segment 0 is the first)", "swipe left|right [abandon]", "pull", "more",
              "alert TITLE   (answers the alert or sheet on screen with the button showing TITLE)",
              "alert N   (the button numbered N on screen: [0 取消] [1 确定] is answered by alert 1 with 确定; a\n"
              "          number is always that button number, also where a button's own title is a number)",
              "pick VALUE|done|cancel   (a date outside the picker's range is held to its nearer end)",
              "photo FILE|cancel   (a PNG, JPEG, GIF or BMP file of at most 64 MB and 8192 pixels a side)",
              "link N|URL   (N from 1: link 1 is the page's first link)", "open URL",
              "pay CODE   (the payment service answers: 9000 paid, 6001 cancelled, ...)",
              "pay none   (come back from the payment service without an answer)", "share SERVICE CODE",
              "wait SECONDS", "sync   (waits until every reply is in)", "network on|off",
              "expect TEXT   (syncs first)", "expect-not TEXT   (syncs first)", "quit", "# comment"}) {
            s += "\n  ";
            s += usage;
        }
        s += "\nTyped commands show the screen once the replies are in (at most about 2 s, then again when they"
             "\nland; pictures are not waited for and show the screen again when they land); a script waits only"
             "\nwhere it says sync, expect, expect-not or wait.";
        return s;
    }();
    return summary;
}

ParsedLine parseLine(std::string_view line) {
    ParsedLine parsed;
    line = trim(line);
    // Blank lines and "#" comments give an empty result: neither a command nor an error.
    if (line.empty() || line.front() == '#') return parsed;

    auto [word, rest] = firstWord(line);
    // The match is exact and case-sensitive, so "Show" is an unknown command.
    auto found = grammar().find(word);
    if (found == grammar().end()) {
        parsed.error = "unknown command \"" + std::string(word) + "\" (type help for the list)";
        return parsed;
    }
    const Grammar& g = found->second;
    Command command;
    command.verb = g.verb;
    command.word = std::string(word);
    // Records the error and returns the result with no command set.
    auto usage = [&](const std::string& why) {
        parsed.error = why + "; write: " + g.usage;
        return parsed;
    };

    switch (g.shape) {
    case Shape::None:
        if (!rest.empty()) return usage("\"" + command.word + "\" takes nothing after it");
        break;
    case Shape::Rest:
        // tap, clear and return put the argument in name; alert, pick, photo, link, open, expect
        // and expect-not put it in text.
        if (rest.empty()) return usage("missing argument");
        (command.verb == Verb::Tap || command.verb == Verb::Clear || command.verb == Verb::Return ? command.name
                                                                                                 : command.text) =
            std::string(rest);
        if (command.verb == Verb::Tap) {
            // "tap 支付 2": a last word that is a count from 1 picks the second 支付 on screen.
            auto lastSpace = rest.find_last_of(" \t");
            if (lastSpace != std::string_view::npos) {
                // "tap 支付 2" becomes name 支付 with first 2. "tap OK 0" keeps "OK 0" as the whole
                // name, since the count starts from 1. A single word such as "tap 2" has no space
                // and stays the name.
                if (auto n = index(rest.substr(lastSpace + 1)); n && *n >= 1) {
                    command.name = std::string(trim(rest.substr(0, lastSpace)));
                    command.first = *n;
                }
            }
        }
        break;
    case Shape::NameRest: {
        auto [name, text] = firstWord(rest);
        // An empty rest gives an empty name, so a missing name is caught before a missing text.
        if (name.empty()) return usage("missing field name");
        if (text.empty()) return usage("missing text");
        command.name = std::string(name);
        command.text = std::string(text);
        break;
    }
    case Shape::Index: {
        // The whole rest has to be one number, so "tab 1 2" is rejected.
        auto n = index(rest);
        if (!n) return usage("expected a number from 0");
        command.first = *n;
        break;
    }
    case Shape::Row: {
        if (rest.empty()) return usage("missing row");
        auto [s, r] = firstWord(rest);
        auto section = index(s);
        auto row = index(r);
        // "row 1 0" becomes RowIndex with section 1 and row 0. "row 1" (whose second word is
        // empty) and "row 1 0 x" (whose second part is "0 x") fall through to a text search.
        if (section && row) {
            command.verb = Verb::RowIndex;
            command.first = *section;
            command.second = *row;
        } else {
            command.text = std::string(rest);
        }
        break;
    }
    case Shape::Swipe:
        // "abandon" lets go half way, so that the page falls back.
        if (rest != "left" && rest != "right" && rest != "left abandon" && rest != "right abandon")
            return usage("expected left or right");
        command.name = std::string(rest);
        break;
    case Shape::Seconds: {
        auto s = seconds(rest);
        if (!s) return usage("expected seconds (a number from 0)");
        command.seconds = *s;
        break;
    }
    case Shape::OnOff:
        if (rest != "on" && rest != "off") return usage("expected on or off");
        command.on = rest == "on";
        break;
    case Shape::TwoWords: {
        auto [service, code] = firstWord(rest);
        // Exactly two words are required: "share qq 200" passes, while "share qq" and "share qq
        // 200 x" fail.
        if (service.empty() || code.empty() || firstWord(code).second.size() > 0)
            return usage("expected a service and a code");
        command.name = std::string(service);
        command.text = std::string(code);
        break;
    }
    case Shape::Word:
        // Exactly one word is required, e.g. "pay 9000" or "pay none".
        if (rest.empty() || !firstWord(rest).second.empty()) return usage("expected one code");
        command.text = std::string(rest);
        break;
    }
    // The command is set only here, so an error result never carries a command.
    parsed.command = std::move(command);
    return parsed;
}

} // namespace shell
