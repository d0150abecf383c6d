#pragma once

#include <cstddef>
#include <functional>

namespace kit {

// Pictures are decoded on a lane of their own: two long-lived threads, one for the photos a person picks and
// one for the pictures of servers, so that no worker of the background pool ever waits on a picture (a reply
// is handled as soon as it lands), and a photo never waits behind the pictures a screen asked for. Each kind
// is decoded one at a time, in the order it was handed over, so the working memory of large reads never adds
// up past one photo and one server picture.
//
// A decode counts as background work of the Pictures lane from the moment it is handed over until its `done`
// has run on the pool (a script's sync waits for it; a typed command's screen does not).
namespace PictureLane {

enum class Kind { Photo, ServerPicture };

// Runs decode on the lane's thread for kind, then done on a worker of the background pool (in the Pictures
// lane). Any thread.
void run(Kind kind, std::function<void()> decode, std::function<void()> done);

// Decodes of that kind handed over and not yet begun.
std::size_t waiting(Kind kind);

// The processor time a decode of that kind may take (Image::kPictureProcessorSeconds for server pictures,
// Image::kPhotoProcessorSeconds for photos); tests set small ones, and reset() puts them back.
double processorSeconds(Kind kind);
void setProcessorSeconds(Kind kind, double seconds);
void reset();

} // namespace PictureLane

} // namespace kit
