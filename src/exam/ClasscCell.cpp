/*
 * Fills a course row's labels from the record it looks at. setModel stores only a weak reference
 * and refreshes at once. A record that is already gone shows every label empty, and so does any
 * missing value.
 */
#include "exam/ClasscCell.h"

#include "kit/Storyboard.h"

void ClasscCell::setModel(const std::shared_ptr<ClassDataModel>& model) {
    m_model = model;
    setupView();
}

void ClasscCell::setupView() {
    auto course = m_model.lock();
    const ClassDataModel empty;
    const ClassDataModel& c = course ? *course : empty;
    auto show = [](const std::shared_ptr<kit::Label>& label, const ClassDataModel::Text& value) {
        if (label) label->text = value.value_or("");
    };
    show(lx, c.lx);
    show(kmmc, c.kcmc);
    show(kmdm, c.kcdm);
    show(xf, c.xf);
    show(ksfs, c.ksfs);
}

void ClasscCell::connect(kit::Connections& c) {
    kit::TableViewCell::connect(c);
    c.outlet("count", count);
    c.outlet("kmmc", kmmc);
    c.outlet("kmdm", kmdm);
    c.outlet("xf", xf);
    c.outlet("lx", lx);
    c.outlet("ksfs", ksfs);
}
