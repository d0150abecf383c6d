#include "ExtendedKitFixture.h"
#include "support/PictureFiles.h"

#include "kit/DriverGestures.h"
#include "kit/ImagePicker.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using kit::ImagePickerController;
using kit::ImagePickerSourceType;

// A screen that asks for a picture the way the account menu does: it presents the picker and dismisses it
// itself when the picker answers.
class AvatarScreen : public kit::ViewController, public kit::ImagePickerControllerDelegate {
public:
    void choose(ImagePickerSourceType source) {
        auto picker = std::make_shared<ImagePickerController>();
        picker->sourceType = source;
        picker->allowsEditing = true;
        picker->delegate = this;
        presentViewController(picker, true);
    }
    void didFinishPickingImage(ImagePickerController& picker, const kit::Image& edited) override {
        picked.push_back(edited);
        picker.dismissViewControllerAnimated(true);
    }
    void imagePickerControllerDidCancel(ImagePickerController& picker) override {
        ++cancels;
        picker.dismissViewControllerAnimated(true);
    }
    std::vector<kit::Image> picked;
    int cancels = 0;
};

class PhotoPickingTest : public kitx::ExtendedKitTest {
protected:
    void SetUp() override {
        ExtendedKitTest::SetUp();
        avatar = std::make_shared<AvatarScreen>();
        showInWindow(avatar);
    }
    std::string writeFile(const std::string& name, const kit::Bytes& bytes) {
        auto path = (m_home / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::shared_ptr<AvatarScreen> avatar;
};

TEST_F(PhotoPickingTest, APictureOfAnyShapeReachesTheDelegate) {
    struct Case {
        const char* name;
        int width, height;
        bool jpeg;
    };
    const std::vector<Case> cases = {{"wide PNG", 40, 10, false}, {"tall JPEG", 9, 30, true}, {"one pixel", 1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        avatar->choose(ImagePickerSourceType::PhotoLibrary);
        ASSERT_NE(dynamic_cast<ImagePickerController*>(avatar->presentedViewController()), nullptr);
        EXPECT_NE(screen().find("== 照片图库 == (editing)"), std::string::npos) << screen();
        auto picture = kit::Image::filled(c.width, c.height, kit::Color::rgb(200, 10, 10));
        auto file = writeFile("photo", c.jpeg ? picture.jpeg(1.0) : picture.png());
        auto outcome = kit::gestures::photo(driver, file);
        EXPECT_TRUE(outcome.ok) << outcome.message;
        ASSERT_FALSE(avatar->picked.empty());
        EXPECT_EQ(avatar->picked.back().width(), c.width);
        EXPECT_EQ(avatar->picked.back().height(), c.height);
        advance(1);
        EXPECT_EQ(avatar->presentedViewController(), nullptr) << "the screen dismissed the picker";
    }
}

TEST_F(PhotoPickingTest, TheCameraIsOnlyThereWhenTheDeviceHasOne) {
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    ImagePickerController::setCameraAvailable(false);
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));

    avatar->choose(ImagePickerSourceType::Camera);
    auto refused = kit::gestures::photo(driver, kit::Image::filled(2, 2, kit::Color::blackColor()));
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("no camera"), std::string::npos) << refused.message;
    EXPECT_TRUE(avatar->picked.empty());
}

TEST_F(PhotoPickingTest, CancelOnlyTellsTheDelegate) {
    avatar->choose(ImagePickerSourceType::Camera);
    EXPECT_TRUE(kit::gestures::cancelPhoto(driver).ok);
    EXPECT_EQ(avatar->cancels, 1);
    EXPECT_TRUE(avatar->picked.empty());
    advance(1);
    EXPECT_FALSE(kit::gestures::cancelPhoto(driver).ok) << "no picker left on screen";
}

// A camera photo larger than any picture from a server is taken (kept for the screen); a file that is refused
// says why: too large (naming the limit), or not a picture.
TEST_F(PhotoPickingTest, LargePhotosAreTakenAndRefusedFilesSayWhy) {
    avatar->choose(ImagePickerSourceType::PhotoLibrary);
    std::string text = "not a picture";
    std::vector<std::uint8_t> row;
    for (int x = 0; x < 6000; ++x) row.insert(row.end(), {static_cast<std::uint8_t>(x < 3000 ? 200 : 20), 40, static_cast<std::uint8_t>(x < 3000 ? 20 : 200)});
    const auto camera =
        picturefiles::writeJpegRows(6000, 4000, 3, false, 80, [&row](int, std::uint8_t*) -> const std::uint8_t* { return row.data(); });
    // The same file claiming 9000 pixels of width (its frame header says so; nothing else is read).
    kit::Bytes tooWide = camera;
    for (std::size_t at = 2; at + 9 < tooWide.size(); ++at)
        if (tooWide[at] == 0xFF && tooWide[at + 1] == 0xC0) {
            tooWide[at + 7] = 9000 >> 8;
            tooWide[at + 8] = 9000 & 0xFF;
            break;
        }
    struct Case {
        const char* name;
        std::string file;
        std::string failure;  // "" when the photo is taken
    };
    const Case cases[] = {
        {"6000 x 4000 camera photo", writeFile("camera.jpg", camera), ""},
        {"9000 pixels wide", writeFile("wide.jpg", tooWide), "is 9000 x 4000 pixels, over the limit of 8192 pixels a side"},
        {"text", writeFile("note.txt", kit::Bytes(text.begin(), text.end())), "is not a picture"},
        {"no such file", (m_home / "missing.png").string(), "cannot read the picture file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = avatar->picked.size();
        auto outcome = kit::gestures::photo(driver, c.file);
        EXPECT_EQ(outcome.ok, c.failure.empty()) << outcome.message;
        if (!c.failure.empty()) {
            EXPECT_NE(outcome.message.find(c.failure), std::string::npos) << outcome.message;
            EXPECT_EQ(avatar->picked.size(), before);
            EXPECT_NE(avatar->presentedViewController(), nullptr) << "the picker waits for a picture";
            continue;
        }
        ASSERT_EQ(avatar->picked.size(), before + 1);
        const kit::Image& photo = avatar->picked.back();
        EXPECT_EQ(photo.width(), 6000);
        EXPECT_EQ(photo.height(), 4000);
        EXPECT_LE(photo.pixelWidth(), 1000) << "kept for the screen, not whole";
        EXPECT_NEAR(photo.pixel(1000, 2000).red255(), 200, 4);
        EXPECT_NEAR(photo.pixel(5000, 2000).blue255(), 200, 4);
        advance(1);
        avatar->choose(ImagePickerSourceType::PhotoLibrary);
    }
}

} // namespace
