#pragma once

#include "kit/Controls.h"

#include <memory>
#include <optional>
#include <string>

namespace kit {
class ViewController;
}

// The picture of an activity in a list row or on its detail page. Each call reads the picture afresh (no
// cache), off the main thread, and sets it on the image view on the main thread; the latest call for a view
// wins, so a row whose cell was handed to another activity in the meantime never receives the earlier
// activity's picture (and the earlier read is called off). A missing address, an address that is not http or
// https, a failed read and data that is no picture all end in the image "aio_image_fail". Main thread only.
//
// The reads follow the screen that shows them, as the image loader's pictures do: when it leaves the display
// its reads still out are called off and kept, so that they hold none of the picture turns of the screen that
// shows next, and they are read again when it shows again.
namespace ActivityPicture {

inline constexpr const char* failedImageName = "aio_image_fail";

// Clears the view's picture at once (a reused cell shows no other activity's picture while it waits) and
// starts reading the address, for screen (the page or detail page the view is shown by); a screen that has
// left the display keeps the read for when it shows again.
void show(const std::shared_ptr<kit::ImageView>& view, const std::optional<std::string>& picUrl,
          const kit::ViewController* screen = nullptr);

// The screen leaves the display: its reads still out are called off and kept.
void screenLeaves(const kit::ViewController& screen);
// The screen shows again: the reads kept for it start again.
void screenShows(const kit::ViewController& screen);

// Whether the address is one the pictures are read from: an http or https address the URL parser accepts.
bool isReadableAddress(const std::string& picUrl);

} // namespace ActivityPicture
