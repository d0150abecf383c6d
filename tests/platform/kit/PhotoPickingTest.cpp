#include "ExtendedKitFixture.h"
#include "support/OddFiles.h"
#include "support/PictureFiles.h"

#include "kit/DriverGestures.h"
#include "kit/ImagePicker.h"
#include "kit/PictureLane.h"

#include <filesystem>
#include <fstream>
#include <future>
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
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string oddFile(const std::string& name, support::OddFile kind) {
        const auto path = m_home / name;
        EXPECT_TRUE(support::makeOddFile(path, kind)) << name;
        return path.string();
    }
    // The photo command, and what it led to once its decode ended: its own refusal, else the picker's note.
    kit::Outcome pickPhoto(const std::string& file) {
        // Held here: a picker that takes the photo is dismissed (and let go) while the test settles.
        std::shared_ptr<ImagePickerController> picker;
        if (auto* presented = dynamic_cast<ImagePickerController*>(avatar->presentedViewController()))
            picker = presented->self<ImagePickerController>();
        auto outcome = kit::gestures::photo(driver, file);
        settle();
        if (outcome.ok && picker && !picker->note().empty()) return kit::Outcome::failure(picker->note());
        return outcome;
    }
    std::shared_ptr<AvatarScreen> avatar;
};

TEST_F(PhotoPickingTest, APictureOfAnyShapeReachesTheDelegate) {
    struct Case {
        const char* name;
        int width, height;
        bool jpeg;
    };
    const std::vector<Case> cases = {
        {"wide PNG", 40, 10, false}, {"tall JPEG", 9, 30, true}, {"one pixel", 1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        avatar->choose(ImagePickerSourceType::PhotoLibrary);
        ASSERT_NE(dynamic_cast<ImagePickerController*>(avatar->presentedViewController()), nullptr);
        EXPECT_NE(screen().find("== 照片图库 == (editing)"), std::string::npos) << screen();
        auto picture = kit::Image::filled(c.width, c.height, kit::Color::rgb(200, 10, 10));
        auto file = writeFile("photo", c.jpeg ? picture.jpeg(1.0) : picture.png());
        auto outcome = kit::gestures::photo(driver, file);
        EXPECT_TRUE(outcome.ok) << outcome.message;
        settle();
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
    const std::string file = writeFile("dot.png", kit::Image::filled(2, 2, kit::Color::blackColor()).png());
    refused = kit::gestures::photo(driver, file);
    EXPECT_NE(refused.message.find("no camera"), std::string::npos) << "refused before the file is read";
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
// says why: too many pixels or too many bytes (naming the limit), or not a picture.
TEST_F(PhotoPickingTest, LargePhotosAreTakenAndRefusedFilesSayWhy) {
    avatar->choose(ImagePickerSourceType::PhotoLibrary);
    std::string text = "not a picture";
    std::vector<std::uint8_t> row;
    for (int x = 0; x < 6000; ++x)
        row.insert(row.end(), {static_cast<std::uint8_t>(x < 3000 ? 200 : 20), 40,
                               static_cast<std::uint8_t>(x < 3000 ? 20 : 200)});
    const auto camera = picturefiles::writeJpegRows(
        6000, 4000, 3, false, 80, [&row](int, std::uint8_t*) -> const std::uint8_t* { return row.data(); });
    // The same file claiming 9000 pixels of width (its frame header says so; nothing else is read).
    kit::Bytes tooWide = camera;
    for (std::size_t at = 2; at + 9 < tooWide.size(); ++at)
        if (tooWide[at] == 0xFF && tooWide[at + 1] == 0xC0) {
            tooWide[at + 7] = 9000 >> 8;
            tooWide[at + 8] = 9000 & 0xFF;
            break;
        }
    // A small picture followed by zeros up to a size (a sparse file: it costs no disk).
    const kit::Bytes small = kit::Image::filled(40, 30, kit::Color::rgb(200, 10, 10)).png();
    auto padded = [&](const std::string& name, std::uintmax_t size) {
        const std::string file = writeFile(name, small);
        std::filesystem::resize_file(file, size);
        return file;
    };
    struct Case {
        const char* name;
        std::string file;
        std::string failure; // "" when the photo is taken
        int width = 6000, height = 4000;
    };
    const Case cases[] = {
        {"6000 x 4000 camera photo", writeFile("camera.jpg", camera), ""},
        {"9000 pixels wide", writeFile("wide.jpg", tooWide),
         "is 9000 x 4000 pixels, over the limit of 8192 pixels a side"},
        {"text", writeFile("note.txt", kit::Bytes(text.begin(), text.end())), "is not a picture"},
        {"no such file", (m_home / "missing.png").string(), "cannot read the picture file"},
        // Anything but a regular file is refused without being waited on (a FIFO nobody writes) or read from.
        {"a folder", m_home.string(), m_home.string() + " is not a regular file"},
        {"a FIFO", oddFile("fifo.png", support::OddFile::Fifo), "fifo.png is not a regular file"},
        {"a link to /dev/zero", oddFile("zero.png", support::OddFile::LinkToDevZero), "zero.png is not a regular file"},
        {"a sparse file of 2 GB", oddFile("sparse.png", support::OddFile::Sparse2GB),
         "sparse.png is 2147483648 bytes, over the limit of 64 MB a file"},
        {"600 MB: a picture followed by zeros", padded("huge.png", std::uintmax_t{600} << 20),
         "huge.png is 629145600 bytes, over the limit of 64 MB a file"},
        {"one byte over the limit", padded("over.png", kit::gestures::kMaxPhotoFileBytes + 1),
         "over.png is 67108865 bytes, over the limit of 64 MB a file"},
        {"the limit exactly", padded("limit.png", kit::gestures::kMaxPhotoFileBytes), "", 40, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = avatar->picked.size();
        auto outcome = pickPhoto(c.file);
        EXPECT_EQ(outcome.ok, c.failure.empty()) << outcome.message;
        if (!c.failure.empty()) {
            EXPECT_NE(outcome.message.find(c.failure), std::string::npos) << outcome.message;
            EXPECT_EQ(avatar->picked.size(), before);
            EXPECT_NE(avatar->presentedViewController(), nullptr) << "the picker waits for a picture";
            continue;
        }
        ASSERT_EQ(avatar->picked.size(), before + 1);
        const kit::Image& photo = avatar->picked.back();
        EXPECT_EQ(photo.width(), c.width);
        EXPECT_EQ(photo.height(), c.height);
        EXPECT_LE(photo.pixelWidth(), 1000) << "kept for the screen, not whole";
        EXPECT_NEAR(photo.pixel(c.width / 6, c.height / 2).red255(), 200, 4);
        if (c.width == 6000) {
            EXPECT_NEAR(photo.pixel(5000, 2000).blue255(), 200, 4);
        }
        advance(1);
        avatar->choose(ImagePickerSourceType::PhotoLibrary);
    }
}

} // namespace

namespace {

// The photo is decoded off the main thread, within its own processor time: the command returns at once with
// the picker saying it reads the file, and the picker takes the photo, or says why not, when the decode ends.
// A photo is not queued behind server pictures (its lane is its own), and a picker answered otherwise calls
// its decode off.
TEST_F(PhotoPickingTest, APhotoIsDecodedOffTheMainThreadAndItsOutcomeShowsWhenItEnds) {
    const std::string photoFile = writeFile("photo.png", kit::Image::filled(60, 40, kit::Color::rgb(9, 9, 9)).png());
    const std::string costly =
        writeFile("costly.png", picturefiles::writePng(picturefiles::PngSpec(64, 64, PNG_COLOR_TYPE_RGB),
                                                       [](int x, int y, int) { return static_cast<unsigned>(x ^ y); }));
    struct Case {
        const char* name;
        std::string file;
        double budget;    // the photo's processor time (0: none)
        bool cancelFirst; // the picker is answered with cancel while the photo decodes
        std::string note; // what the picker says once the decode ended ("" when taken)
    };
    const Case cases[] = {
        {"taken", photoFile, 0, false, ""},
        {"past its processor time", costly, 1e-12, false,
         "costly.png is 64 x 64 pixels and too costly to decode: reading it takes more than 1e-12 s of processor time"},
        {"called off by cancel", photoFile, 0, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        avatar->picked.clear();
        avatar->cancels = 0;
        kit::PictureLane::setProcessorSeconds(kit::PictureLane::Kind::Photo, c.budget);
        avatar->choose(ImagePickerSourceType::PhotoLibrary);
        auto* picker = dynamic_cast<ImagePickerController*>(avatar->presentedViewController());
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(kit::gestures::photo(driver, c.file).ok);
        EXPECT_TRUE(picker->isReading());
        EXPECT_NE(screen().find("reading the photo"), std::string::npos) << screen();
        if (c.cancelFirst) {
            ASSERT_TRUE(kit::gestures::cancelPhoto(driver).ok);
        }
        settle();
        if (c.cancelFirst) {
            EXPECT_TRUE(avatar->picked.empty()) << "a photo called off is not taken";
            EXPECT_EQ(avatar->cancels, 1);
        } else if (c.note.empty()) {
            ASSERT_EQ(avatar->picked.size(), 1u);
            EXPECT_EQ(avatar->picked.back().width(), 60);
        } else {
            EXPECT_TRUE(avatar->picked.empty());
            EXPECT_EQ(picker->note().rfind(c.file, 0), 0u) << picker->note();
            EXPECT_NE(picker->note().find(c.note.substr(c.note.find(' '))), std::string::npos) << picker->note();
            EXPECT_NE(screen().find("too costly to decode"), std::string::npos) << screen();
            picker->cancel();
        }
        advance(1);
    }
    kit::PictureLane::reset();
}

// A photo is never queued behind the pictures of servers: with the server pictures' thread busy and forty of
// them waiting, the photo is taken.
TEST_F(PhotoPickingTest, APhotoIsNotQueuedBehindServerPictures) {
    std::promise<void> free;
    auto busy = free.get_future().share();
    for (int i = 0; i < 40; ++i)
        kit::PictureLane::run(
            kit::PictureLane::Kind::ServerPicture, [busy] { busy.wait(); }, [] {});
    avatar->choose(ImagePickerSourceType::PhotoLibrary);
    const std::string file = writeFile("photo.png", kit::Image::filled(30, 20, kit::Color::rgb(9, 9, 9)).png());
    ASSERT_TRUE(kit::gestures::photo(driver, file).ok);
    const bool taken = foundation::RunLoop::main().runUntil([this] { return !avatar->picked.empty(); });
    EXPECT_GE(kit::PictureLane::waiting(kit::PictureLane::Kind::ServerPicture), 39u);
    free.set_value();
    settle();
    EXPECT_TRUE(taken) << "the photo waited for the server pictures";
}

} // namespace
