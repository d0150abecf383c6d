/*
 * Shows one message at a time on a HUD view, records it in the HUD's own history and in a history
 * for the whole process, and hides self-dismissing messages with a timer posted on the main run
 * loop. The two shared HUDs are made on first use and kept in function-local statics; other HUDs
 * hang on a host view. A generation counter, raised by every present and every dismissal, lets a
 * posted timer tell whether the message it was posted for is still the one showing. Timers hold a
 * weak pointer, so a HUD that is gone is left alone. Rendering writes the HUD's console line.
 */
#include "kit/Hud.h"

#include "kit/Internal.h"
#include "kit/Renderer.h"

#include "foundation/RunLoop.h"
#include "foundation/Text.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
std::shared_ptr<Hud>& sharedSlot() {
    static std::shared_ptr<Hud> hud;
    return hud;
}
std::shared_ptr<Hud>& svpSlot() {
    static std::shared_ptr<Hud> hud;
    return hud;
}
std::deque<Hud::Message>& everything() {
    static std::deque<Hud::Message> all;
    return all;
}

void keep(std::deque<Hud::Message>& history, Hud::Message message) {
    history.push_back(std::move(message));
    // Bounded by dropping the oldest entry: the 257th message pushes out the first.
    if (history.size() > Hud::kHistoryLimit) history.pop_front();
}

std::shared_ptr<Hud> makeNamed(const std::string& name) {
    auto hud = std::make_shared<Hud>();
    hud->outletName = name;
    return hud;
}
} // namespace

Hud::Hud() { hidden = true; }

Hud& Hud::shared() {
    assertMainThread("Hud::shared");
    auto& slot = sharedSlot();
    // Made on first call; after resetShared, the next call makes a fresh HUD.
    if (!slot) slot = makeNamed("shared");
    return *slot;
}

Hud& Hud::svp() {
    assertMainThread("Hud::svp");
    auto& slot = svpSlot();
    if (!slot) slot = makeNamed("svp");
    return *slot;
}

std::shared_ptr<Hud> Hud::over(View& host) {
    assertMainThread("Hud::over");
    auto hud = std::make_shared<Hud>();
    hud->setFrame(host.bounds());
    // The name used in this HUD's messages: the host's outlet name, or its kind when it has none.
    hud->m_name = host.outletName.empty() ? host.kind() : host.outletName;
    host.addSubview(hud);
    return hud;
}

void Hud::resetShared() {
    sharedSlot().reset();
    svpSlot().reset();
    everything().clear();
}

const std::deque<Hud::Message>& Hud::allMessages() { return everything(); }

double Hud::ownDurationFor(const std::string& text) {
    // Long enough to read: half a second plus a little per character, between 1.5 and 5 seconds.
    double length = static_cast<double>(foundation::utf16Length(text));
    // 10 characters give 1.1 s, raised to 1.5; 50 give 3.5; 100 give 6.5, capped at 5. Length
    // counts UTF-16 units, so each Chinese character counts one.
    return std::min(std::max(0.5 + 0.06 * length, 1.5), 5.0);
}

void Hud::present(Kind kind, const std::string& status, std::optional<Image> image, std::optional<Mask> mask,
                  bool selfDismissing) {
    assertMainThread("Hud::show");
    m_kind = kind;
    m_status = status;
    m_image = std::move(image);
    // Without a mask, the default in effect at this moment is used.
    m_mask = mask.value_or(m_defaultMask);
    hidden = false;
    // Raising the generation makes any timer still pending for an earlier message do nothing.
    std::uint64_t generation = ++m_generation;
    // Shared by every HUD and not reset by resetShared, so numbers keep rising within a process.
    static std::uint64_t sequence = 0;
    Message message{foundation::RunLoop::main().now(), kind, status, m_name.empty() ? outletName : m_name,
                    ++sequence};
    keep(m_history, message);
    keep(everything(), std::move(message));
    if (!selfDismissing) return;
    double duration = m_displayDuration > 0 ? m_displayDuration : ownDurationFor(status);
    // shared_from_this needs the HUD to be held by a shared_ptr, as those made by shared(), svp()
    // and over() are.
    std::weak_ptr<Hud> weak = std::static_pointer_cast<Hud>(shared_from_this());
    foundation::RunLoop::main().postAfter(duration, [weak, generation] {
        if (auto hud = weak.lock(); hud && hud->m_generation == generation) hud->dismiss();
    });
}

void Hud::show(std::optional<Mask> mask) { present(Kind::Spinner, "", std::nullopt, mask, false); }

void Hud::showWithStatus(const std::string& status, std::optional<Mask> mask) {
    present(Kind::Spinner, status, std::nullopt, mask, false);
}

void Hud::showProgress(float value, const std::string& status, std::optional<Mask> mask) {
    // Stored before present, which leaves m_progress as it is; other kinds keep the last value.
    m_progress = value;
    present(Kind::Progress, status, std::nullopt, mask, false);
}

void Hud::showSuccessWithStatus(const std::string& status) {
    present(Kind::Success, status, successImage, std::nullopt, true);
}

void Hud::showErrorWithStatus(const std::string& status) {
    present(Kind::Error, status, errorImage, std::nullopt, true);
}

void Hud::showInfoWithStatus(const std::string& status) {
    present(Kind::Info, status, infoImage, std::nullopt, true);
}

void Hud::showImage(std::optional<Image> image, const std::string& status) {
    present(Kind::Image, status, std::move(image), std::nullopt, true);
}

void Hud::showText(const std::string& text) { present(Kind::Text, text, std::nullopt, std::nullopt, true); }

void Hud::showShimmering(const std::string& text) {
    present(Kind::Shimmering, text, std::nullopt, std::nullopt, false);
}

void Hud::dismiss() {
    assertMainThread("Hud::dismiss");
    // Dismissing a hidden HUD neither raises the generation nor queues the completion block.
    if (!isVisible()) return;
    m_kind = Kind::None;
    m_status.clear();
    m_image.reset();
    hidden = true;
    // Cancels pending timers, so a self-dismissal posted earlier cannot hide a message presented
    // later.
    ++m_generation;
    // The fade-out is cosmetic; the completion block is queued right after it starts.
    if (m_completeBlock) foundation::RunLoop::main().post(m_completeBlock);
}

void Hud::dismissAfterDelay(double seconds) {
    // Captures the current generation, so any present or dismissal before the delay ends makes
    // this timer do nothing.
    std::uint64_t generation = m_generation;
    std::weak_ptr<Hud> weak = std::static_pointer_cast<Hud>(shared_from_this());
    foundation::RunLoop::main().postAfter(seconds, [weak, generation] {
        if (auto hud = weak.lock(); hud && hud->m_generation == generation) hud->dismiss();
    });
}

std::vector<std::string> Hud::visibleTexts() const {
    if (!isVisible() || m_status.empty()) return {};
    return {m_status};
}

void Hud::render(RenderContext& out) const { detail::renderHud(*this, out); }

std::string Hud::consoleLine(Kind kind, const std::string& status, std::optional<float> progress) {
    std::string mark;
    switch (kind) {
    case Kind::Spinner: mark = "... "; break;
    case Kind::Progress:
        // Clamped to 0 to 1 and rounded: 0.426 shows as "43% ". Without a figure it shows as a
        // spinner does.
        mark = progress ? std::to_string(static_cast<int>(std::lround(std::clamp(*progress, 0.0f, 1.0f) * 100))) + "% "
                        : "... ";
        break;
    case Kind::Success: mark = "OK "; break;
    case Kind::Error: mark = "X "; break;
    case Kind::Info: mark = "i "; break;
    case Kind::Shimmering: mark = "~ "; break;
    case Kind::Image:
    case Kind::Text:
    case Kind::None: break;
    }
    return "(( " + mark + consoleText(status) + " ))";
}

namespace detail {
void renderHud(const Hud& hud, RenderContext& out) {
    // A hidden HUD writes no line.
    if (!hud.isVisible()) return;
    out.line(Hud::consoleLine(hud.currentKind(), hud.status(), hud.progress()));
}
} // namespace detail

} // namespace kit
