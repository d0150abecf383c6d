/*
 * Tests the add-activity form. On load the form fetches the activity modes and shows the current
 * time as the default date. Its first section offers pickers for date, mode and sub-mode; its
 * second section holds a photo row. Tests choose values through picker sheets, type title, address
 * and content, and submit. They then inspect the parameters sent to the add path, the notice, the
 * HUD, and whether the form went back to the list screen under it. `SetUp` fixes the clock and
 * registers successful replies for both paths, so a test overrides a reply before opening the
 * form.
 */
#include "ActivityFixture.h"

#include "community/MovableAddController.h"
#include "foundation/Digest.h"
#include "kit/DriverGestures.h"
#include "ui/PhotoPayload.h"

namespace {

using acttest::kAddPath;
using acttest::kModesPath;
using foundation::Json;
using support::Reply;

// Three modes. The third has a numeric id and an empty children list. A child's id is what goes
// out as the sub-mode.
const Json kModes = Json::array({
    {{"id", "1"},
     {"title", "线下活动"},
     {"children", Json::array({{{"id", "11"}, {"title", "讲座"}}, {{"id", "12"}, {"title", "交流会"}}})}},
    {{"id", "2"}, {"title", "线上活动"}, {"children", Json::array({{{"id", "21"}, {"title", "直播答疑"}}})}},
    {{"id", 3}, {"title", "其他"}, {"children", Json::array()}},
});

class MovableAddTest : public acttest::ActivityScreenTest {
protected:
    void SetUp() override {
        // Base setup runs first so the clock and replies are set on a ready fixture.
        ActivityScreenTest::SetUp();
        // Fixing the clock before any form opens makes the default date label predictable.
        setNow("2026-12-14 10:26:28");
        server.reply(kModesPath, Reply::json({{"status", 1}, {"data", kModes}}));
        server.reply(kAddPath, Reply::json({{"status", 1}, {"msg", "发布成功"}}));
    }

    // The form pushed over a screen standing for the activity list.
    std::shared_ptr<MovableAddController> openForm() {
        list = std::make_shared<kit::ViewController>();
        list->setTitle("精彩活动");
        navigation->pushViewController(list, false);
        auto form = make<MovableAddController>("ActAdd");
        navigation->pushViewController(form, false);
        settle();
        return form;
    }

    // Row (0,1) opens the date picker, (0,4) the mode picker, (0,5) the sub-mode picker, and (1,0)
    // the photo sheet.
    void tapRow(int section, int row) { ASSERT_TRUE(driver.selectRow(section, row)) << screenText(); }

    // Turns the front picker to `value` and presses done. A failed ASSERT only leaves this helper.
    void pick(const std::string& value) {
        ASSERT_TRUE(kit::gestures::pick(driver, value)) << screenText();
        ASSERT_TRUE(kit::gestures::pick(driver, "done"));
    }

    void chooseMode(const std::string& title) {
        tapRow(0, 4);
        pick(title);
    }
    void chooseSubMode(const std::string& title) {
        tapRow(0, 5);
        pick(title);
    }

    // Title and address are always typed, and content only when non-empty.
    void fill(const std::string& title, const std::string& address, const std::string& content = "") {
        ASSERT_TRUE(driver.type("titleField", title));
        ASSERT_TRUE(driver.type("adrTextField", address));
        if (!content.empty()) {
            ASSERT_TRUE(driver.type("contentTextField", content));
        }
    }

    void submit() {
        ASSERT_TRUE(driver.tap("提交")) << screenText();
        settle();
    }

    // Null when the front sheet is a date picker or when no sheet is open.
    static std::shared_ptr<kit::StringPickerSheet> stringSheet() {
        return std::dynamic_pointer_cast<kit::StringPickerSheet>(kit::PickerSheet::front());
    }

    std::shared_ptr<kit::ViewController> list;
};

TEST_F(MovableAddTest, FormLoadsTheModesAndShowsTheDateThatWillBeSent) {
    auto form = openForm();
    EXPECT_EQ(form->title(), "添加活动");
    EXPECT_EQ(server.requestsTo(kModesPath).size(), 1u);
    ASSERT_EQ(form->AllActmode().size(), 3u);
    EXPECT_EQ(form->AllActmode()[1].title, "线上活动");
    EXPECT_FALSE(indicatorOn());
    // The stored date and its label both follow the fixed clock in yyyy-MM-dd HH:mm:ss form.
    EXPECT_EQ(form->_date, "2026-12-14 10:26:28");
    EXPECT_EQ(form->dtimeLabel->text, "2026-12-14 10:26:28");
    EXPECT_EQ(form->actmodeLabel->text, "活动方式");
    EXPECT_EQ(form->numberOfSectionsInTableView(form->tableView()), 2);
    EXPECT_EQ(form->numberOfRowsInSection(form->tableView(), 0), 6);
    EXPECT_EQ(form->numberOfRowsInSection(form->tableView(), 1), 1);

    // Never opening the picker sends what the label showed.
    fill("数据结构小组", "自习室");
    submit();
    auto sent = server.requestsTo(kAddPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().param("dtime"), "2026-12-14 10:26:28");
}

TEST_F(MovableAddTest, DatePickerStartsAtTheShownMomentAndAllowsNothingEarlier) {
    auto form = openForm();
    tapRow(0, 1);
    auto sheet = std::dynamic_pointer_cast<kit::DatePickerSheet>(kit::PickerSheet::front());
    ASSERT_TRUE(sheet);
    // `parse` returns an optional; it is dereferenced because the text is known to be valid.
    const double loaded = *foundation::DateFormat::parse("2026-12-14 10:26:28", "yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(sheet->mode(), kit::DatePickerMode::DateAndTime);
    EXPECT_EQ(sheet->initialDate(), loaded);
    // The minimum equals the starting moment, so nothing earlier than the shown date can be
    // chosen.
    EXPECT_EQ(sheet->minimumDate, loaded);
    EXPECT_FALSE(sheet->title);
    // An earlier moment is held at the minimum.
    ASSERT_TRUE(sheet->chooseText("2026-12-01 08:00"));
    EXPECT_EQ(sheet->selectedDate(), loaded);
    // A date chosen to the minute shows in the label with ":00" seconds added.
    pick("2027-01-02 09:30");
    EXPECT_EQ(form->dtimeLabel->text, "2027-01-02 09:30:00");

    // Reopening the picker starts at the last chosen moment and uses it as the new minimum.
    tapRow(0, 1);
    sheet = std::dynamic_pointer_cast<kit::DatePickerSheet>(kit::PickerSheet::front());
    ASSERT_TRUE(sheet);
    const double chosen = *foundation::DateFormat::parse("2027-01-02 09:30:00", "yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(sheet->initialDate(), chosen);
    EXPECT_EQ(sheet->minimumDate, chosen);
    // Cancelling leaves the label as it was.
    ASSERT_TRUE(kit::gestures::pick(driver, "cancel"));
    EXPECT_EQ(form->dtimeLabel->text, "2027-01-02 09:30:00");
}

TEST_F(MovableAddTest, ModesAndSubModesArePickedByTitleAndSentById) {
    auto form = openForm();
    tapRow(0, 4);
    auto sheet = stringSheet();
    ASSERT_TRUE(sheet);
    // One column listing the mode titles in server order, opening at row 0.
    EXPECT_EQ(sheet->columns(), (std::vector<std::vector<std::string>>{{"线下活动", "线上活动", "其他"}}));
    EXPECT_EQ(sheet->selectedRow(0), 0);
    pick("线上活动");
    EXPECT_EQ(form->actmodeLabel->text, "线上活动");
    EXPECT_EQ(form->actmodeLabel->textColor, kit::Color::rgb(97, 135, 224));
    // The label shows the title, but the parameter holds the mode's id.
    EXPECT_EQ(form->ActAddParam["actmode"], "2");

    tapRow(0, 5);
    sheet = stringSheet();
    ASSERT_TRUE(sheet);
    // The sub-mode column holds only the children of the chosen mode.
    EXPECT_EQ(sheet->columns(), (std::vector<std::vector<std::string>>{{"直播答疑"}}));
    // Done without turning the wheel takes the first row.
    ASSERT_TRUE(kit::gestures::pick(driver, "done"));
    EXPECT_EQ(form->commmodeLabel->text, "直播答疑");
    EXPECT_EQ(form->commmodeLabel->textColor, kit::Color::rgb(97, 135, 224));
    EXPECT_EQ(form->ActAddParam["commmode"], "21");

    // A mode whose id is a number goes out as its digits.
    chooseMode("其他");
    EXPECT_EQ(form->ActAddParam["actmode"], "3");
}

TEST_F(MovableAddTest, AnotherModeClearsTheSubModeTheSameModeKeepsIt) {
    auto form = openForm();
    // The prompt text and colour are captured before any choice, to compare after a reset.
    const std::string prompt = form->commmodeLabel->text;
    const kit::Color promptColor = form->commmodeLabel->textColor;
    chooseMode("线下活动");
    chooseSubMode("交流会");
    EXPECT_EQ(form->ActAddParam["commmode"], "12");

    // Choosing the same mode again keeps the sub-mode already picked.
    chooseMode("线下活动");
    EXPECT_EQ(form->commmodeLabel->text, "交流会");
    EXPECT_EQ(form->ActAddParam["commmode"], "12");

    // A different mode restores the prompt text and colour and removes the sub-mode key entirely.
    chooseMode("线上活动");
    EXPECT_EQ(form->commmodeLabel->text, prompt);
    EXPECT_EQ(form->commmodeLabel->textColor, promptColor);
    EXPECT_FALSE(form->ActAddParam.contains("commmode"));

    fill("直播", "线上");
    submit();
    auto sent = server.requestsTo(kAddPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().param("actmode"), "2");
    EXPECT_EQ(sent.front().paramCount("commmode"), 0u);
}

TEST_F(MovableAddTest, AModeTitleBeginningWithDigitsStillOpensAtTheFirstRow) {
    // These modes have no children key, and the first title begins with digits.
    server.reply(kModesPath, Reply::json({{"status", 1},
                                          {"data", Json::array({{{"id", "7"}, {"title", "3人小组"}},
                                                                {{"id", "8"}, {"title", "线下活动"}}})}}));
    auto form = openForm();
    tapRow(0, 4);
    auto sheet = stringSheet();
    ASSERT_TRUE(sheet);
    // The leading digits are not taken as a row: the wheel still opens at row 0.
    EXPECT_EQ(sheet->selectedRow(0), 0);
    ASSERT_TRUE(kit::gestures::pick(driver, "done"));
    EXPECT_EQ(form->actmodeLabel->text, "3人小组");
    EXPECT_EQ(form->ActAddParam["actmode"], "7");
}

TEST_F(MovableAddTest, EmptyListsOpenNoPicker) {
    struct Case {
        const char* name;
        Reply modes;
    };
    // Five replies that each leave the mode list empty: a non-JSON body, a refusal, data that is
    // an object, an empty list, and a dropped connection.
    const Case cases[] = {
        {"NotJson", Reply::text("<html>")},
        {"NoData", Reply::json({{"status", 0}, {"msg", "无"}})},
        {"DataNotAList", Reply::json({{"status", 1}, {"data", {{"id", "1"}}}})},
        {"EmptyList", Reply::json({{"status", 1}, {"data", Json::array()}})},
        {"Dropped", Reply::dropped()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no picker, no modal and a bare stack, then sets its own modes
        // reply.
        kit::PickerSheet::reset();
        kit::modals::reset();
        navigation->popToRootViewControllerAnimated(false);
        server.reply(kModesPath, c.modes);
        auto form = openForm();
        EXPECT_TRUE(form->AllActmode().empty());
        tapRow(0, 4);
        EXPECT_FALSE(kit::PickerSheet::front());
        EXPECT_EQ(form->actmodeLabel->text, "活动方式");
        tapRow(0, 5);
        EXPECT_FALSE(kit::PickerSheet::front());
        // The sub-mode row asks for a mode first when none has been chosen.
        EXPECT_EQ(notice(), "请先选择活动方式");
        EXPECT_FALSE(indicatorOn());
    }

    // A mode without sub-modes (or whose sub-modes are no list) has nothing to pick either.
    kit::modals::reset();
    navigation->popToRootViewControllerAnimated(false);
    server.reply(kModesPath,
                 Reply::json({{"status", 1},
                              {"data", Json::array({{{"id", "3"}, {"title", "其他"}, {"children", Json::array()}},
                                                    {{"id", "4"}, {"title", "随意"}, {"children", "无"}}})}}));
    auto form = openForm();
    // After choosing a mode with unusable children, the sub-mode row opens nothing and, unlike the
    // no-mode case, shows no notice.
    for (const char* mode : {"其他", "随意"}) {
        SCOPED_TRACE(mode);
        chooseMode(mode);
        tapRow(0, 5);
        EXPECT_FALSE(kit::PickerSheet::front());
        EXPECT_EQ(notice(), std::nullopt);
    }
}

TEST_F(MovableAddTest, ThePhotoTravelsAsA100By100JpegInBase64Lines) {
    signIn("zhangwei@example.com");
    auto form = openForm();
    tapRow(1, 0);
    auto sheet = kit::modals::front();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalKind(), kit::Modal::Kind::Sheet);
    // The photo sheet has tag 101, no title, and three buttons: camera, library and cancel.
    EXPECT_EQ(sheet->tag, 101);
    EXPECT_FALSE(sheet->title);
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"拍照", "从手机相册中选择", "取消"}));
    ASSERT_TRUE(driver.answerAlert("从手机相册中选择"));
    auto* picker = dynamic_cast<kit::ImagePickerController*>(navigation->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType, kit::ImagePickerSourceType::PhotoLibrary);
    EXPECT_TRUE(picker->allowsEditing);
    // A 300 by 200 image is picked, so the 100 by 100 result shows the form resizes it.
    auto picked = kit::gestures::photo(driver, kit::Image::filled(300, 200, kit::Color::rgb(200, 40, 40)));
    ASSERT_TRUE(picked) << picked.message << screenText();
    settle();
    EXPECT_FALSE(navigation->presentedViewController());
    auto shown = form->actImg.lock();
    ASSERT_TRUE(shown && shown->image);
    EXPECT_EQ(shown->image->width(), 100);
    EXPECT_EQ(shown->image->height(), 100);
    ASSERT_TRUE(form->_encodedImageStr);

    chooseMode("线下活动");
    chooseSubMode("讲座");
    fill("数据结构小组", "自习室", "一起做真题");
    submit();
    auto sent = server.requestsTo(kAddPath);
    ASSERT_EQ(sent.size(), 1u);
    const std::string pic = sent.front().param("pic").value_or("");
    // Lines of 64 characters joined by CR LF, the last one possibly shorter.
    std::size_t start = 0;
    // Splits the payload at each CR LF: every complete line must be 64 characters, and the final
    // piece at most 64.
    while (true) {
        const auto end = pic.find("\r\n", start);
        const auto line = pic.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) {
            EXPECT_LE(line.size(), 64u);
            break;
        }
        EXPECT_EQ(line.size(), 64u);
        start = end + 2;
    }
    // At least one line break must exist, so a single unbroken line cannot pass.
    EXPECT_NE(pic.find("\r\n"), std::string::npos);
    // The decoder must accept the payload with its line breaks still in it.
    auto bytes = foundation::base64Decode(pic);
    ASSERT_TRUE(bytes);
    auto decoded = kit::Image::decode(kit::Bytes(bytes->begin(), bytes->end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 100);
    EXPECT_EQ(decoded->height(), 100);
    // The sent text equals `ui::photoPayload` of the same source image, so the form uses that
    // encoding.
    EXPECT_EQ(pic, ui::photoPayload(kit::Image::filled(300, 200, kit::Color::rgb(200, 40, 40))).base64);

    // Every parameter, in the order the HTTP client writes them.
    std::vector<std::string> keys;
    for (const auto& [key, value] : sent.front().pairs)
        keys.push_back(key);
    // The keys come out in alphabetical order.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"actmode", "adr", "commmode", "content", "dtime", "pic", "title", "uid"}));
    EXPECT_EQ(sent.front().param("actmode"), "1");
    EXPECT_EQ(sent.front().param("commmode"), "11");
    EXPECT_EQ(sent.front().param("title"), "数据结构小组");
    EXPECT_EQ(sent.front().param("adr"), "自习室");
    EXPECT_EQ(sent.front().param("content"), "一起做真题");
    EXPECT_EQ(sent.front().param("uid"), "zhangwei@example.com");
    // The CR LF of the photo's lines travel escaped.
    EXPECT_NE(sent.front().rawQuery.find("%0D%0A"), std::string::npos);
}

TEST_F(MovableAddTest, WithoutUserPhotoOrModesTheirKeysAreLeftOut) {
    openForm();
    fill("数据结构小组", "自习室");
    submit();
    auto sent = server.requestsTo(kAddPath);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : sent.front().pairs)
        keys.push_back(key);
    // Without a signed-in user, a photo or any mode, uid, pic, actmode and commmode are all
    // absent. The untouched content is still sent, empty.
    EXPECT_EQ(keys, (std::vector<std::string>{"adr", "content", "dtime", "title"}));
    EXPECT_EQ(sent.front().param("content"), "");
}

TEST_F(MovableAddTest, PhotoSheetWithoutCameraAndCancelledPicker) {
    kit::ImagePickerController::setCameraAvailable(false);
    auto form = openForm();
    tapRow(1, 0);
    ASSERT_TRUE(driver.answerAlert("拍照"));
    // Without a camera, choosing the camera shows a notice and presents nothing.
    EXPECT_EQ(notice(), "对不起，当前设备没有照相机");
    EXPECT_FALSE(navigation->presentedViewController());
    // Clearing modals lets the next sheet be the front one.
    kit::modals::reset();

    // The photo button opens the same sheet as the photo row.
    ASSERT_TRUE(driver.tap("addActPhotoBtn")) << screenText();
    ASSERT_TRUE(driver.answerAlert("从手机相册中选择"));
    ASSERT_TRUE(kit::gestures::cancelPhoto(driver));
    settle();
    EXPECT_FALSE(navigation->presentedViewController());
    // A cancelled picker leaves no encoded photo.
    EXPECT_FALSE(form->_encodedImageStr);

    kit::ImagePickerController::setCameraAvailable(true);
    tapRow(1, 0);
    ASSERT_TRUE(driver.answerAlert("拍照"));
    auto* picker = dynamic_cast<kit::ImagePickerController*>(navigation->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType, kit::ImagePickerSourceType::Camera);
}

TEST_F(MovableAddTest, NameAndAddressAreRequired) {
    struct Case {
        const char* title;
        const char* address;
        const char* notice;
    };
    // The title is checked before the address, so with both empty the title notice wins.
    const Case cases[] = {{"", "", "请输入活动名称"}, {"", "自习室", "请输入活动名称"}, {"小组", "", "请输入活动地址"}};
    openForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + "/" + c.address);
        kit::modals::reset();
        // The same form is reused across cases, so both fields are cleared before each one.
        ASSERT_TRUE(driver.clear("titleField"));
        ASSERT_TRUE(driver.clear("adrTextField"));
        // `*c.title` is false only for an empty C string.
        if (*c.title) {
            ASSERT_TRUE(driver.type("titleField", c.title));
        }
        if (*c.address) {
            ASSERT_TRUE(driver.type("adrTextField", c.address));
        }
        submit();
        EXPECT_EQ(notice(), c.notice);
        EXPECT_TRUE(server.requestsTo(kAddPath).empty());
    }
}

TEST_F(MovableAddTest, WithoutNetworkAtSubmissionNothingIsSent) {
    auto form = openForm();
    fill("小组", "自习室");
    networkOff();
    submit();
    EXPECT_EQ(notice(), "请检查网络");
    EXPECT_TRUE(server.requestsTo(kAddPath).empty());
    // The network check comes before the submitting HUD, so the HUD never shows.
    EXPECT_FALSE(kit::Hud::shared().isVisible());
    EXPECT_EQ(top(), form.get());
}

// The network is off before the form is pushed, so the form pops itself right after loading.
TEST_F(MovableAddTest, WithoutNetworkTheFormLeavesAtOnce) {
    networkOff();
    list = std::make_shared<kit::ViewController>();
    navigation->pushViewController(list, false);
    navigation->pushViewController(make<MovableAddController>("ActAdd"), false);
    settle();
    EXPECT_EQ(top(), list.get());
    std::vector<std::string> shown;
    // The HUD history, not the current HUD, is searched, since the message may already be gone.
    for (const auto& m : kit::Hud::shared().history()) shown.push_back(m.text);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "没有网络"), shown.end());
}

// One add reply and its outcome. `backOnList` means the form was popped to the list screen.
struct AnswerCase {
    const char* name;
    Reply reply;
    std::optional<std::string> notice;
    bool backOnList;
    friend void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }
};

class MovableAddAnswers : public MovableAddTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(MovableAddAnswers, ShowWhatTheServerSaid) {
    const auto& c = GetParam();
    server.reply(kAddPath, c.reply);
    auto form = openForm();
    fill("数据结构小组", "自习室", "真题");
    submit();
    SCOPED_TRACE(screenText());
    EXPECT_EQ(notice(), c.notice);
    EXPECT_EQ(top() == list.get(), c.backOnList);
    EXPECT_FALSE(kit::Hud::shared().isVisible());
    EXPECT_FALSE(form->isSubmitting());
    if (!c.backOnList) {
        EXPECT_EQ(form->titleField->text(), "数据结构小组");
        EXPECT_EQ(form->adrTextField->text(), "自习室");
    }
}

// Only a numeric status of 1 publishes and returns to the list. Unlike the join form, a refusal
// with a msg keeps the form open. A textual "1" counts as a failure. A non-JSON body under a JSON
// content type stays silent. A body of another content type, a 500 status or a dropped connection
// shows the network error notice.
INSTANTIATE_TEST_SUITE_P(
    Answers, MovableAddAnswers,
    testing::Values(AnswerCase{"Published", Reply::json({{"status", 1}}), "发布成功", true},
                    AnswerCase{"Refused", Reply::json({{"status", 0}, {"msg", "活动时间不能早于当前时间"}}),
                               "活动时间不能早于当前时间", false},
                    AnswerCase{"RefusedWithoutMessage", Reply::json({{"status", 0}}), std::nullopt, false},
                    AnswerCase{"StatusAsTextIsAFailure", Reply::json({{"status", "1"}, {"msg", "状态无效"}}),
                               "状态无效", false},
                    AnswerCase{"NotJson", Reply::text("<html>", "application/json"), std::nullopt, false},
                    AnswerCase{"OtherContentType", Reply::text(R"({"status":1})", "text/html"), "网络错误", false},
                    AnswerCase{"ServerError", Reply::json({{"status", 1}}, 500), "网络错误", false},
                    AnswerCase{"TransportError", Reply::dropped(), "网络错误", false}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(MovableAddTest, TapsWhileAPublicationIsUnderWayAreIgnored) {
    // The held first reply is a refusal, so the form stays open for the second submission.
    server.replySequence(kAddPath, {Reply::json({{"status", 0}}).held(), Reply::json({{"status", 1}})});
    auto form = openForm();
    fill("小组", "自习室");
    ASSERT_TRUE(driver.tap("提交"));
    ASSERT_TRUE(server.waitForHeld(1));
    EXPECT_TRUE(form->isSubmitting());
    EXPECT_EQ(kit::Hud::shared().status(), "正在提交...");
    // While submitting, the HUD shows its status and blocks touches.
    EXPECT_TRUE(kit::Hud::shared().blocksTouches());
    // Calling `addAct` directly, bypassing the button, checks that the guard sits in the method
    // itself.
    form->addAct();
    form->addAct();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(server.requestsTo(kAddPath).size(), 1u);

    // Releasing the held refusal ends the submission and should clear the flag.
    server.releaseAll();
    settle();
    EXPECT_FALSE(form->isSubmitting());
    submit();
    EXPECT_EQ(server.requestsTo(kAddPath).size(), 2u);
    EXPECT_EQ(notice(), "发布成功");
}

} // namespace
