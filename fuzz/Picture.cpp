#include "Entries.h"

#include "kit/Graphics.h"

// Any bytes as a picture (the avatar, the image loader's downloads and cache, picked photos): decoded only
// within the size limit, then drawn as the avatar upload draws it.
namespace fuzzing {

int picture(const std::uint8_t* data, std::size_t size) {
    forgetConsole();
    auto image = kit::Image::decode(kit::Bytes(data, data + size));
    if (!image) return 0;
    if (image->width() <= 0 || image->height() <= 0 || image->width() > kit::Image::kMaxDecodedSide ||
        image->height() > kit::Image::kMaxDecodedSide)
        fail("a picture outside the size limit was decoded");
    if (image->rgba().size() != static_cast<std::size_t>(image->width()) * image->height() * 4)
        fail("a decoded picture's pixels do not match its size");
    auto avatar = image->stretchedTo(100, 100);
    if (avatar.jpeg(0.5).empty()) fail("a decoded picture gave no JPEG");
    // The same bytes for a small view (a list row): a PNG is read row by row into a smaller bitmap.
    auto kept = kit::Image::decode(kit::Bytes(data, data + size), kit::Size{9, 7});
    if (!kept) return 0;
    if (kept->width() != image->width() || kept->height() != image->height())
        fail("a picture kept small says another size than the whole one");
    if (kept->pixelWidth() < 1 || kept->pixelHeight() < 1 || kept->pixelWidth() > kept->width() ||
        kept->pixelHeight() > kept->height() ||
        kept->rgba().size() != static_cast<std::size_t>(kept->pixelWidth()) * kept->pixelHeight() * 4)
        fail("a picture kept small has a bitmap that does not match its kept size");
    return 0;
}

} // namespace fuzzing
