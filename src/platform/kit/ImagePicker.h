#pragma once

#include "kit/ViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace kit {

class ImagePickerController;

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    // The person took or chose a picture (and edited it when editing is allowed). The picker stays on screen
    // until the delegate dismisses it.
    virtual void didFinishPickingImage(ImagePickerController&, const Image& /*edited*/) {}
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// The system's camera / photo library screen, presented modally by the screen that wants a picture. What the
// person picks arrives through the Driver (a picture file of any size and aspect).
class ImagePickerController : public ViewController {
public:
    ImagePickerController();

    // Whether the device has that source. The photo library always exists; the camera is settable (tests
    // and the shell simulate a device without one).
    static bool isSourceTypeAvailable(ImagePickerSourceType source);
    static void setCameraAvailable(bool available);

    ImagePickerSourceType sourceType = ImagePickerSourceType::PhotoLibrary;
    // "public.image" only, unless the screen asks for more.
    std::vector<std::string> mediaTypes{"public.image"};
    bool allowsEditing = false;
    // Weak: the presenting screen.
    ImagePickerControllerDelegate* delegate = nullptr;

    // The person's answers. A picture from the camera when there is no camera is refused (false).
    bool pick(const Image& image);
    void cancel();
    // What the person was offered and picked last (tests).
    std::optional<Image> lastPicked() const { return m_picked; }

    void loadView() override;

private:
    std::optional<Image> m_picked;
};

} // namespace kit
