/*
 * Tests the left drawer menu of the account area. They cover the header's name and avatar as the
 * stored user changes, each entry by tag with and without a user, the version check against the
 * stored init document, avatar upload through the image picker, and sign-out. The fixture's exam
 * and app servers can hold replies until waitForHeld and releaseAll, so the state while a request
 * is still out can be inspected. pickFromLibrary leaves an upload in flight; finishedUpload lets
 * it finish and returns the one recorded request.
 */
#include "AccountFixture.h"

#include "account/SettingViewController.h"
#include "app/HomePageViewController.h"
#include "app/LoginViewController.h"
#include "core/Config.h"
#include "foundation/Console.h"
#include "foundation/Digest.h"
#include "foundation/PropertyList.h"
#include "kit/DriverGestures.h"
#include "kit/ImagePicker.h"
#include "ui/WebViewController.h"

using nlohmann::json;
using support::Reply;

namespace {

const char* const kSavePicture = "/kvt/appAction_savePicture.action";

class LeftMenuTest : public accounttest::AccountFixture {
protected:
    // Camera availability is a static setting that CameraIsOfferedOnlyWhereThereIsOne turns off.
    // Restoring it before the base teardown keeps the next test from starting without a camera.
    void TearDown() override {
        kit::ImagePickerController::setCameraAvailable(true);
        AccountFixture::TearDown();
    }

    double screenWidth() const { return kit::Application::shared().mainScreenBounds().size.width; }

    // A picture whose left half is red and right half blue.
    static kit::Image halves(int width, int height) {
        // The buffer holds width*height*4 zero-filled bytes in RGBA row order. The size_t cast
        // keeps the product from overflowing int; 400 by 120 gives 192000 bytes.
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
                // Columns below width/2 get red 255 and the rest get blue 255. Green stays 0 and
                // alpha is opaque everywhere. With width 400, x 0 to 199 are red and 200 to 399
                // are blue.
                p[0] = x < width / 2 ? 255 : 0;
                p[2] = x < width / 2 ? 0 : 255;
                p[3] = 255;
            }
        return kit::Image(width, height, std::move(rgba));
    }

    // Through the avatar sheet and the photo library to a picked picture; the upload is then in flight.
    void pickFromLibrary(const kit::Image& image) {
        // This opens the drawer, taps the avatar, and picks the library option from the sheet. It
        // checks that the picker is set for editable still images, then hands it the image. A
        // failed ASSERT here only returns from the helper, so callers check the upload afterwards.
        openDrawer();
        ASSERT_TRUE(driver.tap("userHeaderBtn")) << kit::renderScreen();
        ASSERT_TRUE(driver.answerAlert("从手机相册中选择")) << kit::renderScreen();
        driver.runUntilIdle();
        auto* picker = dynamic_cast<kit::ImagePickerController*>(driver.topViewController());
        ASSERT_TRUE(picker) << kit::renderScreen();
        EXPECT_EQ(picker->sourceType, kit::ImagePickerSourceType::PhotoLibrary);
        EXPECT_TRUE(picker->allowsEditing);
        EXPECT_EQ(picker->mediaTypes, std::vector<std::string>{"public.image"});
        ASSERT_TRUE(kit::gestures::photo(driver, image));
        driver.runUntilIdle();
    }

    std::optional<std::string> storedPicture() const {
        // Returns the raw bytes saved under the picture key, or nothing when the key is absent.
        return foundation::UserDefaults::standard().data(UserModel::userPictureKey);
    }

    // Lets the upload finish and gives the one request it sent, checked to name the account with that key.
    support::RecordedRequest finishedUpload(const std::string& uk) {
        // settle and runUntilIdle let the reply be processed before requests are counted. If
        // nothing was sent, an empty RecordedRequest is returned, so callers' param lookups yield
        // nothing instead of reading past an empty vector.
        settle();
        driver.runUntilIdle();
        auto sent = exam.requestsTo(kSavePicture);
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty())
            return {};
        EXPECT_EQ(sent[0].param("uid"), "zhangwei@example.com");
        EXPECT_EQ(sent[0].param("uk"), uk);
        return sent[0];
    }
};

TEST_F(LeftMenuTest, HeaderFollowsTheStoredUserAndItsPicture) {
    struct Case {
        const char* what;
        bool user;
        bool picture;
        std::string label;
        std::string image;  // a named image, or "" for the stored picture
        bool logoutHidden;
    };
    // The rows run in order on one open drawer, so each starts from the state the previous row
    // left. The last row checks that signing out after a user with a picture brings back the
    // default head.
    const Case cases[] = {
        {"nobody", false, false, "登录", "head_default", true},
        {"user without picture", true, false, "zhangwei@example.com", "head_captain", false},
        {"user with picture", true, true, "zhangwei@example.com", "", false},
        {"signed out again", false, false, "登录", "head_default", true},
    };
    const kit::Image picture = kit::Image::filled(8, 8, kit::Color::redColor());
    openDrawer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& defaults = foundation::UserDefaults::standard();
        // The picture is stored before the user change, so the header shown after signIn or the
        // logout broadcast must reflect it. The empty-image row checks the 8 by 8 red JPEG by its
        // width and by a centre red value above 200, because JPEG is lossy even at quality 1.0.
        if (c.picture) {
            auto jpeg = picture.jpeg(1.0);
            defaults.setData(UserModel::userPictureKey, std::string(jpeg.begin(), jpeg.end()));
        } else {
            defaults.remove(UserModel::userPictureKey);
        }
        if (c.user) {
            signIn();
        } else {
            // Signed-out rows remove the stored record and post the logout action for the header
            // to react to.
            defaults.remove(UserModel::userDataKey);
            UserAct::post(nullptr, UserAct::logout);
        }
        EXPECT_EQ(menu()->uname.lock()->text, c.label);
        auto shown = menu()->userHeaderBtn.lock()->imageForState(kit::ControlState::Normal);
        ASSERT_TRUE(shown);
        if (c.image.empty()) {
            EXPECT_EQ(shown->width(), 8);
            EXPECT_GT(shown->pixel(4, 4).red255(), 200);
        } else {
            EXPECT_EQ(shown->name(), c.image);
        }
        EXPECT_EQ(menu()->logoutBtn.lock()->hidden, c.logoutHidden);
    }

    // Any other broadcast leaves the header as it was.
    foundation::UserDefaults::standard().remove(UserModel::userDataKey);
    signIn();
    foundation::UserDefaults::standard().remove(UserModel::userDataKey);
    foundation::NotificationCenter::defaultCenter().post(UserAct::name, nullptr, {{"info", "other"}});
    EXPECT_EQ(menu()->uname.lock()->text, "zhangwei@example.com");

    // The avatar is a round button with a white rim.
    auto header = menu()->userHeaderBtn.lock();
    // A corner radius of half the width turns the square button into a circle; clipsToBounds keeps
    // the picture inside its view.
    EXPECT_DOUBLE_EQ(header->layer.cornerRadius, header->frame().size.width / 2);
    EXPECT_DOUBLE_EQ(header->layer.borderWidth, 1.0);
    EXPECT_EQ(header->layer.borderColor, kit::Color::whiteColor());
    EXPECT_TRUE(header->imageView().clipsToBounds);
}

TEST_F(LeftMenuTest, EntriesByTagWithAndWithoutAUser) {
    struct Case {
        int tag;
        std::string withoutUser;  // what shows: a screen title, "login", "sheet:..." or "" for nothing
        std::string withUser;
    };
    // Tag 5 opens the same page either way. Tags 0 to 4 and 7 ask for a sign-in when there is no
    // user, and tags 6 and 8 show nothing in either state.
    const Case cases[] = {
        {5, "关于我们", "关于我们"},
        {0, "login", "sheet:拍照|从手机相册中选择|取消"},
        {1, "login", "settings"},
        {2, "login", "我的收藏"},
        {3, "login", "我的消息"},
        {4, "login", "意见反馈"},
        {7, "login", "sheet:注销|取消"},
        {6, "", ""},
        {8, "", ""},
    };
    // press notes the outer navigation depth, triggers the entry, and classifies what appeared: a
    // sheet, the sign-in screen, a pushed screen, or "" for nothing. Each branch undoes what it
    // found, so the next press starts with the drawer open at the tab bar.
    auto press = [&](int tag) -> std::string {
        openDrawer();
        kit::modals::reset();
        auto* outer = delegate->drawer->navigationController();
        const std::size_t depth = outer->viewControllers().size();
        menu()->openEntry(tag);
        driver.runUntilIdle();
        std::string what;
        if (auto sheet = kit::modals::front()) {
            what = "sheet:";
            for (const auto& title : sheet->buttonTitles())
                what += title + (title == sheet->buttonTitles().back() ? "" : "|");
            EXPECT_TRUE(delegate->drawer->isLeftOpen());
            kit::modals::reset();
        } else if (auto* login = dynamic_cast<LoginViewController*>(driver.topViewController())) {
            what = "login";
            // The drawer stays open under the sign-in screen.
            EXPECT_TRUE(delegate->drawer->isLeftOpen());
            login->dismissViewControllerAnimated(false);
            driver.runUntilIdle();
        } else if (outer->viewControllers().size() > depth) {
            auto* top = outer->topViewController();
            // The settings screen is recognised by its type; any other pushed screen is named by
            // its title.
            what = dynamic_cast<SettingViewController*>(top) ? "settings" : top->title();
            // Pushed on the outer navigation over drawer and tab bar; the drawer closed and widened.
            EXPECT_FALSE(delegate->drawer->isLeftOpen());
            // The drawer is 0.93 of the screen width while a screen is pushed and 0.7 back at the
            // tab bar. On a 375-point screen that is 348.75 and 262.5.
            EXPECT_DOUBLE_EQ(delegate->drawer->maximumLeftDrawerWidth, screenWidth() * 0.93);
            EXPECT_FALSE(outer->isNavigationBarHidden());
            if (tag == 5) {
                auto* page = dynamic_cast<WebViewController*>(top);
                EXPECT_TRUE(page);
                if (page) {
                    EXPECT_EQ(page->url, Config::shared().appBase() + "api/app2/about");
                    EXPECT_TRUE(page->RightBtnHidden);
                }
            }
            // Back to the tab bar, which narrows the drawer again.
            outer->popToRootViewControllerAnimated(false);
            driver.runUntilIdle();
            EXPECT_DOUBLE_EQ(delegate->drawer->maximumLeftDrawerWidth, screenWidth() * 0.7);
        }
        return what;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("signed out, tag " + std::to_string(c.tag));
        EXPECT_EQ(press(c.tag), c.withoutUser) << kit::renderScreen();
    }
    signIn();
    // The favourites and the messages ask the app server for their rows as they open; those answers wait
    // until every entry was pressed, so no notice about them can cover what a later entry shows.
    const json empty = {{"status", 1}, {"data", json::array()}};
    // These replies are held, and waitForHeld(2) below expects exactly two held requests from the
    // signed-in pass.
    app.reply("/api/app2/collects", Reply::json(empty).held());
    app.reply("/api/app2/mymessage", Reply::json(empty).held());
    for (const auto& c : cases) {
        SCOPED_TRACE("signed in, tag " + std::to_string(c.tag));
        EXPECT_EQ(press(c.tag), c.withUser) << kit::renderScreen();
    }
    // Both held requests must have arrived before they are released; settle then drains their
    // answers so nothing leaks into the next test.
    ASSERT_TRUE(app.waitForHeld(2));
    app.releaseAll();
    settle();
}

TEST_F(LeftMenuTest, VersionCheckComparesTheStoredInitDocument) {
    struct Case {
        const char* what;
        std::optional<json> vc;  // nothing: the key is absent
        bool writeFile;
        std::optional<std::string> alertTitle;
    };
    // A vc of 13.5 counts as newer whether it is a number or text. 13.0, 12.9, an absent key or
    // non-numeric text all give the no-new-version alert. A missing file gives no alert at all,
    // only a retry HUD.
    const Case cases[] = {
        {"13.5 as a number", json(13.5), true, "发现新版本"},
        {"13.5 as text", json("13.5"), true, "发现新版本"},
        {"13.0", json(13.0), true, "检测更新"},
        {"12.9", json(12.9), true, "检测更新"},
        {"absent", std::nullopt, true, "检测更新"},
        {"not a number", json("new"), true, "检测更新"},
        {"no file", std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::modals::reset();
        kit::Hud::resetShared();
        const auto file = documents() / "init.json";
        // The file is removed on each pass, so the row that writes nothing really has no document.
        // writeDictionary stores the JSON object as a property list.
        std::filesystem::remove(file);
        if (c.writeFile) {
            json init = {{"kaoshi_time", "2016-10-22"}};
            if (c.vc)
                init["vc"] = *c.vc;
            ASSERT_TRUE(foundation::PropertyList::writeDictionary(file, init));
        }
        // The check reads the document the previous fetch left; the one it starts must not answer first.
        app.reply("/api/app2/init", Reply::json({{"vc", 99}}));
        openDrawer();
        ASSERT_TRUE(driver.tap("checkVersion")) << kit::renderScreen();
        driver.runUntilIdle();
        EXPECT_EQ(frontAlertTitle(), c.alertTitle);
        // The optional title is compared with an optional string, which avoids dereferencing it in
        // the no-file row, where it is empty.
        if (c.alertTitle == std::optional<std::string>("发现新版本")) {
            EXPECT_EQ(frontAlertMessage(), "有新的版本更新，是否前往更新？");
            EXPECT_EQ(kit::modals::front()->buttonTitles(), (std::vector<std::string>{"关闭", "更新"}));
        } else if (c.alertTitle) {
            EXPECT_EQ(frontAlertMessage(), "暂无新版本");
            EXPECT_EQ(kit::modals::front()->buttonTitles(), std::vector<std::string>{"好的"});
        } else {
            // Nothing could be read, so nothing is claimed about a newer version.
            EXPECT_TRUE(hudShowedText("请重试"));
        }
        // This drains the init fetch that the check started; whatever that fetch writes is removed
        // at the start of the next pass.
        settle();
    }
}

TEST_F(LeftMenuTest, UpdateOpensTheStorePageAndCloseDoesNot) {
    ASSERT_TRUE(foundation::PropertyList::writeDictionary(documents() / "init.json", json{{"vc", "13.5"}}));
    app.reply("/api/app2/init", Reply::json({{"vc", "13.5"}}));
    // Close is answered first and update second, so openedURLs must hold the store URL exactly
    // once, from the second pass.
    for (const char* button : {"关闭", "更新"}) {
        SCOPED_TRACE(button);
        openDrawer();
        auto tapped = driver.tap("检查更新");
        ASSERT_TRUE(tapped) << tapped.message;
        driver.runUntilIdle();
        ASSERT_TRUE(driver.answerAlert(button)) << kit::renderScreen();
        settle();
    }
    EXPECT_EQ(kit::Application::shared().openedURLs(), std::vector<std::string>{Config::shared().storeUrl()});
}

TEST_F(LeftMenuTest, VersionCheckWithoutNetworkSaysSoAndShowsNoAlert) {
    ASSERT_TRUE(foundation::PropertyList::writeDictionary(documents() / "init.json", json{{"vc", "13.5"}}));
    network(false);
    openDrawer();
    ASSERT_TRUE(driver.tap("检查更新"));
    driver.runUntilIdle();
    EXPECT_TRUE(hudShowedText("没有网络"));
    EXPECT_FALSE(kit::modals::front());
}

TEST_F(LeftMenuTest, PickedPhotoArrivesWholeAsAHundredSquareJpegAndBecomesTheAvatar) {
    signIn();
    exam.reply(kSavePicture, Reply::text(R"({"status":1,"msg":"头像上传成功"})").held());
    foundation::ConsoleCapture console;
    // The 400 by 120 red and blue picture must reach the server as a 100 by 100 JPEG.
    pickFromLibrary(halves(400, 120));
    // While the server still holds the answer the spinner shows and catches touches.
    ASSERT_TRUE(exam.waitForHeld(1));
    driver.runUntilIdle();
    EXPECT_TRUE(hudShowed(kit::Hud::Kind::Spinner, "正在上传头像..."));
    EXPECT_EQ(kit::Hud::shared().currentKind(), kit::Hud::Kind::Spinner);
    EXPECT_EQ(kit::Hud::shared().currentMask(), kit::Hud::Mask::Clear);
    exam.releaseAll();
    const auto sent = finishedUpload("UK1");
    const std::string base64 = sent.param("imageBase64").value_or("");
    // Line breaks travel escaped, CR LF after every 64 characters.
    EXPECT_NE(sent.rawQuery.find("%0D%0A"), std::string::npos);
    EXPECT_EQ(sent.rawQuery.find('\n'), std::string::npos);
    // Each 66-character step is a 64-character line plus CR LF, so the breaks sit at offsets 64,
    // 130, 196 and so on.
    for (std::size_t at = 64; at < base64.size(); at += 66) {
        ASSERT_EQ(base64.substr(at, 2), "\r\n") << at;
    }
    auto jpeg = foundation::base64Decode(base64);
    ASSERT_TRUE(jpeg);
    // Decoding the base64 and then the JPEG proves the payload is a whole image and not a
    // truncated one.
    auto image = kit::Image::decode(kit::Bytes(jpeg->begin(), jpeg->end()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 100);
    EXPECT_EQ(image->height(), 100);

    // Accepted: the same bytes are the avatar, shown at once.
    EXPECT_TRUE(hudShowed(kit::Hud::Kind::Success, "上传成功"));
    // The stored avatar must be exactly the bytes that were uploaded, not a fresh encoding.
    EXPECT_EQ(storedPicture(), *jpeg);
    auto shown = menu()->userHeaderBtn.lock()->imageForState(kit::ControlState::Normal);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width(), 100);
    EXPECT_FALSE(driver.topViewController() && dynamic_cast<kit::ImagePickerController*>(driver.topViewController()));

    // The console shows the address with the user key masked and the picture only by its length.
    std::string logged;
    for (const auto& line : console.lines())
        logged += line + "\n";
    EXPECT_NE(logged.find("appAction_savePicture.action?"), std::string::npos) << logged;
    // The logged length is that of the raw, still-escaped imageBase64 value. It is the distance
    // from "imageBase64=" to "&uid=" minus the 12 characters of "imageBase64=", which assumes uid
    // follows imageBase64 in the query.
    EXPECT_NE(logged.find("imageBase64=(" +
                          std::to_string(sent.rawQuery.find("&uid=") - sent.rawQuery.find("imageBase64=") - 12) +
                          " characters)"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("uk=***"), std::string::npos) << logged;
    // Neither the user key nor the first 40 base64 characters may appear anywhere in the console
    // output.
    EXPECT_EQ(logged.find("UK1"), std::string::npos);
    EXPECT_EQ(logged.find(base64.substr(0, 40)), std::string::npos);
}

TEST_F(LeftMenuTest, RefusedOrFailedUploadKeepsThePreviousAvatar) {
    struct Case {
        const char* what;
        Reply reply;
        kit::Hud::Kind kind;
        std::string text;
    };
    // A string "1" counts as a refusal that shows the server's msg. Five thousand nested brackets
    // must end as the generic network error, like any other unreadable body.
    const Case cases[] = {
        {"refused", Reply::text(R"({"status":0,"msg":"图片数据无效"})"), kit::Hud::Kind::Error, "图片数据无效"},
        {"status as text", Reply::text(R"({"status":"1","msg":"?"})"), kit::Hud::Kind::Error, "?"},
        {"dropped", Reply::dropped(), kit::Hud::Kind::Error, "网络错误"},
        {"wrong content type", Reply::json({{"status", 1}}), kit::Hud::Kind::Error, "网络错误"},
        {"server error", Reply::text(R"({"status":1})", "text/html", 500), kit::Hud::Kind::Error, "网络错误"},
        {"not JSON", Reply::text("<html>oops</html>"), kit::Hud::Kind::Error, "网络错误"},
        {"deep nesting", Reply::text(std::string(5000, '[') + std::string(5000, ']')), kit::Hud::Kind::Error,
         "网络错误"},
    };
    signIn();
    // These placeholder bytes are only compared, so every failed case must leave them unchanged.
    foundation::UserDefaults::standard().setData(UserModel::userPictureKey, "old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The HUD is reset on each pass so hudShowed sees only this case; the same 30 by 60 blue
        // picture is uploaded every time.
        kit::Hud::resetShared();
        exam.reply(kSavePicture, c.reply);
        pickFromLibrary(kit::Image::filled(30, 60, kit::Color::blueColor()));
        settle();
        driver.runUntilIdle();
        EXPECT_TRUE(hudShowed(c.kind, c.text));
        EXPECT_FALSE(hudShowedText("上传成功"));
        EXPECT_EQ(storedPicture(), "old");
    }
}

TEST_F(LeftMenuTest, UploadAcceptedAfterTheAccountChangedStoresNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> signedInMeanwhile;  // nothing: signed out
    };
    const Case cases[] = {{"signed out", std::nullopt}, {"another account", "demo@qirv.cn"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signIn();
        foundation::UserDefaults::standard().remove(UserModel::userPictureKey);
        // The reply is held so the account can change while the upload is still out; the picture
        // key was cleared, so any write would be seen.
        exam.reply(kSavePicture, Reply::text(R"({"status":1})").held());
        pickFromLibrary(kit::Image::filled(50, 50, kit::Color::redColor()));
        ASSERT_TRUE(exam.waitForHeld(1));
        if (c.signedInMeanwhile) {
            // A copy of the sample user with another email stands for a different account signing
            // in.
            UserModel other = sampleUser();
            other.email = *c.signedInMeanwhile;
            signIn(other);
        } else {
            // The upload's HUD blocks the menu's own sign-out; the record goes all the same.
            foundation::UserDefaults::standard().remove(UserModel::userDataKey);
            UserAct::post(nullptr, UserAct::logout);
        }
        exam.releaseAll();
        settle();
        driver.runUntilIdle();
        EXPECT_FALSE(storedPicture());
    }
}

TEST_F(LeftMenuTest, UploadAfterBindingSendsTheAccountsNewKey) {
    // The exam office knows only the key it handed out last, as after a binding.
    exam.reply("/kvt/appAction_updateData.action", Reply::text(R"({"status":1,"uk":"UK2"})"));
    exam.handle(kSavePicture, [](const support::RecordedRequest& r) {
        return r.param("uk") == std::optional<std::string>("UK2")
                   ? Reply::text(R"({"status":1})")
                   : Reply::text(R"({"status":0,"msg":"用户验证失败，请重新登录"})");
    });
    signIn();
    openDrawer();
    ASSERT_TRUE(driver.tap("设置"));
    driver.runUntilIdle();
    ASSERT_TRUE(driver.selectRow("绑定信息")) << kit::renderScreen();
    driver.runUntilIdle();
    ASSERT_TRUE(driver.type("mobphoneTextField", "13912345678")) << kit::renderScreen();
    ASSERT_TRUE(driver.tap("提交")) << kit::renderScreen();
    settle();
    driver.runUntilIdle();
    ASSERT_EQ(frontAlertMessage(), "修改成功") << kit::renderScreen();
    ASSERT_TRUE(driver.answerAlert("确定"));
    // The stored record must already carry the new key before the upload reads it.
    ASSERT_EQ(UserModel::load()->uk, "UK2");
    // This pops the settings screens off the outer navigation, back to the tab bar, so
    // pickFromLibrary can open the drawer.
    delegate->drawer->navigationController()->popToRootViewControllerAnimated(false);
    driver.runUntilIdle();

    pickFromLibrary(kit::Image::filled(40, 40, kit::Color::redColor()));
    finishedUpload("UK2");
    EXPECT_TRUE(hudShowed(kit::Hud::Kind::Success, "上传成功"));
    EXPECT_FALSE(hudShowedText("用户验证失败，请重新登录"));
    EXPECT_TRUE(storedPicture());
}

TEST_F(LeftMenuTest, CameraIsOfferedOnlyWhereThereIsOne) {
    signIn();
    kit::ImagePickerController::setCameraAvailable(false);
    openDrawer();
    ASSERT_TRUE(driver.tap("userHeaderBtn"));
    ASSERT_TRUE(driver.answerAlert("拍照"));
    driver.runUntilIdle();
    // Without a camera, choosing to take a photo shows an untitled alert with one confirm button
    // and no picker.
    EXPECT_EQ(frontAlertMessage(), "对不起，当前设备没有照相机");
    EXPECT_FALSE(frontAlertTitle());
    ASSERT_TRUE(driver.answerAlert("确定"));

    kit::ImagePickerController::setCameraAvailable(true);
    ASSERT_TRUE(driver.tap("userHeaderBtn"));
    ASSERT_TRUE(driver.answerAlert("拍照"));
    driver.runUntilIdle();
    auto* picker = dynamic_cast<kit::ImagePickerController*>(driver.topViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType, kit::ImagePickerSourceType::Camera);
    // Cancelled: the picker goes, nothing is sent.
    ASSERT_TRUE(kit::gestures::cancelPhoto(driver));
    driver.runUntilIdle();
    EXPECT_FALSE(dynamic_cast<kit::ImagePickerController*>(driver.topViewController()));
    EXPECT_TRUE(exam.requestsTo(kSavePicture).empty());
}

TEST_F(LeftMenuTest, SignOutForgetsTheUserAndTellsTheHomeMenu) {
    signIn();
    foundation::UserDefaults::standard().setData(UserModel::userPictureKey, "jpeg");
    int logouts = 0;
    // The observer is registered under owner, which lives to the end of the test; the lambda
    // counts only notifications whose info is "logout".
    auto owner = std::make_shared<int>(0);
    foundation::NotificationCenter::defaultCenter().addObserver(owner, UserAct::name,
                                                                [&](const foundation::Notification& n) {
                                                                    if (n.userInfo.value("info", "") == "logout")
                                                                        ++logouts;
                                                                });
    openDrawer();
    // Cancelled: nothing changes.
    ASSERT_TRUE(driver.tap("logoutBtn"));
    ASSERT_TRUE(driver.answerAlert("取消"));
    EXPECT_TRUE(UserModel::load());

    ASSERT_TRUE(driver.tap("logoutBtn"));
    ASSERT_TRUE(driver.answerAlert("注销"));
    driver.runUntilIdle();
    EXPECT_EQ(logouts, 1);
    EXPECT_FALSE(UserModel::load());
    EXPECT_FALSE(storedPicture());
    EXPECT_TRUE(hudShowed(kit::Hud::Kind::Success, "注销成功"));
    EXPECT_EQ(menu()->uname.lock()->text, "登录");
    EXPECT_TRUE(menu()->logoutBtn.lock()->hidden);
    // The drawer stays open after sign-out, with its header back in the signed-out state.
    EXPECT_TRUE(delegate->drawer->isLeftOpen());

    // The home menu heard it: its entries that need a user ask for a sign-in again.
    ASSERT_TRUE(driver.toggleDrawer());
    driver.runUntilIdle();
    ASSERT_TRUE(driver.tap("座位号"));
    driver.runUntilIdle();
    EXPECT_TRUE(dynamic_cast<LoginViewController*>(driver.topViewController())) << kit::renderScreen();
}

}  // namespace
