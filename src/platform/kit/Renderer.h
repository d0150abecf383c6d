#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

class View;
class ViewController;
class Window;

// The most of one text (a label's, a field's, a button's title, an alert's title or message, a HUD's status)
// the console shows, in characters (code points). A reply may hold megabytes in one field; a person reads the
// beginning, and a screen printed after every command must not grow with the reply.
inline constexpr std::size_t kConsoleTextLimit = 2000;

// The text as the console shows it: whole up to kConsoleTextLimit characters, otherwise its first
// kConsoleTextLimit characters followed by "…"; its control characters and broken UTF-8 as visible marks
// (foundation::terminalText). Never cuts inside a character. The view keeps its whole value as received.
std::string consoleText(std::string_view text);

// Collects the lines a screen renders to. Views write themselves through View::render.
// Every line passes through foundation::terminalText on its way in.
class RenderContext {
public:
    void line(std::string_view text);
    void indent() { ++m_depth; }
    void outdent() {
        if (m_depth > 0) --m_depth;
    }
    const std::vector<std::string>& lines() const { return m_lines; }
    std::string text() const;

private:
    std::vector<std::string> m_lines;
    int m_depth = 0;
};

// The screen as text, what a person would see, in screen order:
//   == Title ==   with the bar buttons: [< Back]  [Right]
//   labels as their text; buttons as [Title]; fields as {text} or {(placeholder)}; switches as <on>/<off>;
//   segments as (A|*B*|C); table rows as "- row text" lines with section headers "# header";
//   the tab bar as "tabs: Home | *Orders*" (selected tab between stars);
//   then the HUD ("(( message ))"), then alerts and sheets ("+-- title", "| message", "| [0 OK] [1 Cancel]").
// Hidden views and views outside the window are left out.
std::string renderScreen();
std::string renderWindow(const Window& window);
std::string renderController(ViewController& controller);
std::string renderView(const View& view);
// Lines for the HUDs and modals only (the end of renderScreen).
void renderOverlays(RenderContext& out);

} // namespace kit
