#pragma once

#include "kit/Controls.h"

#include <memory>
#include <string>
#include <vector>

// Told which title of the strip a person tapped.
class SegmentTapViewDelegate {
public:
    virtual ~SegmentTapViewDelegate() = default;
    // Zero-based index of the tapped title.
    virtual void selectedIndex(int index) = 0;
};

// The strip of title buttons of a paged container, with an underline under the selected title. Button i has
// tag i + 1; the first starts selected.
class SegmentTapView : public kit::View {
public:
    // The titles as one shared list: handing over the list the strip already holds builds nothing again.
    using Titles = std::shared_ptr<std::vector<std::string>>;

    SegmentTapView();
    explicit SegmentTapView(kit::Rect frame);

    // Weak.
    SegmentTapViewDelegate* delegate = nullptr;
    const Titles& dataArray() const { return m_dataArray; }
    void setDataArray(Titles titles);
    const kit::Color& textNomalColor() const { return m_textNomalColor; }
    void setTextNomalColor(const kit::Color& color);
    const kit::Color& textSelectedColor() const { return m_textSelectedColor; }
    void setTextSelectedColor(const kit::Color& color);
    const kit::Color& lineColor() const { return m_lineColor; }
    void setLineColor(const kit::Color& color);
    double titleFont() const { return m_titleFont; }
    void setTitleFont(double size);

    std::vector<std::shared_ptr<kit::Button>> buttonsArray;
    std::shared_ptr<kit::ImageView> lineImageView;

    // The buttons' touch-up-inside action.
    void tapAction(kit::Button& button);
    // Selects the button with this tag (index + 1) without telling the delegate.
    void selectIndex(int tag);
    // Builds the buttons and the underline for the titles.
    void addSubSegmentView();

    // How long the underline slides.
    static constexpr double kSlideDuration = 0.2;

    const char* kind() const override { return "title strip"; }
    void render(kit::RenderContext& out) const override;

private:
    void moveLineTo(const kit::Button& button, std::function<void(bool)> completion = {});
    Titles m_dataArray;
    kit::Color m_textNomalColor = kit::Color::blackColor();
    kit::Color m_textSelectedColor = kit::Color::redColor();
    kit::Color m_lineColor = kit::Color::redColor();
    double m_titleFont = 15.0;
};
