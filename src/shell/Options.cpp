/*
 * Turns the command line into Options and derives from them the script clock's start and where the
 * log goes, then opens that log. parseOptions accepts "--name value" and "--name=value" and stops
 * at the first error. After the loop it checks the options that depend on each other.
 * parseClockStart validates --now strictly. logFile picks the log's destination and startLog opens
 * it.
 */
#include "shell/Options.h"

#include "foundation/Console.h"
#include "foundation/DateFormat.h"
#include "foundation/TerminalText.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iostream>
#include <map>

namespace shell {
namespace {

// Splits on commas, trims spaces and tabs from each item and drops blank items: " a, ,b ," gives
// {"a", "b"}, and an empty text gives an empty list.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    auto flush = [&] {
        auto first = item.find_first_not_of(" \t");
        auto last = item.find_last_not_of(" \t");
        // last is npos only when first is, so the substring is taken only for an item with
        // something in it.
        if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
        item.clear();
    };
    for (char c : text) {
        if (c == ',') flush();
        else item += c;
    }
    flush();
    return items;
}

} // namespace

const std::string& usageText() {
    static const std::string text =
        "usage: qirv [--home DIR] [--exam-server URL] [--app-server URL] [--settings FILE] [--script FILE]\n"
        "            [--storyboard FILE [--scene ID]] [--installed-apps SCHEME,SCHEME,...] [--merchant-key PEM]\n"
        "            [--payment-service URL] [--now YYYY-MM-DD[THH:MM:SS]] [--log FILE|-]\n"
        "Without server addresses the demo servers run inside the shell on 127.0.0.1. Against the standalone demo\n"
        "servers (qirv-demo-servers) give the addresses, the payment service and the merchant key they print.\n"
        "With --script the commands come from FILE and time moves only with \"wait\": the clock starts at the\n"
        "real current time, or at --now (local time) for a repeatable run, and the demo servers' dates follow it;\n"
        "otherwise they are read from standard input on the real clock.\n"
        "The application's log goes to FILE with --log FILE, to standard error with --log -; without --log to\n"
        "qirv.log in the home folder when commands are read from standard input, to standard error with --script.";
    return text;
}

OptionsResult parseOptions(const std::vector<std::string>& arguments) {
    OptionsResult result;
    Options& o = result.options;
    std::string installed;
    bool sawInstalled = false;
    // Each option that takes one value is stored into its optional field through this table; a
    // repeated option keeps its last value. --installed-apps stays out of it because its value may
    // be empty and is split.
    const std::map<std::string, std::optional<std::string>*> valued = {
        {"--home", &o.home},         {"--exam-server", &o.examServer}, {"--app-server", &o.appServer},
        {"--settings", &o.settings}, {"--script", &o.script},          {"--storyboard", &o.storyboard},
        {"--scene", &o.scene},       {"--merchant-key", &o.merchantKey}, {"--now", &o.now},
        {"--payment-service", &o.paymentService}, {"--log", &o.log},
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Only an argument starting with "--" is split, at its first '=': "--home=a=b" gives the
        // value "a=b".
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name == "--help" || name == "-h") {
            if (value) {
                result.error = "--help takes no value";
                return result;
            }
            o.help = true;
            continue;
        }
        auto slot = valued.find(name);
        bool isInstalled = name == "--installed-apps";
        if (slot == valued.end() && !isInstalled) {
            // A name starting with "-" is an unknown option; anything else is a positional
            // argument, which the shell takes none of.
            result.error = name.rfind("-", 0) == 0 ? "unknown option " + name : "unexpected argument \"" + name + "\"";
            return result;
        }
        if (!value) {
            // "--exam-server --home /tmp" forgot the address; taking "--home" as one would hide that.
            if (i + 1 >= arguments.size() || arguments[i + 1].rfind("--", 0) == 0) {
                result.error = name + " needs a value";
                return result;
            }
            value = arguments[++i];
        }
        // "--home=" is refused, while "--installed-apps=" is accepted and gives an empty list.
        if (value->empty() && !isInstalled) {
            result.error = name + " needs a value";
            return result;
        }
        if (isInstalled) {
            installed = *value;
            sawInstalled = true;
        } else {
            *slot->second = *value;
        }
    }
    // Only the last --installed-apps counts; it is split once, after every argument has been read.
    if (sawInstalled) o.installedApps = splitList(installed);
    if (o.scene && !o.storyboard) result.error = "--scene needs --storyboard";
    // The empty-error guard keeps the --scene error when both checks would fail, so the first
    // problem found is the one reported.
    if (o.now && result.error.empty()) {
        o.nowSeconds = parseClockStart(*o.now);
        if (!o.nowSeconds) result.error = "--now needs a date YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, not \"" + *o.now + "\"";
        else if (!o.script) result.error = "--now needs --script (the interactive shell runs on the real clock)";
    }
    return result;
}

// Returns the time that DateFormat gives for the components, or none for any text not exactly of
// the two shapes or naming no real moment.
std::optional<double> parseClockStart(const std::string& text) {
    // Fixed widths, digits only: "2016-4-5" or "2016-04-05 08:00" are refused rather than guessed at.
    const bool withTime = text.size() == 19;
    if (text.size() != 10 && !withTime) return std::nullopt;
    const std::string shape = withTime ? "dddd-dd-ddTdd:dd:dd" : "dddd-dd-dd";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Each 'd' needs a digit and every other position the same character:
        // "2016-04-05T08:00:00" passes, while "2016-04-05 08:00:00" fails at the space.
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    // Only digits remain at these positions, so stoi always gets a number to read.
    auto number = [&](std::size_t at, std::size_t width) { return std::stoi(text.substr(at, width)); };
    foundation::DateComponents asked;
    asked.year = number(0, 4);
    asked.month = number(5, 2);
    asked.day = number(8, 2);
    if (withTime) {
        asked.hour = number(11, 2);
        asked.minute = number(14, 2);
        asked.second = number(17, 2);
    }
    // The calendar carries 2025-02-30 over to March; a date that moved did not exist. (So does a wall time
    // that a daylight-saving change skips.)
    const double moment = foundation::DateFormat::timeFromComponents(asked);
    // A round trip through the calendar: 2025-02-30 comes back as 2025-03-02, the components
    // differ, and the text is refused.
    if (!(foundation::DateFormat::components(moment) == asked)) return std::nullopt;
    return moment;
}

double scriptClockStart(const Options& options, double realNow) {
    // --now's parsed time when it was given; otherwise the real time passed in.
    return options.nowSeconds ? *options.nowSeconds : realNow;
}

// None means standard error: with "--log -", or with no --log in a script run. Otherwise the log
// goes to the file given, or to kLogFileName in the home folder for an interactive run.
std::optional<std::filesystem::path> logFile(const Options& options, const std::filesystem::path& home) {
    if (options.log) {
        if (*options.log == "-") return std::nullopt;
        return std::filesystem::path(*options.log);
    }
    if (options.script) return std::nullopt;
    return home / kLogFileName;
}

bool startLog(const std::filesystem::path& file, std::uintmax_t keepBytes) {
    if (!foundation::Console::logToFile(file, true, keepBytes)) {
        // EINVAL from logToFile is taken as a path that is not a regular file. The run then goes
        // on with no log, a warning and true; any other failure returns false.
        if (errno != EINVAL) return false;
        foundation::Console::logNowhere();
        std::cerr << "qirv: " << foundation::terminalText(file.string())
                  << " is not a regular file: this run keeps no log\n";
        return true;
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char stamp[32] = "?";
    // The stamp stays "?" when gmtime_r fails, so the start line is written either way.
    if (::gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", &utc);
    foundation::Console::log(std::string("==== qirv started ") + stamp + ", process " + std::to_string(::getpid()) +
                             " ====");
    return true;
}

} // namespace shell
