#include "kit/Renderer.h"

#include "kit/Alerts.h"
#include "kit/Application.h"
#include "kit/Hud.h"
#include "kit/Internal.h"

#include "foundation/TerminalText.h"

#include <map>

namespace kit {

namespace {

// Counts of button texts during one rendering of a screen (main thread only, as the whole kit).
std::map<std::string, int>* g_buttonCounts = nullptr;

class ButtonNumbering {
public:
    ButtonNumbering() : m_outer(g_buttonCounts) {
        if (!m_outer) g_buttonCounts = &m_counts;
    }
    ~ButtonNumbering() {
        if (!m_outer) g_buttonCounts = nullptr;
    }
    ButtonNumbering(const ButtonNumbering&) = delete;
    ButtonNumbering& operator=(const ButtonNumbering&) = delete;

private:
    std::map<std::string, int>* m_outer;
    std::map<std::string, int> m_counts;
};

// Where the character at i ends: a lead byte and the continuation bytes it announces. A byte that begins no
// character (a stray continuation byte, 0xF8 and above) is a character of its own, so nothing is skipped.
std::size_t characterEnd(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    std::size_t end = i + 1;
    while (end < i + length && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return end;
}

} // namespace

int detail::repeatedButtonCount(const std::string& text) {
    if (!g_buttonCounts) return 1;
    return ++(*g_buttonCounts)[text];
}

std::string consoleText(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); i = characterEnd(text, i)) {
        if (characters == kConsoleTextLimit) return foundation::terminalText(text.substr(0, i)) + "…";
        ++characters;
    }
    return foundation::terminalText(text);
}

void RenderContext::line(std::string_view text) {
    std::string indented(static_cast<std::size_t>(m_depth) * 2, ' ');
    // Every line of every screen passes here: whatever a view took from outside and did not already pass
    // through consoleText reaches the terminal without its control characters.
    indented += foundation::terminalText(text);
    m_lines.push_back(std::move(indented));
}

std::string RenderContext::text() const {
    std::size_t size = 0;
    for (const auto& l : m_lines)
        size += l.size() + 1;
    std::string out;
    out.reserve(size);
    for (const auto& l : m_lines)
        out.append(l).push_back('\n');
    return out;
}

void renderOverlays(RenderContext& out) {
    detail::renderHud(Hud::shared(), out);
    detail::renderHud(Hud::svp(), out);
    auto shown = modals::visible();
    if (shown.empty()) return;
    const auto& modal = shown.front();
    std::string head = modal->modalKind() == Modal::Kind::Alert ? "+-- alert" : "+-- sheet";
    if (modal->title) head += ": " + consoleText(*modal->title);
    out.line(head);
    if (modal->message) out.line("| " + consoleText(*modal->message));
    std::string buttons = "|";
    auto titles = modal->buttonTitles();
    for (std::size_t i = 0; i < titles.size(); ++i)
        buttons += " [" + std::to_string(i) + " " + consoleText(titles[i]) + "]";
    out.line(buttons);
    if (shown.size() > 1) out.line("+-- (" + std::to_string(shown.size() - 1) + " more waiting)");
    else out.line("+--");
}

std::string renderWindow(const Window& window) {
    ButtonNumbering numbering;
    RenderContext out;
    window.render(out);
    renderOverlays(out);
    return out.text();
}

std::string renderScreen() {
    ButtonNumbering numbering;
    auto window = Application::shared().window();
    if (window) return renderWindow(*window);
    RenderContext out;
    out.line("(no window)");
    renderOverlays(out);
    return out.text();
}

std::string renderController(ViewController& controller) {
    ButtonNumbering numbering;
    RenderContext out;
    controller.view().render(out);
    renderOverlays(out);
    return out.text();
}

std::string renderView(const View& view) {
    RenderContext out;
    view.render(out);
    return out.text();
}

} // namespace kit
