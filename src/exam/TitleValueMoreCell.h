#pragma once

#include "kit/Controls.h"
#include "kit/TableView.h"

#include <memory>
#include <string>

// A row with a title on the left and its value on the right, ending in a disclosure arrow; built in code.
class TitleValueMoreCell : public kit::TableViewCell {
public:
    explicit TitleValueMoreCell(const std::string& reuseIdentifier = "TitleValueMoreCell");

    std::shared_ptr<kit::Label> titleLabel;
    std::shared_ptr<kit::Label> valueLabel;

    void setTitleStr(const std::string& title, const std::string& value);
};
