#pragma once

#include "kit/Graphics.h"

#include <optional>
#include <string>

namespace kit {
class ViewController;
}

// Presents the sharing service's share sheet for a screen (the web page shares its title).
class CoreUmengShare {
public:
    CoreUmengShare() = delete;
    static void show(kit::ViewController& screen, const std::string& text, const std::optional<kit::Image>& image);
};
