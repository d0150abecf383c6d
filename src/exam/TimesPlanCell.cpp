#include "exam/TimesPlanCell.h"

#include "foundation/Values.h"
#include "kit/Application.h"
#include "kit/Storyboard.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kQuarterTurn = M_PI / 2;

// "%02ld" of the integer value of a month text: "4" gives "04".
std::string twoDigits(const std::optional<std::string>& text) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld", foundation::integerValueOfText(text.value_or("")));
    return buffer;
}

} // namespace

TimesPlanCell::TimesPlanCell() : kit::TableViewCell(kit::CellStyle::Default, "TimesPlanCell") {}

std::shared_ptr<TimesPlanCell> TimesPlanCell::createTimesPlanCell() {
    return kit::nib::loadFirst<TimesPlanCell>("TimesPlanCell", nullptr);
}

void TimesPlanCell::setModel(std::shared_ptr<TimesPlanModel> model) {
    m_model = std::move(model);
    loadModelData();
}

void TimesPlanCell::loadModelData() {
    setupview();
}

void TimesPlanCell::setupview() {
    const TimesPlanModel empty;
    const TimesPlanModel& plan = m_model ? *m_model : empty;
    if (auto label = planTimeYLable.lock()) label->text = plan.planTimeY.value_or("");
    if (auto label = planTimeMLable.lock()) label->text = twoDigits(plan.planTimeM) + "月";
    if (auto card = view.lock()) {
        card->layer.shadowColor = kit::Color::darkGrayColor();
        card->layer.shadowOffset = {1, 1};
        card->layer.shadowOpacity = 0.8;
        card->layer.shadowRadius = 1;
    }
    if (auto block = YMview.lock()) block->layer.cornerRadius = 5;
    if (auto label = mainTitleLable.lock()) {
        const std::string title = plan.title.value_or("");
        label->text = title.empty() ? twoDigits(plan.planTimeM) + "月的计划" : title;
    }
    if (auto label = mainContentLable.lock()) label->text = plan.content.value_or("");
    if (auto arrow = btn.lock()) {
        // An empty list has nothing to unfold; a plan without any list keeps its arrow.
        arrow->hidden = plan.children && plan.children->empty();
        arrow->rotation = plan.isOpen ? kQuarterTurn : 0;
    }
    if (auto area = moreContentView.lock()) {
        area->clipsToBounds = true;
        // The entry labels stack 32 points apart from the top of the area. A reused cell refills the labels it
        // made for the plans it showed before and hides those past this plan's entries: a set-up makes only the
        // labels no earlier plan of this cell needed, and never removes one.
        const std::size_t count = plan.childCount();
        const double width = kit::Application::shared().mainScreenBounds().size.width * 0.75 - 15;
        const double height = plan.getEachChildrenHeight();
        while (m_entryLabels.size() < count) {
            auto label = std::make_shared<kit::Label>();
            label->numberOfLines = 0;
            label->font = kit::Font::system(12);
            label->textColor = kit::Color::darkGrayColor();
            area->addSubview(label);
            m_entryLabels.push_back(std::move(label));
        }
        for (std::size_t i = 0; i < count; ++i) {
            const auto& entry = *(*plan.children)[i];
            kit::Label& label = *m_entryLabels[i];
            label.setFrame({0, static_cast<double>(i) * height, width, height});
            label.text = entry.planTimeD.value_or("") + "日 : " + entry.content.value_or("");
            label.hidden = false;
        }
        for (std::size_t i = count; i < m_shownEntries; ++i)
            m_entryLabels[i]->hidden = true;
        m_shownEntries = count;
    }
    showEntryArea();
}

void TimesPlanCell::showEntryArea() {
    if (auto area = moreContentView.lock()) area->hidden = !(m_model && m_model->isOpen);
}

void TimesPlanCell::clickbtn(kit::View&) {
    if (!m_model) return;
    m_model->isOpen = !m_model->isOpen;
    const bool open = m_model->isOpen;
    auto table = m_tableview.lock();
    auto arrow = btn.lock();
    kit::animate(0.8, [&] {
        // Measuring the rows again grows this one to its entries or shrinks it back.
        if (table) {
            table->beginUpdates();
            table->endUpdates();
        }
        if (arrow) arrow->rotation = open ? kQuarterTurn : 0;
    });
    showEntryArea();
}

std::vector<std::shared_ptr<kit::Label>> TimesPlanCell::entryLabels() const {
    return {m_entryLabels.begin(), m_entryLabels.begin() + static_cast<std::ptrdiff_t>(m_shownEntries)};
}

void TimesPlanCell::connect(kit::Connections& c) {
    kit::TableViewCell::connect(c);
    c.outlet("planTimeYLable", planTimeYLable);
    c.outlet("planTimeMLable", planTimeMLable);
    c.outlet("mainTitleLable", mainTitleLable);
    c.outlet("mainContentLable", mainContentLable);
    c.outlet("moreContentView", moreContentView);
    c.outlet("view", view);
    c.outlet("btn", btn);
    c.outlet("YMview", YMview);
    c.action("clickbtn:", [this](kit::View& sender) { clickbtn(sender); });
}
