#pragma once

#include <string>

#include "kit/Graphics.h"

// A photo that travels to a server (the avatar, an activity's picture): the picked picture stretched into
// 100 x 100, encoded as JPEG of quality 0.5, then as Base64 with a CR LF after every 64 characters. The
// Base64 text goes out as a query value; the JPEG bytes are what a screen keeps after a successful upload.
namespace ui {

struct PhotoPayload {
    kit::Bytes jpeg;
    std::string base64;
};

// The side of the square every uploaded photo is drawn into, and its JPEG quality.
inline constexpr int kPhotoSide = 100;
inline constexpr double kPhotoJpegQuality = 0.5;

PhotoPayload photoPayload(const kit::Image& picked);

}  // namespace ui
