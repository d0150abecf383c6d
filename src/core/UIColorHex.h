#pragma once

#include "kit/Graphics.h"

#include <string_view>

// Colours from hexadecimal text such as "0xeeeeee" or "#FAFAFA": the text is trimmed and upper-cased, a
// leading "0X" and then a leading "#" are dropped, and the six digits that must remain give red, green and
// blue. Any other text gives the clear colour.
namespace UIColor {

kit::Color colorWithHexString(std::string_view text, double alpha);
// The same with alpha 1.0.
kit::Color colorWithHexString(std::string_view text);

} // namespace UIColor
