/*
 * Turns message requests into HUD calls on the main queue. showSVPWithType records each type in
 * one atomic, then either sends the styled message to the main queue or, while the recorded type
 * is a spinner, holds it for kHoldBack. Progress and dismissal go straight to the main queue and
 * leave the recorded type alone, so a message after a dismissed spinner still waits.
 */
#include "ui/CoreSVP.h"

#include "foundation/RunLoop.h"
#include "kit/Application.h"
#include "kit/Hud.h"

#include <atomic>

namespace {

// Read and written from whichever thread shows a message and from the main queue's release of a held one.
std::atomic<int> g_currentType{CoreSVP::None};

// Any value but 1, 2 or 3, including 0 and negatives, lets touches pass.
kit::Hud::Mask maskOfType(int maskType) {
    switch (maskType) {
    case 1: return kit::Hud::Mask::Clear;
    case 2: return kit::Hud::Mask::Black;
    case 3: return kit::Hud::Mask::Gradient;
    default: return kit::Hud::Mask::None;
    }
}

void show(int type, const std::string& msg, double duration, bool allowEdit, const CoreSVP::Block& beginBlock,
          const CoreSVP::Block& completeBlock) {
    kit::Hud& hud = kit::Hud::svp();
    CoreSVP::hudSetting();
    if (type == CoreSVP::Lowered) {
        // The offset is half the frame's height less 49 below the centre, e.g. 284.5 for a
        // 667-high frame; nothing here moves it back for later types.
        const double lowered = kit::Application::shared().applicationFrame().size.height / 2 - 49;
        hud.setOffsetFromCenter({0, lowered});
    }
    hud.setDisplayDuration(duration);
    hud.errorImage = kit::Image::named("SVP.bundle/red");
    hud.successImage = kit::Image::named("SVP.bundle/green");
    hud.infoImage = kit::Image::named("SVP.bundle/yellow");
    hud.setDefaultMaskType(allowEdit ? kit::Hud::Mask::None : kit::Hud::Mask::Clear);
    if (beginBlock) beginBlock();
    // A spinner returns before its completion block is set, so the HUD keeps the block it had. A
    // type with no case below sets the block but shows nothing.
    if (type == CoreSVP::Spinner) {
        hud.showWithStatus(msg);
        return;
    }
    hud.setCompleteBlock(completeBlock);
    switch (type) {
    case CoreSVP::Plain:
    case CoreSVP::Lowered: hud.showText(msg); break;
    case CoreSVP::Info: hud.showInfoWithStatus(msg); break;
    case CoreSVP::Error: hud.showErrorWithStatus(msg); break;
    case CoreSVP::Success: hud.showSuccessWithStatus(msg); break;
    default: break;
    }
}

} // namespace

void CoreSVP::showSVPWithType(int type, const std::string& msg, double duration, bool allowEdit, Block beginBlock,
                              Block completeBlock) {
    // Example: a spinner records 4; an error arriving next finds 4 and is posted after kHoldBack,
    // while another spinner, or any message when no spinner is recorded, goes straight through.
    // None is recorded but never posted.
    if (type == Spinner || g_currentType.load() != Spinner) {
        g_currentType.store(type);
        if (type == None) return;
        foundation::MainQueue::async([=] { show(type, msg, duration, allowEdit, beginBlock, completeBlock); });
        return;
    }
    // A message right after a spinner waits, so that the spinner is seen; released, it always goes through
    // because the current type is then its own.
    foundation::RunLoop::main().postAfter(kHoldBack, [=] {
        g_currentType.store(type);
        showSVPWithType(type, msg, duration, allowEdit, beginBlock, completeBlock);
    });
}

void CoreSVP::showProgess(double progress, const std::string& msg, int maskType) {
    // Only negatives are clamped; 1.0 or more passes unchanged and also schedules the dismissal.
    if (progress <= 0) progress = 0;
    foundation::MainQueue::async([=] {
        hudSetting();
        kit::Hud::svp().showProgress(static_cast<float>(progress), msg, maskOfType(maskType));
        if (progress >= 1.0) foundation::RunLoop::main().postAfter(0.5, [] { dismiss(); });
    });
}

void CoreSVP::hudSetting() {
    kit::Hud& hud = kit::Hud::svp();
    hud.hudBackgroundColor = kit::Color::rgb(92, 93, 94);
    hud.hudForegroundColor = kit::Color::rgb(241, 241, 241);
    hud.font = kit::Font::system(16);
    hud.ringThickness = 2;
    hud.cornerRadius = 2;
}

void CoreSVP::dismiss() {
    foundation::MainQueue::async([] { kit::Hud::svp().dismiss(); });
}

int CoreSVP::currentMessageType() { return g_currentType.load(); }

void CoreSVP::reset() { g_currentType.store(None); }
