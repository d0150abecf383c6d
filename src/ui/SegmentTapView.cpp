/*
 * A row of equal-width title buttons with a one-point underline that slides to the selected
 * button. Setting the titles builds the buttons from the shared list. The color and font setters
 * restyle the buttons already built and store the value for later builds. A tap selects a button,
 * slides the line and reports the zero-based index to the delegate. selectIndex selects without
 * reporting, and only once the slide ends. render writes the strip as one text line.
 */
#include "ui/SegmentTapView.h"

#include "kit/Renderer.h"

// Delegates with an empty frame, so titles set before a real frame is given build zero-width
// buttons.
SegmentTapView::SegmentTapView() : SegmentTapView(kit::Rect{}) {}

SegmentTapView::SegmentTapView(kit::Rect frame) : kit::View(frame) {
    setFrame(frame);
    backgroundColor = kit::Color::whiteColor();
}

void SegmentTapView::setDataArray(Titles titles) {
    // Compares the shared pointers, not the lists: handing over the same list object skips the
    // rebuild, while an equal but distinct list rebuilds.
    if (titles == m_dataArray) return;
    m_dataArray = std::move(titles);
    addSubSegmentView();
}

void SegmentTapView::setTextNomalColor(const kit::Color& color) {
    // An unchanged color does nothing. Otherwise the buttons already built change now, and later
    // builds read the stored value.
    if (color == m_textNomalColor) return;
    for (auto& button : buttonsArray) button->setTitleColor(color, kit::ControlState::Normal);
    m_textNomalColor = color;
}

void SegmentTapView::setTextSelectedColor(const kit::Color& color) {
    if (color == m_textSelectedColor) return;
    for (auto& button : buttonsArray) button->setTitleColor(color, kit::ControlState::Selected);
    m_textSelectedColor = color;
}

void SegmentTapView::setLineColor(const kit::Color& color) {
    if (color == m_lineColor) return;
    if (lineImageView) lineImageView->backgroundColor = color;
    m_lineColor = color;
}

void SegmentTapView::setTitleFont(double size) {
    if (size == m_titleFont) return;
    for (auto& button : buttonsArray) button->titleLabel().font = kit::Font::system(size);
    m_titleFont = size;
}

void SegmentTapView::addSubSegmentView() {
    // Buttons built for earlier titles stay in the strip; only the list starts again.
    buttonsArray.clear();
    // A null list and an empty one both build no buttons and no underline.
    const std::size_t count = m_dataArray ? m_dataArray->size() : 0;
    if (count == 0) return;
    const double height = frame().size.height;
    // Example: a 320-wide strip with 4 titles gives buttons 80 wide at x = 0, 80, 160 and 240.
    const float width = static_cast<float>(frame().size.width) / static_cast<float>(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto button = std::make_shared<kit::Button>(kit::Rect{width * static_cast<double>(i), 0, width, height});
        // Tags start at 1, so tag 0 never matches a title button; tapAction subtracts 1 to get
        // back the index.
        button->tag = static_cast<int>(i) + 1;
        button->backgroundColor = kit::Color::clearColor();
        button->setTitle((*m_dataArray)[i], kit::ControlState::Normal);
        button->setTitleColor(m_textNomalColor, kit::ControlState::Normal);
        button->setTitleColor(m_textSelectedColor, kit::ControlState::Selected);
        button->titleLabel().font = kit::Font::system(m_titleFont);
        kit::Button* raw = button.get();
        button->addTarget(kit::ControlEvent::TouchUpInside, [this, raw] { tapAction(*raw); });
        button->setSelected(i == 0);
        buttonsArray.push_back(button);
        addSubview(button);
    }
    lineImageView = std::make_shared<kit::ImageView>();
    // The underline starts under the first button, one point high at the strip's bottom edge,
    // matching the first button starting selected.
    lineImageView->setFrame({0, height - 1, width, 1});
    lineImageView->backgroundColor = m_lineColor;
    addSubview(lineImageView);
}

void SegmentTapView::moveLineTo(const kit::Button& button, std::function<void(bool)> completion) {
    auto line = lineImageView;
    // The target is fixed now from the button's frame. The line pointer is copied, so the
    // animation keeps its line even if lineImageView is replaced meanwhile.
    const kit::Rect target{button.frame().origin.x, frame().size.height - 1, button.frame().size.width, 1};
    kit::animate(kSlideDuration, [line, target] {
        if (line) line->setFrame(target);
    }, std::move(completion));
}

void SegmentTapView::tapAction(kit::Button& button) {
    moveLineTo(button);
    // Matching is by address, so exactly the tapped button ends selected and every other one is
    // deselected.
    for (auto& each : buttonsArray) each->setSelected(each.get() == &button);
    // A tap on the title already selected is reported all the same.
    if (delegate) delegate->selectedIndex(button.tag - 1);
}

void SegmentTapView::selectIndex(int tag) {
    for (auto& button : buttonsArray) {
        // Every button but the matching one is deselected at once. A tag that matches no button
        // deselects them all and moves no line.
        if (button->tag != tag) {
            button->setSelected(false);
            continue;
        }
        std::weak_ptr<kit::Button> weak = button;
        // The chosen button is selected only in the slide's completion, through a weak pointer, so
        // a button dropped meanwhile is skipped.
        moveLineTo(*button, [weak](bool) {
            if (auto chosen = weak.lock()) chosen->setSelected(true);
        });
    }
}

void SegmentTapView::render(kit::RenderContext& out) const {
    // A hidden or nearly transparent strip writes nothing.
    if (hidden || alpha <= 0.01) return;
    // One line for the strip, the selected title between stars, as the tab bar shows its tabs.
    std::string line;
    for (const auto& button : buttonsArray) {
        if (!line.empty()) line += " | ";
        // Example: titles A, B and C with B selected give "titles: A | *B* | C".
        line += button->selected ? "*" + button->currentTitle() + "*" : button->currentTitle();
    }
    if (!line.empty()) out.line("titles: " + line);
}
