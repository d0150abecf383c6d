/*
 * Exercises the test driver's taps against every kind of blocker: disabled controls, hidden
 * parents, views that take no touches, touch-catching HUDs, alerts and action sheets. The
 * parameterised suite builds a fresh Form per case and shows its navigation controller. It applies
 * the case's block and expects the tap to be refused, the action not to fire, and the reason to
 * appear both in the tap's message and in the driver's refusal log. It then lifts the blocker and
 * expects the same tap to land. The remaining tests cover HUDs that pass touches through, HUDs
 * scoped to one view, bar buttons and back, segments and switches, tap recognisers and background
 * touches.
 */
#include "KitFixture.h"

#include <gmock/gmock.h>

#include <functional>

using ::testing::HasSubstr;

namespace {

// A form with a login button and a bar button; blockers are put in its way one at a time.
struct Form {
    std::shared_ptr<kit::ViewController> screen = std::make_shared<kit::ViewController>();
    std::shared_ptr<kit::View> panel = std::make_shared<kit::View>(kit::Rect{0, 64, 320, 200});
    std::shared_ptr<kit::Button> login = std::make_shared<kit::Button>(kit::Rect{20, 20, 280, 40});
    // Assigned in the constructor, so that the BarButtons test can disable this item by hand.
    std::shared_ptr<kit::BarButtonItem> save;
    std::shared_ptr<kit::NavigationController> nav;
    // Set only by the InstanceHudOverTheScreen blocker; it is kept on the form so the unblock
    // lambda can remove the same HUD the block lambda created.
    std::shared_ptr<kit::Hud> instance;
    // Counts TouchUpInside actions on the login button; staying at 0 after a refused tap proves
    // the refusal happened before any action ran.
    int logins = 0;
    int saves = 0;

    // The button and the screen both carry the title "登录", and that is the text the suite taps.
    // The HiddenParent case expects that name back in its refusal message.
    Form() {
        login->setTitle("登录");
        login->addTarget(kit::ControlEvent::TouchUpInside, [this] { ++logins; });
        panel->addSubview(login);
        screen->view().addSubview(panel);
        screen->setTitle("登录");
        save = kit::BarButtonItem::titled("保存", kit::BarButtonStyle::Done, [this] { ++saves; });
        screen->navigationItem().setRightBarButtonItem(save);
        // The root is an empty controller, so pushing the form's screen gives exactly one level to
        // go back from; after one back() the driver reports "no back button".
        nav = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
        nav->pushViewController(screen, false);
    }
};

// block puts the obstacle in place and unblock removes it; reason is a substring expected in both
// the refused tap's message and the newest refusal entry.
struct Blocker {
    std::string name;
    std::function<void(Form&)> block;
    std::function<void(Form&)> unblock;
    std::string reason;
};

// Lets gtest print a parameter by its name in failure output instead of dumping the struct's
// bytes.
void PrintTo(const Blocker& b, std::ostream* os) { *os << b.name; }

class BlockedTaps : public kittest::KitTest, public ::testing::WithParamInterface<Blocker> {};

TEST_P(BlockedTaps, AreRefusedAndReportedUntilTheBlockerGoes) {
    Form form;
    auto window = show(form.nav);
    GetParam().block(form);
    auto refused = driver.tap("登录");
    EXPECT_FALSE(refused);
    EXPECT_THAT(refused.message, HasSubstr(GetParam().reason));
    EXPECT_EQ(form.logins, 0);
    // An ASSERT here stops the test before back() is called on an empty list.
    ASSERT_FALSE(driver.refusals().empty());
    EXPECT_THAT(driver.refusals().back(), HasSubstr(GetParam().reason));
    GetParam().unblock(form);
    EXPECT_TRUE(driver.tap("登录"));
    EXPECT_EQ(form.logins, 1);
}

// The final lambda names each instantiation after Blocker::name, e.g.
// Kit/BlockedTaps.AreRefusedAndReportedUntilTheBlockerGoes/Disabled.
INSTANTIATE_TEST_SUITE_P(
    Kit, BlockedTaps,
    ::testing::Values(
        Blocker{"Disabled", [](Form& f) { f.login->setEnabled(false); }, [](Form& f) { f.login->setEnabled(true); },
                "disabled"},
        Blocker{"HiddenParent", [](Form& f) { f.panel->hidden = true; }, [](Form& f) { f.panel->hidden = false; },
                "登录"},
        Blocker{"InteractionOff", [](Form& f) { f.panel->userInteractionEnabled = false; },
                [](Form& f) { f.panel->userInteractionEnabled = true; }, "does not take touches"},
        Blocker{"SharedHudWithClearMask",
                [](Form&) { kit::Hud::shared().showWithStatus("登录中...", kit::Hud::Mask::Clear); },
                [](Form&) { kit::Hud::shared().dismiss(); }, "登录中..."},
        Blocker{"UtilityHudCatchingTouches",
                [](Form&) {
                    // showText takes no mask argument, so the Clear default is set first; that
                    // default is what makes the text HUD catch touches.
                    kit::Hud::svp().setDefaultMaskType(kit::Hud::Mask::Clear);
                    kit::Hud::svp().showText("分享成功");
                },
                [](Form&) { kit::Hud::svp().dismiss(); },
                "分享成功"},
        Blocker{"InstanceHudOverTheScreen",
                [](Form& f) {
                    // over() adds the HUD as a subview of the screen's view, so the unblock lambda
                    // detaches it with removeFromSuperview rather than dismiss.
                    f.instance = kit::Hud::over(f.screen->view());
                    f.instance->show(kit::Hud::Mask::Black);
                },
                [](Form& f) { f.instance->removeFromSuperview(); }, "HUD"},
        // A refusal behind an alert or sheet says what answers it.
        Blocker{"AlertOnScreen", [](Form&) { kit::AlertView::make(std::nullopt, "请输入邮箱", {}, "好的")->show(); },
                [](Form&) { kit::modals::tap("好的"); },
                "is behind an alert (请输入邮箱): answer it with `alert 好的`"},
        Blocker{"TitledAlertOfTwoButtons",
                [](Form&) { kit::AlertView::make("提交成功", "请等待审核", {}, "取消", {"确定"})->show(); },
                [](Form&) { kit::modals::tap("确定"); },
                "is behind an alert (提交成功) with buttons [0 取消] [1 确定]: answer it with `alert TITLE` or "
                "`alert N`"},
        Blocker{"UntitledSheetNamedByItsButtons",
                [](Form& f) {
                    // The sheet has no title, so the expected message names it by its buttons.
                    // Cancel is listed last, as [2 取消], after the two other buttons.
                    kit::ActionSheet::make(std::nullopt, {}, "取消", std::nullopt, {"拍照", "从手机相册中选择"})
                        ->showInView(f.screen->view());
                },
                [](Form&) { kit::modals::tap("取消"); },
                "is behind a sheet with buttons [0 拍照] [1 从手机相册中选择] [2 取消]: answer it with `alert "
                "TITLE` or `alert N`"}),
    [](const auto& info) { return info.param.name; });

class Driving : public kittest::KitTest {};

// A status shown with no mask lets touches through, so the login tap lands even while the HUD is
// visible.
TEST_F(Driving, AHudThatLetsTouchesThroughBlocksNothing) {
    Form form;
    auto window = show(form.nav);
    kit::Hud::shared().showWithStatus("搜索中");
    EXPECT_TRUE(driver.tap("登录"));
    EXPECT_EQ(form.logins, 1);
}

// The masked HUD sits over a sibling view of the panel, not over the panel, so the login button
// outside it stays tappable.
TEST_F(Driving, AnInstanceHudBlocksOnlyItsOwnView) {
    Form form;
    auto window = show(form.nav);
    auto other = std::make_shared<kit::View>();
    form.screen->view().addSubview(other);
    auto hud = kit::Hud::over(*other);
    hud->show(kit::Hud::Mask::Clear);
    EXPECT_TRUE(driver.tap("登录"));
}

// The bar button and back go through the same checks as a tap. A disabled item is refused without
// firing its action. Back is refused while a clear-mask HUD is up and works after dismissal. A
// second back() finds no back button on the root.
TEST_F(Driving, BarButtonsBackAndTabsGoThroughTheSameChecks) {
    Form form;
    auto window = show(form.nav);
    EXPECT_TRUE(driver.tap("保存"));
    EXPECT_EQ(form.saves, 1);
    form.save->enabled = false;
    EXPECT_FALSE(driver.tap("保存"));
    EXPECT_EQ(form.saves, 1);
    kit::Hud::shared().showWithStatus("正在提交...", kit::Hud::Mask::Clear);
    EXPECT_FALSE(driver.back());
    kit::Hud::shared().dismiss();
    EXPECT_TRUE(driver.back());
    EXPECT_FALSE(driver.back());
    EXPECT_THAT(driver.back().message, HasSubstr("no back button"));
}

// The control starts with no selection (-1). Index 4 is out of range for four segments and is
// refused. Tapping the switch turns it on and toggleSwitch turns it off. The log holds just three
// entries, so the refused selection sent no action.
TEST_F(Driving, SegmentsAndSwitchesSendTheirActions) {
    auto screen = std::make_shared<kit::ViewController>();
    auto segments = std::make_shared<kit::SegmentedControl>(std::vector<std::string>{"A", "B", "C", "D"});
    segments->outletName = "segement";
    auto toggle = std::make_shared<kit::Switch>();
    toggle->outletName = "push";
    std::vector<std::string> log;
    segments->addTarget(kit::ControlEvent::ValueChanged,
                        [&](kit::View& v, const kit::Touch&) {
                            log.push_back("segment " + std::to_string(dynamic_cast<kit::SegmentedControl&>(v).selectedSegmentIndex));
                        });
    toggle->addTarget(kit::ControlEvent::ValueChanged, [&](kit::View& v, const kit::Touch&) {
        log.push_back(dynamic_cast<kit::Switch&>(v).isOn() ? "on" : "off");
    });
    screen->view().addSubview(segments);
    screen->view().addSubview(toggle);
    auto window = show(screen);
    EXPECT_EQ(segments->selectedSegmentIndex, -1);
    EXPECT_TRUE(driver.selectSegment("segement", 2));
    EXPECT_FALSE(driver.selectSegment("segement", 4));
    EXPECT_TRUE(driver.tap("push"));
    EXPECT_TRUE(driver.toggleSwitch("push"));
    EXPECT_EQ(log, (std::vector<std::string>{"segment 2", "on", "off"}));
}

// A tap recogniser makes a plain label tappable; the second label has none, so the driver refuses
// it and says it does not respond to taps.
TEST_F(Driving, TapRecognisersMakePlainViewsTappable) {
    auto screen = std::make_shared<kit::ViewController>();
    auto label = std::make_shared<kit::Label>();
    label->text = "检查更新";
    auto plain = std::make_shared<kit::Label>();
    plain->text = "版本 13.0";
    int taps = 0;
    label->addTapGestureRecognizer([&](kit::View&, const kit::Touch&) { ++taps; });
    screen->view().addSubview(label);
    screen->view().addSubview(plain);
    auto window = show(screen);
    EXPECT_TRUE(driver.tap("检查更新"));
    EXPECT_EQ(taps, 1);
    auto refused = driver.tap("版本 13.0");
    EXPECT_FALSE(refused);
    EXPECT_THAT(refused.message, HasSubstr("does not respond to taps"));
}

TEST_F(Driving, TouchingTheBackgroundReachesTheScreen) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto screen = std::make_shared<kittest::Recorder>("S", log);
    auto window = show(screen);
    // Clearing the log after show() drops whatever the screen recorded while appearing, so only
    // the background touch is compared.
    log->clear();
    EXPECT_TRUE(driver.touchBackground());
    EXPECT_EQ(*log, std::vector<std::string>{"S touches"});
}

} // namespace
