#pragma once

#include "kit/Controls.h"
#include "kit/TableView.h"

#include <memory>

// One score row: the prototype "ScoreCell" of the score history's scene.
class ScoreCell : public kit::TableViewCell {
public:
    std::weak_ptr<kit::Label> kmdm;
    std::weak_ptr<kit::Label> kmmc;
    std::weak_ptr<kit::Label> score;
    std::weak_ptr<kit::Label> kstime;

    void connect(kit::Connections& c) override;
};
