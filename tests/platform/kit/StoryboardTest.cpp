/*
 * Loads the fixture storyboard and nib to check how scenes are built. The tests cover which
 * controllers are made, outlets bound at creation, actions and segues run by taps, tab selection,
 * and nib owners receiving cell actions. A parametrised suite runs each faulty load and requires
 * its KitError message to name both what is missing and what does exist. Further tests rewrite
 * storyboards in temporary folders to check reloading of changed files and clamping of colours.
 * The last tests compare the renderer's text screen and the Driver's lookups by outlet, action,
 * text and tag.
 */
#include "FixtureClasses.h"
#include "KitFixture.h"

#include "foundation/Files.h"
#include "kit/Hud.h"
#include "support/OddFiles.h"

#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>

using namespace kittest;
using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

class Storyboards : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // The fixture classes are registered before any test loads the storyboard, so its scenes
        // can make the fixture controllers by class name.
        registerFixtureClasses();
    }
    // Looked up by name on each call; objects still differ between calls, because each
    // instantiation builds new ones.
    std::shared_ptr<kit::Storyboard> fixture() { return kit::Storyboard::named("Fixture"); }
};

TEST_F(Storyboards, InitialSceneIsANavigationAroundTheBoundForm) {
    auto root = fixture()->instantiateInitialViewController();
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(root);
    ASSERT_TRUE(nav);
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    auto login = std::dynamic_pointer_cast<FixtureLogin>(nav->viewControllers().front());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->sceneIdentifier, "login");
    EXPECT_EQ(login->storyboard()->name(), "Fixture");
    // Outlets are bound when the scene is made; the view itself still loads lazily.
    ASSERT_TRUE(login->uidTextField);
    EXPECT_EQ(login->uidTextField->placeholder, "请输入邮箱");
    EXPECT_EQ(login->uidTextField->keyboardType, kit::KeyboardEmail);
    // The storyboard makes the controller that owns the field its delegate.
    EXPECT_EQ(login->uidTextField->delegate, login.get());
    EXPECT_TRUE(login->passwordTextField->secureTextEntry);
    EXPECT_TRUE(login->remember->isOn());
    // view() loads the view on this first access; the colour is read back as 0-255 through red255.
    EXPECT_EQ(login->view().backgroundColor.red255(), 238);
    EXPECT_EQ(login->view().viewWithTag(7)->visibleTexts(), std::vector<std::string>{"用户协议"});
}

TEST_F(Storyboards, EachLoadMakesNewObjects) {
    // Two instantiations of the same scene give distinct controllers and distinct outlet objects.
    auto a = fixture()->instantiateViewControllerWithIdentifier("login");
    auto b = fixture()->instantiateViewControllerWithIdentifier("login");
    EXPECT_NE(a, b);
    EXPECT_NE(std::dynamic_pointer_cast<FixtureLogin>(a)->uidTextField,
              std::dynamic_pointer_cast<FixtureLogin>(b)->uidTextField);
}

TEST_F(Storyboards, ActionsAndSeguesRunOnTaps) {
    // The returned window is kept so the screen stays shown; the driver acts on the topmost
    // controller.
    auto window = show(fixture()->instantiateInitialViewController());
    auto* login = dynamic_cast<FixtureLogin*>(driver.topViewController());
    ASSERT_TRUE(login);
    // A tap by action name and a tap by visible text each call the controller, which records the
    // calls in tap order.
    EXPECT_TRUE(driver.tap("login:"));
    EXPECT_TRUE(driver.tap("注册"));
    EXPECT_EQ(login->calls, (std::vector<std::string>{"login loginButton", "register"}));
    // #7 taps the view with tag 7, whose segue pushes the terms scene; back then returns to the
    // login controller.
    EXPECT_TRUE(driver.tap("#7"));
    EXPECT_EQ(login->segueSeen, "toTerms");
    EXPECT_EQ(driver.topViewController()->title(), "协议");
    EXPECT_TRUE(driver.back());
    EXPECT_EQ(driver.topViewController(), login);
}

TEST_F(Storyboards, TabsAndTheirSelectionComeFromTheScene) {
    auto tabs = std::dynamic_pointer_cast<kit::TabBarController>(fixture()->instantiateViewControllerWithIdentifier("tabs"));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->viewControllers().size(), 2u);
    // The selected index, 1, comes from the scene instead of staying at 0.
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<FixtureScores>(tabs->viewControllers()[1]));
}

TEST_F(Storyboards, NibCellTakesItsOutletsAndTheOwnerItsActions) {
    FixtureCellOwner owner;
    // A nib load returns every top-level object, two here; loadLast returns the last of them cast
    // to the cell type.
    auto objects = kit::nib::load("FixtureCell", &owner);
    ASSERT_EQ(objects.size(), 2u);
    auto cell = kit::nib::loadLast<FixtureNibCell>("FixtureCell", &owner);
    ASSERT_TRUE(cell->title);
    EXPECT_EQ(cell->reuseIdentifier, "FixtureNibCell");
    EXPECT_EQ(cell->storyboardHeight, 80.0);
    auto* button = dynamic_cast<kit::Button*>(cell->contentView().subviews().at(1).get());
    ASSERT_TRUE(button);
    // Firing the button's event calls the owner's action, which counts it in maps.
    button->sendActions(kit::ControlEvent::TouchUpInside);
    EXPECT_EQ(owner.maps, 1);
}

// One error case: a name for the test, a load that must throw KitError, and the texts its message
// must contain.
struct ErrorCase {
    std::string name;
    std::function<void(kit::Storyboard&)> load;
    std::vector<std::string> mentions;
};

// Lets googletest print a case by its name.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class StoryboardErrors : public Storyboards, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(StoryboardErrors, NameWhatIsMissingAndWhatExists) {
    auto storyboard = fixture();
    // An exception of any other type escapes this catch and fails the test through googletest.
    try {
        GetParam().load(*storyboard);
        FAIL() << "no error";
    } catch (const kit::KitError& error) {
        for (const auto& text : GetParam().mentions) EXPECT_THAT(error.what(), HasSubstr(text));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kit, StoryboardErrors,
    ::testing::Values(
        ErrorCase{"MissingScene", [](kit::Storyboard& s) { s.instantiateViewControllerWithIdentifier("nowhere"); },
                  {"\"nowhere\"", "login", "scores", "join"}},
        ErrorCase{"MissingOutlet",
                  [](kit::Storyboard& s) { s.instantiateViewControllerWithIdentifier("missingOutlet"); },
                  {"nickTextField", "FixtureLogin", "uidTextField", "passwordTextField"}},
        ErrorCase{"MissingAction",
                  [](kit::Storyboard& s) { s.instantiateViewControllerWithIdentifier("missingAction"); },
                  {"logout:", "FixtureLogin", "login:", "register:"}},
        ErrorCase{"OutletOfTheWrongKind",
                  [](kit::Storyboard& s) { s.instantiateViewControllerWithIdentifier("wrongOutletKind"); },
                  {"uidTextField", "label"}},
        ErrorCase{"UnknownClass", [](kit::Storyboard& s) { s.instantiateViewControllerWithIdentifier("unknownClass"); },
                  {"NoSuchController", "FixtureLogin", "FixtureScores"}},
        ErrorCase{"BrokenPrototype",
                  [](kit::Storyboard& s) { s.instantiateViewControllerWithIdentifier("brokenPrototype"); },
                  {"grade", "FixtureScoreCell", "kmmc"}},
        ErrorCase{"OutletWithNothingToBelongTo",
                  [](kit::Storyboard& s) { s.instantiateViewControllerWithIdentifier("classlessPrototype"); },
                  {"orphan", "class"}},
        ErrorCase{"MissingSegue",
                  [](kit::Storyboard& s) {
                      auto login = s.instantiateViewControllerWithIdentifier("login");
                      login->performSegueWithIdentifier("toNowhere");
                  },
                  {"toNowhere", "toTerms"}},
        ErrorCase{"MissingStoryboard", [](kit::Storyboard&) { kit::Storyboard::named("Absent"); },
                  {"\"Absent\"", "Fixture"}},
        ErrorCase{"MissingNib", [](kit::Storyboard&) { kit::nib::load("AbsentCell", nullptr); },
                  {"\"AbsentCell\"", "FixtureCell"}},
        // A FIFO named as a storyboard is refused, never waited on; so is a device.
        ErrorCase{"AFifoForAStoryboard",
                  [](kit::Storyboard&) {
                      // The pid keeps the FIFO's name apart between test processes running at the
                      // same time.
                      const auto fifo = std::filesystem::temp_directory_path() /
                                        ("qirv-storyboard-fifo-" + std::to_string(::getpid()) + ".storyboard");
                      // An ASSERT failing here returns from the lambda, so the load is skipped if
                      // the FIFO cannot be made.
                      ASSERT_TRUE(support::makeOddFile(fifo, support::OddFile::Fifo));
                      try {
                          kit::Storyboard::fromFile(fifo);
                      } catch (...) {
                          std::filesystem::remove(fifo);
                          throw;
                      }
                  },
                  {"is not a regular file"}},
        ErrorCase{"ADeviceForAStoryboard", [](kit::Storyboard&) { kit::Storyboard::fromFile("/dev/zero"); },
                  {"/dev/zero is not a regular file"}},
        ErrorCase{"UnregisteredReuseIdentifier",
                  [](kit::Storyboard& s) {
                      // Asking the scores table for an identifier without a prototype must throw
                      // and name the identifier it does have.
                      auto scores = std::dynamic_pointer_cast<FixtureScores>(s.instantiateViewControllerWithIdentifier("scores"));
                      scores->tableView->dequeueReusableCellWithIdentifier("SeatCell", {0, 0});
                  },
                  {"SeatCell", "ScoreCell"}}),
    [](const auto& info) { return info.param.name; });

// Files are parsed once and shared by every instantiation; a file changed on disk is read again, and a
// broken new version is reported as before. Prototype cells made after a change keep the version their
// scene was made from.
TEST_F(Storyboards, AChangedFileIsReadAgainAndObjectsAreNeverShared) {
    // A folder per process keeps concurrent runs from sharing the file.
    const auto folder = std::filesystem::temp_directory_path() / ("qirv-storyboard-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "Changing.storyboard";
    auto write = [&](const std::string& title) {
        // Each write is atomic, so fromFile never sees a half-written file; the title goes into
        // both the scene and its label.
        ASSERT_TRUE(foundation::writeFileAtomically(
            file, "<storyboard initial=\"one\"><scene id=\"one\" title=\"" + title + "\"><view><label text=\"" +
                      title + "\"/></view></scene></storyboard>"));
    };
    write("第一版");
    auto first = kit::Storyboard::fromFile(file)->instantiateInitialViewController();
    // Loading the same file twice still gives separate controllers and views, so the tag set on
    // one leaves the other's unchanged.
    auto again = kit::Storyboard::fromFile(file)->instantiateInitialViewController();
    EXPECT_EQ(first->title(), "第一版");
    EXPECT_NE(first.get(), again.get());
    EXPECT_NE(&first->view(), &again->view());
    again->view().subviews().front()->tag = 9;
    EXPECT_NE(first->view().subviews().front()->tag, 9);

    // A new version on disk is read again, while controllers made from the old version keep its
    // title.
    write("第二版");
    EXPECT_EQ(kit::Storyboard::fromFile(file)->instantiateInitialViewController()->title(), "第二版");
    EXPECT_EQ(first->title(), "第一版");

    // A truncated file fails to parse and throws; once the folder is removed, loading the missing
    // file throws as well.
    ASSERT_TRUE(foundation::writeFileAtomically(file, "<storyboard><scene"));
    EXPECT_THROW(kit::Storyboard::fromFile(file), kit::KitError);
    std::filesystem::remove_all(folder);
    EXPECT_THROW(kit::Storyboard::fromFile(file), kit::KitError);
}

// Colour components beyond their range (a damaged or hand-edited file) are held to it: never converted out
// of range.
TEST_F(Storyboards, ColourComponentsBeyondTheirRangeAreHeldToIt) {
    struct Case {
        const char* text;
        int red255;
        double alpha;
    };
    // Traced: 3.3e80 and inf hold red at 255, while -1e99 and nan give 0. A fourth component is
    // alpha: 7 is held at 1, and -2 and nan give 0. Without a fourth component alpha is 1.
    const Case cases[] = {
        {"12,0,0", 12, 1},         {"3.3e80,0,0", 255, 1}, {"-1e99,0,0", 0, 1},     {"nan,0,0", 0, 1},
        {"10,20,30,7", 10, 1},     {"10,20,30,-2", 10, 0}, {"inf,0,0,nan", 255, 0},
    };
    const auto folder = std::filesystem::temp_directory_path() / ("qirv-colours-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "Colours.storyboard";
    // One file is rewritten for every case and loaded again, relying on fromFile reading a changed
    // file anew.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(foundation::writeFileAtomically(
            file, std::string("<storyboard initial=\"one\"><scene id=\"one\"><view backgroundColor=\"") + c.text +
                      "\"/></scene></storyboard>"));
        auto scene = kit::Storyboard::fromFile(file)->instantiateInitialViewController();
        EXPECT_EQ(scene->view().backgroundColor.red255(), c.red255);
        EXPECT_DOUBLE_EQ(scene->view().backgroundColor.alpha, c.alpha);
    }
    std::filesystem::remove_all(folder);
}

// ---- the renderer and the Driver on the fixture ---------------------------------------------------------

TEST_F(Storyboards, RendererShowsTheScreenInOrder) {
    auto window = show(fixture()->instantiateInitialViewController());
    // The renderer writes visible items top to bottom: the nav title with its bar button, then
    // labels. Text fields go in braces, with placeholders in parentheses, buttons in brackets, and
    // last the switch state.
    EXPECT_EQ(kit::renderScreen(),
              "== 登录 == [注册]\n"
              "Qirv自考 账号\n"
              "{(请输入邮箱)}\n"
              "{(请输入密码)}\n"
              "[登录]\n"
              "[用户协议]\n"
              "<on>\n");
    // Typing and toggling find controls by outlet name; the password shows one dot per character,
    // and the switch turns from on to off.
    ASSERT_TRUE(driver.type("uidTextField", "a@b.cn"));
    ASSERT_TRUE(driver.type("passwordTextField", "pw"));
    ASSERT_TRUE(driver.toggleSwitch("remember"));
    // The HUD and the alert are drawn after the screen's content, the alert as a boxed block with
    // its buttons numbered from 0.
    kit::Hud::shared().showWithStatus("登录中...", kit::Hud::Mask::Clear);
    kit::AlertView::make(std::nullopt, "请输入密码", {}, "好的")->show();
    EXPECT_EQ(kit::renderScreen(),
              "== 登录 == [注册]\n"
              "Qirv自考 账号\n"
              "{a@b.cn}\n"
              "{••}\n"
              "[登录]\n"
              "[用户协议]\n"
              "<off>\n"
              "(( ... 登录中... ))\n"
              "+-- alert\n"
              "| 请输入密码\n"
              "| [0 好的]\n"
              "+--\n");
}

TEST_F(Storyboards, RendererShowsBackButtonTabsAndRows) {
    auto tabs = std::dynamic_pointer_cast<kit::TabBarController>(fixture()->instantiateViewControllerWithIdentifier("tabs"));
    auto* scores = dynamic_cast<FixtureScores*>(tabs->viewControllers()[1].get());
    scores->rows = {{"高等数学", "88"}, {"英语", "75"}};
    // Wrapping the tabs in a navigation controller adds the title bar with the tabs' title, and
    // the selected tab is starred.
    auto nav = std::make_shared<kit::NavigationController>(tabs);
    tabs->setTitle("首页");
    auto window = show(nav);
    EXPECT_EQ(kit::renderScreen(),
              "== 首页 ==\n"
              "(*全部*|本年|上年)\n"
              "- 高等数学 | 88\n"
              "- 英语 | 75\n"
              "tabs: 协议 | *成绩*\n");
    // Pushing without animation shows the scene at once, with a back button named after the
    // previous title.
    nav->pushViewController(fixture()->instantiateViewControllerWithIdentifier("terms"), false);
    EXPECT_EQ(kit::renderScreen(), "[< 首页] == 协议 ==\n条款一\n");
}

TEST_F(Storyboards, StaticTableCombinesTheControllersAnswersWithItsCells) {
    auto join = std::dynamic_pointer_cast<FixtureJoin>(fixture()->instantiateViewControllerWithIdentifier("join"));
    // Outlets inside the static table's cells are bound to the controller.
    ASSERT_TRUE(join && join->rnField && join->phoneField);
    auto window = show(std::make_shared<kit::NavigationController>(join));
    auto& table = join->tableView();
    EXPECT_EQ(table.numberOfSections(), 2);
    EXPECT_EQ(table.numberOfRowsInSection(0), 2);
    // Heights differ per row, 50 and 70 here, and the first row starts 20 points down rather than
    // at 0.
    EXPECT_EQ(table.measuredHeight({0, 1}), 50);
    EXPECT_EQ(table.measuredHeight({1, 0}), 70);
    EXPECT_EQ(table.rectForRowAtIndexPath({0, 0}).minY(), 20);
    // The cell holds the controller's own field, so typing through the driver changes
    // join->rnField.
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0})->contentView().subviews().front(), join->rnField);
    EXPECT_TRUE(driver.type("rnField", "张三"));
    EXPECT_EQ(join->rnField->text(), "张三");
    // Selecting the row by its text reports section 1, row 0 to the controller.
    EXPECT_TRUE(driver.selectRow("提交"));
    EXPECT_EQ(join->tapped, (std::vector<kit::IndexPath>{{1, 0}}));
    EXPECT_EQ(kit::renderScreen(),
              "== 报名 ==\n"
              "# 联系人\n"
              "- {张三}\n"
              "- {(手机)}\n"
              "- 提交 >\n");
}

TEST_F(Storyboards, DriverFindsByOutletActionTextAndTag) {
    auto window = show(fixture()->instantiateInitialViewController());
    auto* login = dynamic_cast<FixtureLogin*>(driver.topViewController());
    // The same button is found by outlet name, by action name and by visible text; a text field is
    // found by its placeholder.
    EXPECT_EQ(driver.find("loginButton"), login->loginButton.get());
    EXPECT_EQ(driver.find("login:"), login->loginButton.get());
    EXPECT_EQ(driver.find("登录"), login->loginButton.get());
    EXPECT_EQ(driver.find("请输入邮箱"), login->uidTextField.get());
    EXPECT_EQ(driver.find("#7")->visibleTexts().front(), "用户协议");
    EXPECT_EQ(driver.find("忘记密码"), nullptr);  // hidden
    // A failed tap tests false, and its message names the text sought and lists outlets and texts
    // that do exist.
    auto missing = driver.tap("退出");
    EXPECT_FALSE(missing);
    EXPECT_THAT(missing.message, AllOf(HasSubstr("退出"), HasSubstr("loginButton"), HasSubstr("\"用户协议\"")));
}

} // namespace
