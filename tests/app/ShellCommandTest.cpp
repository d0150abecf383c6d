/*
 * Checks shell::parseLine against tables of script lines, each case labelled with its line through
 * SCOPED_TRACE. One test checks how every command word splits into verb, name, text and numbers.
 * Others check wait seconds and the network switch, blank and comment lines that give no command,
 * and malformed lines. A malformed line must give an error holding the command's usage and no
 * command.
 */
#include "shell/Command.h"

#include <gtest/gtest.h>

namespace {

using shell::Verb;

// One expected parse. Fields the verb does not use are expected as empty strings and zeros, so a
// stray value in any field fails the case.
struct GoodLine {
    const char* line;
    Verb verb;
    const char* name;
    const char* text;
    // For tap this is the match number ("tap 支付 2" gives 2). For row, tab and segment it is the
    // first number ("row 2 10" gives 2, "tab 1" gives 1).
    int first;
    int second;
};

// Each command word with its arguments taken apart; TEXT keeps inner spaces and Chinese text untouched.
TEST(ShellCommandTest, ParsesEveryCommandOfTheLanguage) {
    // A trailing number after tap counts only when it is positive and follows a name: "tap 2",
    // "tap 科目 0" and "tap 第 -1" keep it in the name. Row is RowIndex only for two numbers that are
    // not negative. Otherwise the whole rest is RowText ("row 3", "row 1 -2").
    const GoodLine cases[] = {
        {"show", Verb::Show, "", "", 0, 0},
        {"tap login:", Verb::Tap, "login:", "", 0, 0},
        {"tap #101", Verb::Tap, "#101", "", 0, 0},
        {"tap 忘记 密码", Verb::Tap, "忘记 密码", "", 0, 0},
        {"tap 支付 2", Verb::Tap, "支付", "", 2, 0},
        {"tap pay:  3 ", Verb::Tap, "pay:", "", 3, 0},
        {"tap #101 2", Verb::Tap, "#101", "", 2, 0},
        {"tap 确  定", Verb::Tap, "确  定", "", 0, 0},
        {"tap 2", Verb::Tap, "2", "", 0, 0},
        {"tap 科目 0", Verb::Tap, "科目 0", "", 0, 0},
        {"tap 第 -1", Verb::Tap, "第 -1", "", 0, 0},
        {"type email a@b.cn", Verb::Type, "email", "a@b.cn", 0, 0},
        {"type note  two  words ", Verb::Type, "note", "two  words", 0, 0},
        {"paste pwd 密码 123", Verb::Paste, "pwd", "密码 123", 0, 0},
        {"clear email", Verb::Clear, "email", "", 0, 0},
        {"return pwd", Verb::Return, "pwd", "", 0, 0},
        {"row 0 3", Verb::RowIndex, "", "", 0, 3},
        {"row 2 10", Verb::RowIndex, "", "", 2, 10},
        {"row 考场 3", Verb::RowText, "", "考场 3", 0, 0},
        {"row 3", Verb::RowText, "", "3", 0, 0},
        {"row 1 -2", Verb::RowText, "", "1 -2", 0, 0},
        {"back", Verb::Back, "", "", 0, 0},
        {"tab 1", Verb::Tab, "", "", 1, 0},
        {"drawer", Verb::Drawer, "", "", 0, 0},
        {"segment 3", Verb::Segment, "", "", 3, 0},
        {"swipe left", Verb::Swipe, "left", "", 0, 0},
        {"swipe right", Verb::Swipe, "right", "", 0, 0},
        {"swipe left abandon", Verb::Swipe, "left abandon", "", 0, 0},
        {"link 2", Verb::Link, "", "2", 0, 0},
        {"pull", Verb::Pull, "", "", 0, 0},
        {"more", Verb::More, "", "", 0, 0},
        {"alert 好的", Verb::Alert, "", "好的", 0, 0},
        {"pick done", Verb::Pick, "", "done", 0, 0},
        {"pick 南京 市", Verb::Pick, "", "南京 市", 0, 0},
        {"photo /tmp/a b.png", Verb::Photo, "", "/tmp/a b.png", 0, 0},
        {"open Korvel://safepay/?x=1", Verb::Open, "", "Korvel://safepay/?x=1", 0, 0},
        {"pay 9000", Verb::Pay, "", "9000", 0, 0},
        {"share wechat 200", Verb::Share, "wechat", "200", 0, 0},
        {"sync", Verb::Sync, "", "", 0, 0},
        {"expect 登录成功", Verb::Expect, "", "登录成功", 0, 0},
        {"expect-not [登录]", Verb::ExpectNot, "", "[登录]", 0, 0},
        {"quit", Verb::Quit, "", "", 0, 0},
        {"  \ttap   login:  \r", Verb::Tap, "login:", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto parsed = shell::parseLine(c.line);
        // ASSERT leaves the whole test at the first bad case, so the dereferences below never
        // touch an empty optional.
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        ASSERT_TRUE(parsed.command.has_value());
        EXPECT_EQ(parsed.command->verb, c.verb);
        EXPECT_EQ(parsed.command->name, c.name);
        EXPECT_EQ(parsed.command->text, c.text);
        EXPECT_EQ(parsed.command->first, c.first);
        EXPECT_EQ(parsed.command->second, c.second);
    }
}

TEST(ShellCommandTest, ReadsWaitSecondsAndNetworkSwitch) {
    // Zero, a fraction and a large value all parse. Refused forms are in
    // RefusesMalformedLinesWithTheirUsage.
    const std::pair<const char*, double> waits[] = {{"wait 0", 0}, {"wait 2", 2}, {"wait 0.15", 0.15}, {"wait 900", 900}};
    for (const auto& [line, seconds] : waits) {
        SCOPED_TRACE(line);
        auto parsed = shell::parseLine(line);
        ASSERT_TRUE(parsed.command.has_value()) << parsed.error;
        EXPECT_EQ(parsed.command->verb, Verb::Wait);
        // DOUBLE_EQ allows the rounding of 0.15 read from text.
        EXPECT_DOUBLE_EQ(parsed.command->seconds, seconds);
    }
    // The on field holds the switch; these two lines have no trace label because each is a single
    // case.
    EXPECT_TRUE(shell::parseLine("network on").command->on);
    EXPECT_FALSE(shell::parseLine("network off").command->on);
}

TEST(ShellCommandTest, BlankLinesAndCommentsCarryNoCommand) {
    // A line is a comment when its first character after leading whitespace is '#', even with no
    // space after it.
    for (const char* line : {"", "   ", "\t\r", "# a comment", "   # indented comment", "#tap login:"}) {
        SCOPED_TRACE(line);
        auto parsed = shell::parseLine(line);
        // Blank and comment lines count as successes with no command, so a caller can skip them
        // without reporting an error.
        EXPECT_TRUE(parsed.ok());
        EXPECT_FALSE(parsed.command.has_value());
    }
}

// A malformed line is refused with a message naming what is wrong and how the command is written, never
// guessed at: a script that says "wait soon" must fail, not wait zero seconds.
TEST(ShellCommandTest, RefusesMalformedLinesWithTheirUsage) {
    // Each message is only a fragment of the error. Command words are case-sensitive ("Tap").
    // Counts reject signs, fractions and values too large to hold. Wait rejects negatives, unit
    // suffixes, nan and inf. Commands with a fixed number of arguments reject extra words.
    const std::pair<const char*, const char*> cases[] = {
        {"dance", "unknown command \"dance\""},
        {"Tap login:", "unknown command \"Tap\""},
        {"tap", "tap NAME"},
        {"type email", "type NAME TEXT"},
        {"type", "type NAME TEXT"},
        {"clear", "clear NAME"},
        {"row", "row SECTION ROW"},
        {"tab", "tab N"},
        {"tab one", "tab N"},
        {"tab -1", "tab N"},
        {"tab 1.5", "tab N"},
        {"segment 99999999999999", "segment N"},
        {"swipe up", "swipe left|right"},
        {"swipe left twice", "swipe left|right"},
        {"link", "link N | link URL"},
        {"wait", "wait SECONDS"},
        {"wait soon", "wait SECONDS"},
        {"wait -1", "wait SECONDS"},
        {"wait 2s", "wait SECONDS"},
        {"wait nan", "wait SECONDS"},
        {"wait inf", "wait SECONDS"},
        {"network maybe", "network on|off"},
        {"share wechat", "share SERVICE CODE"},
        {"share wechat 200 extra", "share SERVICE CODE"},
        {"pay", "pay CODE"},
        {"pay 9000 6001", "pay CODE"},
        {"expect", "expect TEXT"},
        {"back now", "back"},
        {"quit please", "quit"},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        auto parsed = shell::parseLine(line);
        EXPECT_FALSE(parsed.ok());
        EXPECT_FALSE(parsed.command.has_value());
        // find allows the error to say more than the usage, such as what was wrong with the line.
        EXPECT_NE(parsed.error.find(message), std::string::npos) << parsed.error;
    }
}

} // namespace
