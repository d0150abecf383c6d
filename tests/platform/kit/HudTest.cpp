/*
 * Checks the HUD's timing, history, masks and instances, moving the run-loop clock forward with
 * driver.wait. Spinner, shimmer and progress HUDs stay up, while success, error, info, image and
 * text HUDs close after a duration that grows with the text. A set display duration replaces that
 * duration. A new message replaces the old one and its timer. Each HUD's history and the run-wide
 * list are capped at kHistoryLimit. The mask alone decides whether touches are caught. Completion
 * blocks are queued to the run loop on dismissal.
 */
#include "KitFixture.h"

#include <functional>

namespace {

using Kind = kit::Hud::Kind;

// dismissesItself says whether the kind closes on its own after ownDurationFor(text).
struct KindCase {
    std::string name;
    std::function<void(kit::Hud&)> show;
    Kind kind;
    bool dismissesItself;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class HudKinds : public kittest::KitTest, public ::testing::WithParamInterface<KindCase> {};

// Waits to just before the text's own duration, then just past it, then a further 60 s. The only
// difference between kinds is whether the HUD is still up afterwards.
TEST_P(HudKinds, StayOrCloseOnTheClock) {
    auto& hud = kit::Hud::shared();
    GetParam().show(hud);
    EXPECT_TRUE(hud.isVisible());
    EXPECT_EQ(hud.currentKind(), GetParam().kind);
    EXPECT_EQ(hud.status(), "网络错误");
    double own = kit::Hud::ownDurationFor("网络错误");
    driver.wait(own - 0.01);
    EXPECT_TRUE(hud.isVisible());
    driver.wait(0.02);
    EXPECT_EQ(hud.isVisible(), !GetParam().dismissesItself);
    driver.wait(60);
    EXPECT_EQ(hud.isVisible(), !GetParam().dismissesItself);
}

INSTANTIATE_TEST_SUITE_P(
    Kit, HudKinds,
    ::testing::Values(
        KindCase{"Spinner", [](kit::Hud& h) { h.showWithStatus("网络错误"); }, Kind::Spinner, false},
        KindCase{"Shimmering", [](kit::Hud& h) { h.showShimmering("网络错误"); }, Kind::Shimmering, false},
        KindCase{"Progress", [](kit::Hud& h) { h.showProgress(0.5f, "网络错误"); }, Kind::Progress, false},
        KindCase{"Success", [](kit::Hud& h) { h.showSuccessWithStatus("网络错误"); }, Kind::Success, true},
        KindCase{"Error", [](kit::Hud& h) { h.showErrorWithStatus("网络错误"); }, Kind::Error, true},
        KindCase{"Info", [](kit::Hud& h) { h.showInfoWithStatus("网络错误"); }, Kind::Info, true},
        KindCase{"ImageWithoutImage", [](kit::Hud& h) { h.showImage(std::nullopt, "网络错误"); }, Kind::Image, true},
        KindCase{"TextAlone", [](kit::Hud& h) { h.showText("网络错误"); }, Kind::Text, true}),
    [](const auto& info) { return info.param.name; });

class Huds : public kittest::KitTest {};

// Empty text gives the 1.5 s floor, and 500 characters reach the 5.0 s cap. The Chinese string is
// 12 characters twice plus "..", 26 UTF-16 units in all, so it times the same as 26 ASCII letters.
TEST_F(Huds, OwnDurationGrowsWithTheTextWithinBounds) {
    EXPECT_DOUBLE_EQ(kit::Hud::ownDurationFor(""), 1.5);
    EXPECT_GT(kit::Hud::ownDurationFor(std::string(40, 'x')), kit::Hud::ownDurationFor(std::string(20, 'x')));
    EXPECT_DOUBLE_EQ(kit::Hud::ownDurationFor(std::string(500, 'x')), 5.0);
    // Counted in UTF-16 units, not bytes.
    EXPECT_DOUBLE_EQ(kit::Hud::ownDurationFor("订单提交成功，请前去支付订单提交成功，请前去支付.."),
                     kit::Hud::ownDurationFor(std::string(26, 'x')));
}

// The 2.0 s display duration wins over the 200-character text's own duration, so the HUD closes
// between 1.99 s and 2.01 s.
TEST_F(Huds, ADisplayDurationOverridesTheOwnOne) {
    auto& hud = kit::Hud::svp();
    hud.setDisplayDuration(2.0);
    hud.showText(std::string(200, 'x'));
    driver.wait(1.99);
    EXPECT_TRUE(hud.isVisible());
    driver.wait(0.02);
    EXPECT_FALSE(hud.isVisible());
}

// The success message would close itself, but the spinner shown 1 s later replaces it and cancels
// its timer, so the HUD is still up 10 s on. The two history entries are 1.0 s apart.
TEST_F(Huds, ANewMessageReplacesTheOldAndItsTimer) {
    auto& hud = kit::Hud::shared();
    hud.showSuccessWithStatus("登录成功");
    driver.wait(1.0);
    hud.showWithStatus("请求数据...");
    driver.wait(10);
    EXPECT_TRUE(hud.isVisible());
    EXPECT_EQ(hud.status(), "请求数据...");
    hud.dismiss();
    EXPECT_FALSE(hud.isVisible());
    ASSERT_EQ(hud.history().size(), 2u);
    EXPECT_EQ(hud.history()[0].kind, Kind::Success);
    EXPECT_DOUBLE_EQ(hud.history()[1].time - hud.history()[0].time, 1.0);
    EXPECT_EQ(kit::Hud::allMessages().back().text, "请求数据...");
}

// A long run shows a message per request on two HUDs; each HUD's history and the run's keep only the latest.
TEST_F(Huds, ALongRunKeepsOnlyTheLatestMessages) {
    auto& shared = kit::Hud::shared();
    auto& svp = kit::Hud::svp();
    // Each round adds one message to each HUD, so each HUD keeps its last kHistoryLimit rounds,
    // while the run-wide list, fed two per round, keeps only half that many rounds. With a limit
    // of 4 there are 12 rounds: shared keeps 请求 8 to 11, and the run-wide list holds 请求 10, 上传 10,
    // 请求 11, 上传 11.
    const std::size_t rounds = 3 * kit::Hud::kHistoryLimit;
    for (std::size_t i = 0; i < rounds; ++i) {
        shared.showWithStatus("请求 " + std::to_string(i));
        svp.showProgress(0.5f, "上传 " + std::to_string(i));
    }
    const auto last = std::to_string(rounds - 1);

    ASSERT_EQ(shared.history().size(), kit::Hud::kHistoryLimit);
    EXPECT_EQ(shared.history().front().text, "请求 " + std::to_string(rounds - kit::Hud::kHistoryLimit));
    EXPECT_EQ(shared.history().back().text, "请求 " + last);
    ASSERT_EQ(svp.history().size(), kit::Hud::kHistoryLimit);
    EXPECT_EQ(svp.history().back().text, "上传 " + last);

    const auto& all = kit::Hud::allMessages();
    ASSERT_EQ(all.size(), kit::Hud::kHistoryLimit);
    EXPECT_EQ(all.back().text, "上传 " + last);
    EXPECT_EQ(all[all.size() - 2].text, "请求 " + last) << "the run's history keeps every HUD's messages in order";
    EXPECT_EQ(all.front().text, "请求 " + std::to_string(rounds - kit::Hud::kHistoryLimit / 2));

    // resetShared also empties the run-wide message list.
    kit::Hud::resetShared();
    EXPECT_TRUE(kit::Hud::allMessages().empty());
}

// No mask and Mask::None let touches through, while Clear and Black catch them. A dismissed HUD
// catches nothing. A default mask applies to a later message shown without one.
TEST_F(Huds, MasksDecideWhetherTouchesAreCaught) {
    auto& hud = kit::Hud::shared();
    struct MaskCase {
        const char* name;
        std::optional<kit::Hud::Mask> mask;
        bool blocks;
    };
    for (auto c : {MaskCase{"no mask", std::nullopt, false}, MaskCase{"Mask::None", kit::Hud::Mask::None, false},
                   MaskCase{"Mask::Clear", kit::Hud::Mask::Clear, true},
                   MaskCase{"Mask::Black", kit::Hud::Mask::Black, true}}) {
        SCOPED_TRACE(c.name);
        hud.showWithStatus("登录中...", c.mask);
        EXPECT_EQ(hud.blocksTouches(), c.blocks);
    }
    hud.dismiss();
    EXPECT_FALSE(hud.blocksTouches());
    hud.setDefaultMaskType(kit::Hud::Mask::Clear);
    hud.showSuccessWithStatus("好");
    EXPECT_TRUE(hud.blocksTouches());
}

// over() adds exactly one subview to the host and renders there. History records the HUD under the
// host's outlet name, and the shared HUD is untouched.
TEST_F(Huds, AnInstanceSitsOnItsViewAndGoesWithIt) {
    kit::View host;
    host.outletName = "page";
    auto hud = kit::Hud::over(host);
    ASSERT_EQ(host.subviews().size(), 1u);
    hud->showShimmering("网络异常,下拉重试");
    EXPECT_EQ(kit::renderView(host), "(( ~ 网络异常,下拉重试 ))\n");
    EXPECT_EQ(hud->history().front().hud, "page");
    EXPECT_FALSE(kit::Hud::shared().isVisible());
    hud->removeFromSuperview();
    EXPECT_TRUE(host.subviews().empty());
}

// The block runs when the 1.0 s error closes itself. A dismiss while nothing is visible runs
// nothing. The spinner stays up through 30 s; its dismiss queues the block, which runs only when
// the run loop idles. After replacement only the new block runs.
TEST_F(Huds, TheCompletionBlockRunsAtEveryDismissalOfTheVisibleHud) {
    auto& hud = kit::Hud::svp();
    int runs = 0;
    hud.setCompleteBlock([&] { ++runs; });
    hud.setDisplayDuration(1.0);
    hud.showErrorWithStatus("分享失败");
    driver.wait(1.0);
    EXPECT_FALSE(hud.isVisible());
    EXPECT_EQ(runs, 1);
    // Dismissing what is not visible runs nothing.
    hud.dismiss();
    driver.runUntilIdle();
    EXPECT_EQ(runs, 1);
    // A spinner that follows, dismissed later, runs the earlier message's block again.
    hud.showWithStatus("分享中");
    driver.wait(30);
    EXPECT_EQ(runs, 1);
    hud.dismiss();
    EXPECT_EQ(runs, 1);  // queued, not run inside dismiss
    driver.runUntilIdle();
    EXPECT_EQ(runs, 2);
    int replaced = 0;
    hud.setCompleteBlock([&] { ++replaced; });
    hud.showSuccessWithStatus("分享成功");
    driver.wait(1.0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(replaced, 1);
}

// The colour, the offset of 224 − 49 = 175 and the error image set before showing all survive
// later shows; the error message then uses that image as its current image.
TEST_F(Huds, StyleOffsetAndImagesAreKept) {
    auto& hud = kit::Hud::svp();
    hud.hudBackgroundColor = kit::Color::rgb(92, 93, 94);
    hud.setOffsetFromCenter({0, 224 - 49});
    hud.errorImage = kit::Image::named("SVP.bundle/red");
    hud.showErrorWithStatus("失败");
    hud.showSuccessWithStatus("成功");
    EXPECT_EQ(hud.offsetFromCenter().y, 175);
    EXPECT_EQ(hud.hudBackgroundColor.green255(), 93);
    hud.showErrorWithStatus("失败");
    ASSERT_TRUE(hud.currentImage());
    EXPECT_EQ(hud.currentImage()->name(), "SVP.bundle/red");
}

} // namespace
