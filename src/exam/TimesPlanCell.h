#pragma once

#include "exam/TimesPlanModel.h"

#include "kit/Controls.h"
#include "kit/TableView.h"

#include <memory>
#include <string>
#include <vector>

// One month plan of the calendar: year and month, title, content, and the day entries that show when the
// row is unfolded with its arrow button. Laid out in the nib "TimesPlanCell".
class TimesPlanCell : public kit::TableViewCell {
public:
    TimesPlanCell();

    // A new cell from the nib "TimesPlanCell" (no owner).
    static std::shared_ptr<TimesPlanCell> createTimesPlanCell();
    static std::string getTimesPlanCellID() { return "TimesPlanCell"; }

    const std::shared_ptr<TimesPlanModel>& model() const { return m_model; }
    // Keeps the record (its fold state included) and shows it.
    void setModel(std::shared_ptr<TimesPlanModel> model);
    // The table whose rows are measured again when the row folds or unfolds.
    void setTableview(std::weak_ptr<kit::TableView> table) { m_tableview = std::move(table); }
    void loadModelData();
    void setupview();
    // The arrow: folds or unfolds the plan's day entries.
    void clickbtn(kit::View& sender);

    // The day-entry labels the plan shown now has in the entry area, top to bottom.
    std::vector<std::shared_ptr<kit::Label>> entryLabels() const;

    std::weak_ptr<kit::Label> planTimeYLable;
    std::weak_ptr<kit::Label> planTimeMLable;
    std::weak_ptr<kit::Label> mainTitleLable;
    std::weak_ptr<kit::Label> mainContentLable;
    std::weak_ptr<kit::View> moreContentView;
    std::weak_ptr<kit::View> view;
    std::weak_ptr<kit::Button> btn;
    std::weak_ptr<kit::View> YMview;

    void connect(kit::Connections& c) override;

private:
    // The entry area shows only while the plan is unfolded: on the phone the folded row cuts it off.
    void showEntryArea();

    std::shared_ptr<TimesPlanModel> m_model;
    std::weak_ptr<kit::TableView> m_tableview;
    // Every entry label this cell has made, in the entry area in this order; the first m_shownEntries show
    // the plan's entries, the rest are hidden until a plan with more entries comes.
    std::vector<std::shared_ptr<kit::Label>> m_entryLabels;
    std::size_t m_shownEntries = 0;
};
