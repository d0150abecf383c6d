#pragma once

#include "exam/OpenClassDataModel.h"

#include "kit/Controls.h"
#include "kit/TableView.h"

#include <memory>

// One subject of the open-course search, laid out in the nib "OpenClassCell".
class OpenClassCell : public kit::TableViewCell {
public:
    std::shared_ptr<kit::Label> kmmc;
    std::shared_ptr<kit::Label> kmdm;
    std::shared_ptr<kit::Label> kssj;

    const std::shared_ptr<OpenClassDataModel>& model() const { return m_model; }
    void setModel(std::shared_ptr<OpenClassDataModel> model);
    void setupView();

    void connect(kit::Connections& c) override;

private:
    std::shared_ptr<OpenClassDataModel> m_model;
};
