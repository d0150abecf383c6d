#pragma once

// Kit-internal plumbing shared by its source files; screens never include this.

#include "kit/View.h"

#include <string>
#include <vector>

namespace kit::detail {

void setFirstResponder(View* view);
std::string joinNames(const std::vector<std::string>& names);
// Lines of a HUD, for the renderer.
void renderHud(const class Hud& hud, class RenderContext& out);
// While a whole screen renders: how many buttons showing TEXT have been drawn so far, this one included
// (1 outside a screen's rendering). The renderer marks the second and later ones so that a person can say
// which one a tap means.
int repeatedButtonCount(const std::string& text);

} // namespace kit::detail
