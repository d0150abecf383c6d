#pragma once

#include <string>
#include <string_view>

namespace demo {

// Small generated pictures for every picture address of the sample world: a colour field with a band, its
// colours derived from `seed` (the request path), so that different addresses give different pictures.
std::string jpegPicture(std::string_view seed, int size = 64);
std::string pngPicture(std::string_view seed, int size = 64);

// Standard Base64 decoding that skips line breaks (uploads break their Base64 text every 64 characters).
// Nothing when the text holds anything else.
bool decodeBase64(std::string_view text, std::string& out);

// Whether the bytes start like a JPEG or PNG file.
bool looksLikePicture(std::string_view bytes);

} // namespace demo
