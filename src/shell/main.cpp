#include "shell/Options.h"

#include <iostream>

int main(int argc, char** argv) {
    auto parsed = shell::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "qirv: " << parsed.error << "\n" << shell::usageText() << "\n";
        return 2;
    }
    if (parsed.options.help) {
        std::cout << shell::usageText() << "\n";
        return 0;
    }
    std::cerr << "qirv: nothing to show yet\n";
    return 1;
}
