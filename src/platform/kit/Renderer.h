#pragma once

#include <string>
#include <vector>

namespace kit {

class View;
class ViewController;
class Window;

// Collects the lines a screen renders to. Views write themselves through View::render.
class RenderContext {
public:
    void line(const std::string& text);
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
