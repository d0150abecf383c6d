/*
 * Tests CoreSVP's static message calls against the shared kit::Hud by driving the main RunLoop by
 * hand: run() drains queued work and wait() moves its clock forward. SetUp resets the run loop,
 * the application, the hud and CoreSVP so each test starts from nothing. The cases cover each
 * message type, house styling and durations, the lowered offset, the wait after a spinner,
 * completion blocks, progress clamping and calls made on other threads.
 */
#include "ui/CoreSVP.h"

#include "foundation/RunLoop.h"
#include "kit/Application.h"
#include "kit/Hud.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using Kind = kit::Hud::Kind;

class CoreSVPTest : public testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main().reset();
        kit::Application::shared().reset();
        kit::Hud::resetShared();
        CoreSVP::reset();
    }
    void TearDown() override {
        foundation::RunLoop::main().reset();
        kit::Hud::resetShared();
        CoreSVP::reset();
    }
    static void run() { foundation::RunLoop::main().runUntilIdle(); }
    static void wait(double seconds) { foundation::RunLoop::main().advance(seconds); }
    static kit::Hud& hud() { return kit::Hud::svp(); }
};

// One row per type number given to showSVPWithType; the hud state after the call is checked
// against it.
struct TypeCase {
    int type;
    Kind shows;             // Kind::None: nothing shows
    const char* image;      // the image shown with the text, "" for none
    bool replacesBlock;     // the completion block becomes the given one
};

TEST_F(CoreSVPTest, EachTypeShowsItsMessageAndTreatsTheCompletionBlockAsItsRowSays) {
    const TypeCase cases[] = {
        {0, Kind::None, "", false},
        {1, Kind::Text, "", true},
        {2, Kind::Text, "", true},
        {3, Kind::Info, "SVP.bundle/yellow", true},
        {4, Kind::Spinner, "", false},
        {5, Kind::Error, "SVP.bundle/red", true},
        {6, Kind::Success, "SVP.bundle/green", true},
        {9, Kind::None, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // SetUp runs again for each row so one row's hud, queue and CoreSVP state cannot leak into
        // the next.
        SetUp();
        int oldRuns = 0;
        int newRuns = 0;
        // This block stands for a completion block set earlier; after the dismiss, which of the
        // two counters moved shows whether the call replaced it.
        hud().setCompleteBlock([&] { ++oldRuns; });
        hud().showText("earlier");
        bool begun = false;
        CoreSVP::showSVPWithType(c.type, "消息", 2.0, false, [&] { begun = true; }, [&] { ++newRuns; });
        // The type is recorded at once, before run() handles the queued work.
        EXPECT_EQ(CoreSVP::currentMessageType(), c.type);
        run();
        // Type 0 does nothing but record itself; every other type runs the begin block first.
        EXPECT_EQ(begun, c.type != 0);
        if (c.shows == Kind::None) {
            EXPECT_EQ(hud().currentKind(), Kind::Text);  // the earlier message is left alone
            EXPECT_EQ(hud().status(), "earlier");
        } else {
            EXPECT_EQ(hud().currentKind(), c.shows);
            EXPECT_EQ(hud().status(), "消息");
            EXPECT_EQ(hud().currentImage() ? hud().currentImage()->name() : "", c.image);
        }
        hud().dismiss();
        run();
        EXPECT_EQ(newRuns, c.replacesBlock ? 1 : 0);
        EXPECT_EQ(oldRuns, c.replacesBlock ? 0 : 1);
    }
}

TEST_F(CoreSVPTest, HouseStyleDurationAndTouchModeAreAppliedBeforeEachMessage) {
    // A given duration of 2.0 keeps the hud up at 1.9 s and gone by 2.1 s.
    CoreSVP::showSVPWithType(CoreSVP::Success, "好", 2.0, false);
    run();
    EXPECT_EQ(hud().hudBackgroundColor, kit::Color::rgb(92, 93, 94));
    EXPECT_EQ(hud().hudForegroundColor, kit::Color::rgb(241, 241, 241));
    EXPECT_EQ(hud().font, kit::Font::system(16));
    EXPECT_EQ(hud().cornerRadius, 2);
    EXPECT_EQ(hud().ringThickness, 2);
    EXPECT_TRUE(hud().blocksTouches());
    // A given duration holds whatever the text's length.
    wait(1.9);
    EXPECT_TRUE(hud().isVisible());
    wait(0.2);
    EXPECT_FALSE(hud().isVisible());

    // Duration 0 with touches allowed: the hud lets touches through and closes after its own
    // length-based time for the text.
    CoreSVP::showSVPWithType(CoreSVP::Info, "可以点", 0, true);
    run();
    EXPECT_FALSE(hud().blocksTouches());
    EXPECT_EQ(hud().displayDuration(), 0);
    wait(kit::Hud::ownDurationFor("可以点") + 0.01);
    EXPECT_FALSE(hud().isVisible());
}

TEST_F(CoreSVPTest, LoweredTextMovesTheHudDownAndLaterMessagesStayThere) {
    // Half the application frame's height minus 49; the frame is 548 tall here, so 274 - 49 = 225.
    const double lowered = kit::Application::shared().applicationFrame().size.height / 2 - 49;
    CoreSVP::showSVPWithType(CoreSVP::Lowered, "低处", 0, true);
    run();
    EXPECT_EQ(hud().offsetFromCenter().x, 0);
    EXPECT_EQ(hud().offsetFromCenter().y, lowered);
    EXPECT_EQ(lowered, 225);
    CoreSVP::showSVPWithType(CoreSVP::Success, "成功", 0, true);
    run();
    EXPECT_EQ(hud().offsetFromCenter().y, lowered);
}

TEST_F(CoreSVPTest, AMessageAfterASpinnerWaitsOnceEvenWhenTheSpinnerIsGone) {
    CoreSVP::showSVPWithType(CoreSVP::Spinner, "加载中", 0, false);
    run();
    EXPECT_EQ(hud().currentKind(), Kind::Spinner);
    // Queued right after a spinner, so it is put off by about 0.8 s even though dismiss() hides
    // the spinner first. Until then the recorded type stays Spinner.
    CoreSVP::showSVPWithType(CoreSVP::Success, "完成", 0, false);
    CoreSVP::dismiss();
    run();
    EXPECT_FALSE(hud().isVisible());
    EXPECT_EQ(CoreSVP::currentMessageType(), CoreSVP::Spinner);
    wait(0.79);
    EXPECT_FALSE(hud().isVisible());
    // (a little over: the clock carries on from earlier cases, and sums of its steps may fall short of the due time)
    wait(0.02);
    EXPECT_EQ(hud().currentKind(), Kind::Success);
    EXPECT_EQ(CoreSVP::currentMessageType(), CoreSVP::Success);
    // The next message no longer follows a spinner.
    CoreSVP::showSVPWithType(CoreSVP::Error, "错", 0, false);
    run();
    EXPECT_EQ(hud().currentKind(), Kind::Error);
}

TEST_F(CoreSVPTest, SpinnersNeverWaitAndTypeZeroAfterASpinnerOnlyChangesTheTypeLater) {
    // Back-to-back spinners replace each other at once, with no 0.8 s wait between them.
    CoreSVP::showSVPWithType(CoreSVP::Spinner, "一", 0, false);
    CoreSVP::showSVPWithType(CoreSVP::Spinner, "二", 0, false);
    run();
    EXPECT_EQ(hud().status(), "二");
    // Type 0 after a spinner changes the recorded type only after the 0.8 s and leaves the shown
    // text as it was.
    CoreSVP::showSVPWithType(CoreSVP::None, "", 0, false);
    EXPECT_EQ(CoreSVP::currentMessageType(), CoreSVP::Spinner);
    wait(0.8);
    EXPECT_EQ(CoreSVP::currentMessageType(), CoreSVP::None);
    EXPECT_EQ(hud().status(), "二");
}

TEST_F(CoreSVPTest, AClosedMessagesBlockRunsAgainWhenALaterSpinnerIsDismissed) {
    int runs = 0;
    // The block runs once when the 1 s message closes by itself, and again when the later spinner
    // is dismissed, so runs reaches 2.
    CoreSVP::showSVPWithType(CoreSVP::Plain, "文字", 1.0, true, {}, [&] { ++runs; });
    run();
    wait(1.0);
    EXPECT_EQ(runs, 1);
    CoreSVP::showSVPWithType(CoreSVP::Spinner, "转", 0, true);
    run();
    CoreSVP::dismiss();
    run();
    EXPECT_EQ(runs, 2);
}

TEST_F(CoreSVPTest, ProgressIsClampedAtZeroAndAFullRingClosesHalfASecondLater) {
    // The name showProgess is the API's own spelling. Progress of -0.5 is clamped to 0 and shown
    // with a clear mask.
    CoreSVP::showProgess(-0.5, "上传", 1);
    run();
    EXPECT_EQ(hud().currentKind(), Kind::Progress);
    EXPECT_EQ(hud().progress(), 0.0f);
    EXPECT_EQ(hud().currentMask(), kit::Hud::Mask::Clear);
    CoreSVP::showProgess(1.0, "上传", 0);
    run();
    EXPECT_EQ(hud().progress(), 1.0f);
    wait(0.49);
    EXPECT_TRUE(hud().isVisible());
    // The run() after the final wait handles the dismissal that falls due at 0.5 s.
    wait(0.02);
    run();
    EXPECT_FALSE(hud().isVisible());
    EXPECT_EQ(CoreSVP::currentMessageType(), CoreSVP::None);
}

TEST_F(CoreSVPTest, MessagesFromOtherThreadsReachTheMainQueue) {
    // The call from the worker thread only queues work; the hud changes once run() drains the main
    // queue.
    std::thread worker([] { CoreSVP::showSVPWithType(CoreSVP::Success, "后台", 0, true); });
    worker.join();
    EXPECT_FALSE(hud().isVisible());
    run();
    EXPECT_EQ(hud().status(), "后台");
}

} // namespace
