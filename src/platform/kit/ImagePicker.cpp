/*
 * The picker's screen and its answers: the view redraws from the controller's source, editing flag
 * and note at each render, pick and cancel tell the delegate, and beginReading/endReading track
 * one photo read at a time through a shared flag that is raised to call that read off.
 */
#include "kit/ImagePicker.h"

#include "kit/Application.h"
#include "kit/Renderer.h"

namespace kit {

namespace {

// Shared by every picker in the process; only the camera source depends on it.
bool g_camera = true;

const char* sourceName(ImagePickerSourceType source) {
    switch (source) {
    case ImagePickerSourceType::Camera:
        return "相机";
    case ImagePickerSourceType::PhotoLibrary:
        return "照片图库";
    case ImagePickerSourceType::SavedPhotosAlbum:
        return "相册";
    }
    // Reached only for a value outside the enum.
    return "";
}

class ImagePickerView : public View {
public:
    ImagePickerView(Rect frame, ImagePickerController& picker) : View(frame), m_picker(picker) {}
    const char* kind() const override { return "image picker"; }
    void render(RenderContext& out) const override {
        if (hidden) return;
        std::string line = std::string("== ") + sourceName(m_picker.sourceType) + " ==";
        if (m_picker.allowsEditing) line += " (editing)";
        out.line(line);
        out.line("(photo FILE picks a picture; [取消])");
        if (!m_picker.note().empty()) out.line("(( " + m_picker.note() + " ))");
        renderSubviews(out);
    }

private:
    // Set to the controller whose loadView makes this view.
    ImagePickerController& m_picker;
};

} // namespace

ImagePickerController::ImagePickerController() = default;

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType source) {
    return source != ImagePickerSourceType::Camera || g_camera;
}

void ImagePickerController::setCameraAvailable(bool available) {
    g_camera = available;
}

void ImagePickerController::loadView() {
    setView(std::make_shared<ImagePickerView>(Application::shared().mainScreenBounds(), *this));
}

bool ImagePickerController::pick(const Image& image) {
    assertMainThread("ImagePickerController::pick");
    // A camera pick with the camera turned off leaves lastPicked unchanged.
    if (!isSourceTypeAvailable(sourceType)) return false;
    m_picked = image;
    // Held across the delegate call, which may dismiss the picker.
    auto keep = self<ImagePickerController>();
    if (delegate) delegate->didFinishPickingImage(*this, image);
    return true;
}

std::shared_ptr<const std::atomic<bool>> ImagePickerController::beginReading(const std::string& file) {
    assertMainThread("ImagePickerController::beginReading");
    // A newer read calls off the one before, so only the latest read's flag stays lowered.
    if (m_reading) *m_reading = true;
    m_reading = std::make_shared<std::atomic<bool>>(false);
    m_note = "reading the photo " + file + " ...";
    return m_reading;
}

void ImagePickerController::endReading(const std::string& refusal) {
    // The flag is dropped unraised; an empty refusal clears the note.
    m_reading.reset();
    m_note = refusal;
}

ImagePickerController::~ImagePickerController() {
    if (m_reading) *m_reading = true;
}

void ImagePickerController::cancel() {
    assertMainThread("ImagePickerController::cancel");
    // Raised before endReading drops the pointer, or the running read would never be told.
    if (m_reading) *m_reading = true;
    endReading();
    auto keep = self<ImagePickerController>();
    if (delegate) delegate->imagePickerControllerDidCancel(*this);
}

} // namespace kit
