#pragma once

#include "kit/Controls.h"
#include "kit/TableView.h"

#include <memory>

// One major of the search: the prototype "SearchZyCell" of the scene "ZY".
class ZySearchCell : public kit::TableViewCell {
public:
    std::weak_ptr<kit::Label> zydm;
    std::weak_ptr<kit::Label> zymc;

    void connect(kit::Connections& c) override;
};
