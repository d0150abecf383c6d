#pragma once

#include "exam/ClassDataModel.h"

#include "kit/Controls.h"
#include "kit/TableView.h"

#include <memory>

// One course of a major, laid out in the nib "ClassCell". The list fills the row number.
class ClasscCell : public kit::TableViewCell {
public:
    std::shared_ptr<kit::Label> count;
    std::shared_ptr<kit::Label> kmmc;
    std::shared_ptr<kit::Label> kmdm;
    std::shared_ptr<kit::Label> xf;
    std::shared_ptr<kit::Label> lx;
    std::shared_ptr<kit::Label> ksfs;

    // The list owns the records; the cell only looks at its own.
    std::shared_ptr<ClassDataModel> model() const { return m_model.lock(); }
    void setModel(const std::shared_ptr<ClassDataModel>& model);
    void setupView();

    void connect(kit::Connections& c) override;

private:
    std::weak_ptr<ClassDataModel> m_model;
};
