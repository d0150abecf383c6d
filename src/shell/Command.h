#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One line of the shell's command language, taken apart but not yet carried out.
enum class Verb {
    Show,
    Tap,
    Type,
    Paste,
    Clear,
    Return,
    RowIndex, // row S R
    RowText,  // row TEXT
    Back,
    Tab,
    Drawer,
    Segment,
    Swipe,
    Pull,
    More,
    Alert,
    Pick,
    Photo,
    Link,
    Open,
    Pay,
    Share,
    Wait,
    Sync,
    Network,
    Expect,
    ExpectNot,
    Quit,
    Help,
};

struct Command {
    Verb verb = Verb::Show;
    // The word that named the command, as typed (for messages).
    std::string word;
    // The target of tap/type/paste/clear/return, the service of share, "left"/"right" (and " abandon") of swipe.
    std::string name;
    // The free text: what to type or expect, a title, a URL, a file, a code.
    std::string text;
    // Numbers: tab and segment index, row section and row, seconds to wait; for tap, the Nth match
    // (0 when not given).
    int first = 0;
    int second = 0;
    double seconds = 0;
    // network on/off
    bool on = false;
};

struct ParsedLine {
    // Blank lines and comments carry no command.
    std::optional<Command> command;
    // Set when the line could not be understood; says what is wrong and how the command is written.
    std::string error;

    bool ok() const { return error.empty(); }
};

// Takes one line apart. A line whose first visible character is '#' is a comment ("tap #101" is not: the
// tag form only follows a command word). TEXT arguments run to the end of the line and keep their inner spaces.
ParsedLine parseLine(std::string_view line);

// The command summary shown by "help" and in errors about unknown commands.
const std::string& commandSummary();

} // namespace shell
