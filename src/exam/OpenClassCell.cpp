/*
 * Shows one subject's code, name and exam time. Unlike the course cell, it keeps its record alive;
 * a null record or a missing value clears the label.
 */
#include "exam/OpenClassCell.h"

#include "kit/Storyboard.h"

void OpenClassCell::setModel(std::shared_ptr<OpenClassDataModel> model) {
    m_model = std::move(model);
    setupView();
}

void OpenClassCell::setupView() {
    const OpenClassDataModel empty;
    const OpenClassDataModel& subject = m_model ? *m_model : empty;
    if (kmdm) kmdm->text = subject.kmdm.value_or("");
    if (kmmc) kmmc->text = subject.kmmc.value_or("");
    if (kssj) kssj->text = subject.kssj.value_or("");
}

void OpenClassCell::connect(kit::Connections& c) {
    kit::TableViewCell::connect(c);
    c.outlet("kmmc", kmmc);
    c.outlet("kmdm", kmdm);
    c.outlet("kssj", kssj);
}
