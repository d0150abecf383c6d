/*
 * Keeps two process-wide lists of picker sheets, the ones on screen now and every one ever
 * presented, and builds the date and text-wheel sheets on top of them. present adds a sheet to
 * both lists and puts it on the window, or on the root of the origin's view tree. dismiss takes it
 * off the on-screen list and out of its superview but leaves it in the history. pressDone and
 * pressCancel dismiss first and only then call the subclass's deliverDone or deliverCancel, so a
 * callback that presents another sheet finds this one already gone.
 */
#include "kit/PickerSheets.h"

#include "kit/Application.h"
#include "kit/Renderer.h"

#include "foundation/DateFormat.h"
#include "foundation/Values.h"

#include <algorithm>

namespace kit {

namespace {

// A function-local static, so the list exists on first use whatever the order of static
// initialization; it holds shared pointers, so a sheet on screen stays alive even after its caller
// drops it.
std::vector<std::shared_ptr<PickerSheet>>& showing() {
    static std::vector<std::shared_ptr<PickerSheet>> sheets;
    return sheets;
}

// Only present appends here and only reset clears it; dismiss leaves a sheet in this list.
std::vector<std::shared_ptr<PickerSheet>>& shown() {
    static std::vector<std::shared_ptr<PickerSheet>> sheets;
    return sheets;
}

// The first line of a rendered sheet, with the title after a colon when there is one.
std::string head(const std::optional<std::string>& title) {
    return title ? "+-- picker: " + *title : std::string("+-- picker");
}

} // namespace

// ---- PickerSheet ------------------------------------------------------------------------------------------

std::vector<std::shared_ptr<PickerSheet>> PickerSheet::visible() { return showing(); }

// The sheet presented most recently among those still showing, because present appends and dismiss
// erases from anywhere in the list.
std::shared_ptr<PickerSheet> PickerSheet::front() { return showing().empty() ? nullptr : showing().back(); }

const std::vector<std::shared_ptr<PickerSheet>>& PickerSheet::history() { return shown(); }

void PickerSheet::reset() {
    // Iterates a copy because each dismiss erases from showing(), which would invalidate iterators
    // over the live vector; no done or cancel callback runs.
    auto sheets = showing();
    for (auto& sheet : sheets) sheet->dismiss();
    showing().clear();
    shown().clear();
}

void PickerSheet::present(View& origin) {
    assertMainThread("PickerSheet::show");
    // Presenting a sheet that is already showing does nothing, so a sheet appears at most once in
    // the on-screen list.
    if (m_showing) return;
    m_showing = true;
    auto self = this->self<PickerSheet>();
    showing().push_back(self);
    shown().push_back(self);
    // The sheet covers the bottom of the screen over everything, so it goes on the window (or, with no
    // window yet, on the top of the origin's tree) and renders after the screens.
    Rect screen = Application::shared().mainScreenBounds();
    // The sheet is 260 points tall and pinned to the bottom: on a screen 568 high its top is at
    // 308.
    setFrame({0, screen.height() - 260, screen.width(), 260});
    if (auto window = Application::shared().window()) {
        window->addSubview(self);
    } else {
        // With no window, climbs superviews until it reaches the root of the origin's tree.
        View* top = &origin;
        while (top->superview()) top = top->superview();
        top->addSubview(self);
    }
}

void PickerSheet::dismiss() {
    if (!m_showing) return;
    m_showing = false;
    // Holds a reference across the erase and removeFromSuperview, so the sheet is not destroyed in
    // the middle of this method when the list and its superview were its last owners.
    auto keep = self<PickerSheet>();
    auto& sheets = showing();
    sheets.erase(std::remove(sheets.begin(), sheets.end(), keep), sheets.end());
    removeFromSuperview();
}

void PickerSheet::pressDone() {
    assertMainThread("PickerSheet::done");
    if (!m_showing) return;
    // Keeps the sheet alive past dismiss so deliverDone can still read its selection and
    // callbacks.
    auto keep = self<PickerSheet>();
    dismiss();
    deliverDone();
}

void PickerSheet::pressCancel() {
    assertMainThread("PickerSheet::cancel");
    if (!m_showing) return;
    auto keep = self<PickerSheet>();
    dismiss();
    deliverCancel();
}

// ---- DatePickerSheet --------------------------------------------------------------------------------------

DatePickerSheet::DatePickerSheet(std::optional<std::string> title_, DatePickerMode mode, double selectedDate,
                                 std::function<void(double)> done, std::function<void()> cancel, View& origin)
    : m_mode(mode), m_selected(selectedDate), m_initial(selectedDate), m_done(std::move(done)),
      m_cancel(std::move(cancel)), m_origin(&origin) {
    // title is a member of the base class, so it is set in the body rather than in the initializer
    // list.
    title = std::move(title_);
}

std::shared_ptr<DatePickerSheet> DatePickerSheet::make(std::optional<std::string> title, DatePickerMode mode,
                                                       double selectedDate, std::function<void(double)> done,
                                                       std::function<void()> cancel, View& origin) {
    return std::make_shared<DatePickerSheet>(std::move(title), mode, selectedDate, std::move(done),
                                             std::move(cancel), origin);
}

// The minimum is applied before the maximum, so when the minimum is above the maximum the maximum
// wins: min 100, max 50, date 10 gives 100 and then 50.
double DatePickerSheet::clamp(double date) const {
    if (minimumDate && date < *minimumDate) date = *minimumDate;
    if (maximumDate && date > *maximumDate) date = *maximumDate;
    return date;
}

void DatePickerSheet::show() {
    // Clamps at show time because the limits can be set after construction; the initial date
    // becomes the clamped value too.
    m_selected = clamp(m_selected);
    m_initial = m_selected;
    present(*m_origin);
}

void DatePickerSheet::choose(double date) {
    m_selected = clamp(date);
    // Held when clamping changed the value: with maximum 1000, choose(1200) selects 1000 and sets
    // held.
    m_held = m_selected != date;
}

bool DatePickerSheet::chooseText(const std::string& value) {
    using foundation::DateFormat;
    // The comma operator runs choose, which returns nothing, and then yields true; the formats are
    // tried from the most precise down and the first that parses wins.
    if (auto t = DateFormat::parse(value, "yyyy-MM-dd HH:mm:ss")) return choose(*t), true;
    if (auto t = DateFormat::parse(value, "yyyy-MM-dd HH:mm")) return choose(*t), true;
    // A day alone keeps the hour, minute and second already selected: with 08:30:15 selected,
    // "2026-03-05" becomes 2026-03-05 08:30:15.
    if (auto day = DateFormat::parse(value, "yyyy-MM-dd")) {
        // Turning the day wheels leaves the time wheels where they are.
        auto now = DateFormat::components(m_selected);
        auto picked = DateFormat::components(*day);
        picked.hour = now.hour;
        picked.minute = now.minute;
        picked.second = now.second;
        choose(DateFormat::timeFromComponents(picked));
        return true;
    }
    // A bare time is taken only in Time mode; it keeps the selected day and second and changes
    // just the hour and minute.
    if (auto t = DateFormat::parse(value, "HH:mm"); t && m_mode == DatePickerMode::Time) {
        auto now = DateFormat::components(m_selected);
        auto picked = DateFormat::components(*t);
        now.hour = picked.hour;
        now.minute = picked.minute;
        choose(DateFormat::timeFromComponents(now));
        return true;
    }
    return false;
}

// The default branch covers both DateAndTime and CountDownTimer.
std::string DatePickerSheet::displayText() const {
    switch (m_mode) {
    case DatePickerMode::Date: return foundation::DateFormat::format(m_selected, "yyyy-MM-dd");
    case DatePickerMode::Time: return foundation::DateFormat::format(m_selected, "HH:mm");
    default: return foundation::DateFormat::format(m_selected, "yyyy-MM-dd HH:mm");
    }
}

void DatePickerSheet::render(RenderContext& out) const {
    if (!isShowing()) return;
    out.line(head(title));
    std::string limits;
    auto fmt = [this](double t) {
        return foundation::DateFormat::format(t, m_mode == DatePickerMode::Date ? "yyyy-MM-dd" : "yyyy-MM-dd HH:mm");
    };
    // An open end shows as empty, so a sheet with only a minimum renders as "  (2026-03-01 .. )".
    if (minimumDate || maximumDate)
        limits = "  (" + (minimumDate ? fmt(*minimumDate) : std::string()) + " .. " +
                 (maximumDate ? fmt(*maximumDate) : std::string()) + ")";
    out.line("| <" + displayText() + ">" + limits);
    out.line("| [取消] [确定]");
    out.line("+--");
}

void DatePickerSheet::deliverDone() {
    if (m_done) m_done(m_selected);
}

void DatePickerSheet::deliverCancel() {
    if (m_cancel) m_cancel();
}

// ---- StringPickerSheet ------------------------------------------------------------------------------------

StringPickerSheet::StringPickerSheet(std::optional<std::string> title_, std::vector<std::vector<std::string>> columns,
                                     nlohmann::json initialSelection, Done done, std::function<void()> cancel)
    : m_columns(std::move(columns)), m_initial(std::move(initialSelection)), m_done(std::move(done)),
      m_cancel(std::move(cancel)) {
    title = std::move(title_);
    // A scalar initial selection is wrapped in a one-element array, so a single-column picker can
    // be given a bare value; initialSelection() then returns the wrapped array.
    if (!m_initial.is_array()) m_initial = nlohmann::json::array({m_initial});
    m_rows.assign(m_columns.size(), 0);
    m_moved.assign(m_columns.size(), false);
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        // Columns past the end of the initial selection start at row 0.
        long long row = c < m_initial.size() ? foundation::integerValue(m_initial[c]) : 0;
        long long last = static_cast<long long>(m_columns[c].size()) - 1;
        // Clamps the start row into the column: row 7 with 3 rows gives 2, and -1 gives 0; an
        // empty column has last = -1, so max(0, -1) puts it at row 0.
        m_rows[c] = static_cast<int>(std::clamp(row, 0LL, std::max(0LL, last)));
    }
}

std::shared_ptr<StringPickerSheet> StringPickerSheet::show(std::optional<std::string> title,
                                                           std::vector<std::vector<std::string>> columns,
                                                           nlohmann::json initialSelection, Done done,
                                                           std::function<void()> cancel, View& origin) {
    auto sheet = std::make_shared<StringPickerSheet>(std::move(title), std::move(columns),
                                                     std::move(initialSelection), std::move(done), std::move(cancel));
    sheet->present(origin);
    return sheet;
}

int StringPickerSheet::selectedRow(std::size_t column) const {
    // Returns -1 only for a column that does not exist; an empty column reports row 0.
    return column < m_rows.size() ? m_rows[column] : -1;
}

bool StringPickerSheet::wasMoved(std::size_t column) const { return column < m_moved.size() && m_moved[column]; }

bool StringPickerSheet::move(std::size_t column, int row) {
    // An empty column has no valid row, so it can never be moved.
    if (column >= m_columns.size() || row < 0 || row >= static_cast<int>(m_columns[column].size())) return false;
    m_rows[column] = row;
    m_moved[column] = true;
    return true;
}

bool StringPickerSheet::chooseText(const std::string& value) {
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        // The first column holding an exact match wins, even when a later column has the same
        // text.
        auto it = std::find(m_columns[c].begin(), m_columns[c].end(), value);
        if (it != m_columns[c].end()) return move(c, static_cast<int>(it - m_columns[c].begin()));
    }
    return false;
}

void StringPickerSheet::render(RenderContext& out) const {
    if (!isShowing()) return;
    out.line(head(title));
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        std::string line = "|";
        const auto& rows = m_columns[c];
        for (std::size_t r = 0; r < rows.size(); ++r)
            line += static_cast<int>(r) == m_rows[c] ? " <" + rows[r] + ">" : " " + rows[r];
        if (rows.empty()) line += " (no rows)";
        out.line(line);
    }
    out.line("| [取消] [确定]");
    out.line("+--");
}

void StringPickerSheet::deliverDone() {
    if (!m_done) return;
    nlohmann::json values = nlohmann::json::array();
    nlohmann::json indexes = nlohmann::json::array();
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        const auto& rows = m_columns[c];
        // A wheel with no rows has nothing selected: its value is null rather than a row that is not there.
        values.push_back(rows.empty() ? nlohmann::json() : nlohmann::json(rows[static_cast<std::size_t>(m_rows[c])]));
        // A moved wheel reports its row as an integer; an unmoved one reports its
        // initial-selection entry exactly as given (for example the text "2"), or 0 when the
        // selection had no entry for that column.
        if (m_moved[c]) indexes.push_back(m_rows[c]);
        else indexes.push_back(c < m_initial.size() ? m_initial[c] : nlohmann::json(0));
    }
    m_done(values, indexes);
}

void StringPickerSheet::deliverCancel() {
    if (m_cancel) m_cancel();
}

} // namespace kit
