/*
 * Builds a row in code with a fixed layout: a 100-point title at x 15 and a right-aligned value
 * from x 120 whose width is the screen width less 155. On a 375-point screen the value is 220 wide
 * and ends at x 340, 35 points short of the edge.
 */
#include "exam/TitleValueMoreCell.h"

#include "core/UIColorHex.h"
#include "kit/Application.h"

TitleValueMoreCell::TitleValueMoreCell(const std::string& reuseIdentifier)
    : kit::TableViewCell(kit::CellStyle::Default, reuseIdentifier) {
    accessoryType = kit::CellAccessory::DisclosureIndicator;
    backgroundColor = UIColor::colorWithHexString("0xfafafa");

    titleLabel = std::make_shared<kit::Label>(kit::Rect{15, 7, 100, 30});
    titleLabel->backgroundColor = kit::Color::clearColor();
    titleLabel->font = kit::Font::system(16);
    titleLabel->textColor = kit::Color::blackColor();
    contentView().addSubview(titleLabel);

    // Measured once, when the cell is built.
    const double width = kit::Application::shared().mainScreenBounds().size.width - 155;
    valueLabel = std::make_shared<kit::Label>(kit::Rect{120, 7, width, 30});
    valueLabel->backgroundColor = kit::Color::clearColor();
    valueLabel->font = kit::Font::system(15);
    valueLabel->textColor = UIColor::colorWithHexString("0x999999");
    valueLabel->textAlignment = kit::TextAlignment::Right;
    // The 15-point value may shrink to 9 points (0.6 of 15) to fit its width.
    valueLabel->adjustsFontSizeToFitWidth = true;
    valueLabel->minimumScaleFactor = 0.6;
    contentView().addSubview(valueLabel);
}

void TitleValueMoreCell::setTitleStr(const std::string& title, const std::string& value) {
    // Both labels are made in the constructor, so they exist whenever this is called.
    titleLabel->text = title;
    valueLabel->text = value;
}
