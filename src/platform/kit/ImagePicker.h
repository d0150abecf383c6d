#pragma once

#include "kit/ViewController.h"

#include <atomic>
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

    // A photo file being read for the picker (decoded off the main thread): the picker says so until it is
    // taken or refused, and a refusal stays on it ("FILE is ... too costly to decode ...") until the next.
    // The flag returned is raised when the picker is answered otherwise (cancel) or goes: the read is called off.
    std::shared_ptr<const std::atomic<bool>> beginReading(const std::string& file);
    void endReading(const std::string& refusal = {});
    bool isReading() const { return m_reading != nullptr; }
    // What the picker says of the last file it read: "" once a photo was taken.
    const std::string& note() const { return m_note; }
    ~ImagePickerController() override;

    void loadView() override;

private:
    std::optional<Image> m_picked;
    std::shared_ptr<std::atomic<bool>> m_reading;
    std::string m_note;
};

} // namespace kit
