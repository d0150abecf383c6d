#pragma once

#include "kit/View.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace kit {

// A progress HUD: one message at a time; a new message replaces the current one; dismiss hides whatever
// shows. Spinners and shimmering text stay until dismissed; success, error, info, image and text messages
// dismiss themselves after the display duration on the run loop's clock. Hud::shared() is the screens' HUD
// over the window, Hud::svp() the one behind the application's HUD utility; instances made with
// Hud::over(view) sit on one screen's view and go away with it.
class Hud : public View {
public:
    // None: touches pass to the screen. Clear: touches are caught, screen not dimmed. Black: caught and dimmed.
    enum class Mask { None, Clear, Black, Gradient };
    enum class Kind { None, Spinner, Progress, Success, Error, Info, Image, Text, Shimmering };

    struct Message {
        double time = 0;
        Kind kind = Kind::None;
        std::string text;
        std::string hud;  // "shared", "svp" or the host view's outlet/kind
        // Counts every HUD's messages together from 1, so that a reader can tell which came since it last looked
        // although the histories drop their oldest entries.
        std::uint64_t sequence = 0;
    };

    Hud();
    static Hud& shared();
    static Hud& svp();
    // A new HUD added to host (the host keeps it).
    static std::shared_ptr<Hud> over(View& host);

    void show(std::optional<Mask> mask = std::nullopt);
    void showWithStatus(const std::string& status, std::optional<Mask> mask = std::nullopt);
    void showProgress(float progress, const std::string& status, std::optional<Mask> mask = std::nullopt);
    void showSuccessWithStatus(const std::string& status);
    void showErrorWithStatus(const std::string& status);
    void showInfoWithStatus(const std::string& status);
    // An image (or none) with a status; dismisses itself.
    void showImage(std::optional<Image> image, const std::string& status);
    // The text alone, no image; dismisses itself.
    void showText(const std::string& text);
    // Shimmering text, stays until dismissed.
    void showShimmering(const std::string& text);
    // Hides whatever shows; only while visible: then the completion block (if set) is queued on the main loop.
    void dismiss();
    void dismissAfterDelay(double seconds);

    bool isVisible() const { return m_kind != Kind::None; }
    Kind currentKind() const { return m_kind; }
    const std::string& status() const { return m_status; }
    const std::optional<Image>& currentImage() const { return m_image; }
    Mask currentMask() const { return m_mask; }
    float progress() const { return m_progress; }
    // Whether a touch on the screen below is caught now.
    bool blocksTouches() const { return isVisible() && m_mask != Mask::None; }

    // Style (stored; the utility's house style).
    Color hudBackgroundColor = Color::withWhite(1, 0.9);
    Color hudForegroundColor = Color::blackColor();
    Font font = Font::system(15);
    double ringThickness = 2;
    double cornerRadius = 14;
    std::optional<Image> errorImage;
    std::optional<Image> successImage;
    std::optional<Image> infoImage;
    void setDefaultMaskType(Mask mask) { m_defaultMask = mask; }
    Mask defaultMaskType() const { return m_defaultMask; }
    // Offset from the screen centre; nothing resets it.
    void setOffsetFromCenter(Point offset) { m_offset = offset; }
    Point offsetFromCenter() const { return m_offset; }
    // How long self-dismissing messages stay: this value when not 0, else the HUD's own duration for the
    // text's length.
    void setDisplayDuration(double seconds) { m_displayDuration = seconds; }
    double displayDuration() const { return m_displayDuration; }
    static double ownDurationFor(const std::string& text);
    // Run (queued on the main loop) at every dismissal of the visible HUD until replaced; never cleared.
    void setCompleteBlock(std::function<void()> block) { m_completeBlock = std::move(block); }
    bool hasCompleteBlock() const { return static_cast<bool>(m_completeBlock); }

    // What this HUD showed, oldest first; and every HUD's messages together. Each keeps the latest
    // kHistoryLimit messages, so that a long run does not keep one entry per request.
    static constexpr std::size_t kHistoryLimit = 256;
    const std::deque<Message>& history() const { return m_history; }
    static const std::deque<Message>& allMessages();
    // A message's line on the console: "(( OK 登录成功 ))", the same as while it shows (a progress without its
    // figure).
    static std::string consoleLine(Kind kind, const std::string& status, std::optional<float> progress = {});
    // Clears the shared HUDs and the global history (tests).
    static void resetShared();

    const char* kind() const override { return "hud"; }
    std::vector<std::string> visibleTexts() const override;
    void render(RenderContext& out) const override;

private:
    void present(Kind kind, const std::string& status, std::optional<Image> image, std::optional<Mask> mask,
                 bool selfDismissing);
    std::string m_name;
    Kind m_kind = Kind::None;
    std::string m_status;
    std::optional<Image> m_image;
    Mask m_mask = Mask::None;
    Mask m_defaultMask = Mask::None;
    float m_progress = 0;
    Point m_offset;
    double m_displayDuration = 0;
    std::function<void()> m_completeBlock;
    std::uint64_t m_generation = 0;
    std::deque<Message> m_history;
};

} // namespace kit
