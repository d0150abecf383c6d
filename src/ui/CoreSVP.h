#pragma once

#include <functional>
#include <string>

// The application's HUD utility: short messages and a spinner in one house style on the HUD behind it, on the
// main queue, with a display duration, a block run just before a message shows and a block run when it goes
// away. A message that comes while the last message let through was a spinner waits 0.8 seconds, once.
class CoreSVP {
public:
    // Message types.
    enum Type : int {
        None = 0,     // shows nothing; only records the type
        Plain = 1,    // the text alone at the centre
        Lowered = 2,  // the text alone, moved down near the tab bar (and the HUD stays there)
        Info = 3,
        Spinner = 4,  // stays until dismissed; keeps the completion block it finds
        Error = 5,
        Success = 6,
    };
    using Block = std::function<void()>;

    CoreSVP() = delete;

    // Callable from any thread. duration 0 lets the HUD choose by the text's length; allowEdit lets touches
    // reach the screen below (otherwise they are caught without dimming the screen).
    static void showSVPWithType(int type, const std::string& msg, double duration, bool allowEdit,
                                Block beginBlock = {}, Block completeBlock = {});
    // A progress ring with a text; at 1.0 or more it closes itself half a second later. maskType is the HUD's
    // touch mode: 0 touches pass, 1 caught, 2 caught and dimmed, 3 caught with a gradient.
    static void showProgess(double progress, const std::string& msg, int maskType);
    // Applies the house style to the HUD.
    static void hudSetting();
    // Closes the HUD, on the main queue.
    static void dismiss();

    // The type of the last message let through (0 at start).
    static int currentMessageType();
    // How long a message waits after a spinner.
    static constexpr double kHoldBack = 0.8;
    // Tests start from type 0.
    static void reset();
};
