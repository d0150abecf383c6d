#pragma once

#include "kit/TableView.h"

#include <memory>

// One row of the subject picker: the subject's code and name.
class kmCell : public kit::TableViewCell {
public:
    std::shared_ptr<kit::Label> kmdm;
    std::shared_ptr<kit::Label> kmmc;

    void connect(kit::Connections& c) override;
};
