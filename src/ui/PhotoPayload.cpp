/*
 * The JPEG bytes are made once, and the Base64 text is built from those same bytes, so both fields
 * always describe one picture.
 */
#include "ui/PhotoPayload.h"

#include "foundation/Digest.h"

namespace ui {

PhotoPayload photoPayload(const kit::Image& picked) {
    PhotoPayload payload;
    payload.jpeg = picked.stretchedTo(kPhotoSide, kPhotoSide).jpeg(kPhotoJpegQuality);
    payload.base64 = foundation::base64Encode(
        std::string_view(reinterpret_cast<const char*>(payload.jpeg.data()), payload.jpeg.size()), true);
    return payload;
}

}  // namespace ui
