#include "shell/Options.h"

#include <map>

namespace shell {
namespace {

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    auto flush = [&] {
        auto first = item.find_first_not_of(" \t");
        auto last = item.find_last_not_of(" \t");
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
        "Without server addresses the demo servers run inside the shell on 127.0.0.1.\n"
        "With --script the commands come from FILE and time moves only with \"wait\";\n"
        "otherwise they are read from standard input on the real clock.";
    return text;
}

OptionsResult parseOptions(const std::vector<std::string>& arguments) {
    OptionsResult result;
    Options& o = result.options;
    std::string installed;
    bool sawInstalled = false;
    const std::map<std::string, std::optional<std::string>*> valued = {
        {"--home", &o.home},         {"--exam-server", &o.examServer}, {"--app-server", &o.appServer},
        {"--settings", &o.settings}, {"--script", &o.script},          {"--storyboard", &o.storyboard},
        {"--scene", &o.scene},       {"--merchant-key", &o.merchantKey},
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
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
    if (sawInstalled) o.installedApps = splitList(installed);
    if (o.scene && !o.storyboard) result.error = "--scene needs --storyboard";
    return result;
}

} // namespace shell
