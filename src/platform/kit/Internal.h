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

} // namespace kit::detail
