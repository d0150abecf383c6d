#pragma once

#include "kit/Controls.h"

#include <memory>
#include <optional>
#include <string>

// The picture of an activity in a list row or on its detail page. Each call reads the picture afresh (no
// cache), off the main thread, and sets it on the image view on the main thread; the latest call for a view
// wins, so a row whose cell was handed to another activity in the meantime never receives the earlier
// activity's picture. A missing address, an address that is not http or https, a failed read and data
// that is no picture all end in the image "aio_image_fail". Main thread only.
namespace ActivityPicture {

inline constexpr const char* failedImageName = "aio_image_fail";

// Clears the view's picture at once (a reused cell shows no other activity's picture while it waits) and
// starts reading the address.
void show(const std::shared_ptr<kit::ImageView>& view, const std::optional<std::string>& picUrl);

// Whether the address is one the pictures are read from: an http or https address the URL parser accepts.
bool isReadableAddress(const std::string& picUrl);

} // namespace ActivityPicture
