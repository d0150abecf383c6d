/*
 * Lays out a scrolling list of sections and rows from a data source and delegate, keeps a cell
 * subview only for rows inside the visible band, recycles the rest through per-identifier queues,
 * and renders the table as text lines. measure() asks the data source and delegate for counts,
 * titles and heights and stores each section's start, end and row tops. layoutVisibleCells() turns
 * those into the set of wanted index paths, enqueues cells no longer wanted and asks the data
 * source for new ones. Const queries load the table on first use through reloadData().
 * TableViewController is the data source and delegate that serves the table's static sections.
 */
#include "kit/TableView.h"

#include "kit/Application.h"
#include "kit/Internal.h"
#include "kit/Renderer.h"

#include <algorithm>
#include <set>

namespace kit {

namespace {
// Used in error messages: {section 2, row 5} becomes "row 5 of section 2".
std::string describe(IndexPath ip) {
    return "row " + std::to_string(ip.row) + " of section " + std::to_string(ip.section);
}
} // namespace

// ---- TableViewCell ----------------------------------------------------------------------------------------

TableViewCell::TableViewCell(CellStyle style, const std::string& identifier)
    : View(Rect{0, 0, 320, 44}), reuseIdentifier(identifier), m_style(style),
      m_contentView(std::make_shared<View>(Rect{0, 0, 320, 44})) {
    backgroundColor = Color::whiteColor();
    // The content view is the cell's subview; the standard parts and whatever a screen adds go
    // inside it.
    addSubview(m_contentView);
}

// Made on first use across the full 44-point row; the insertion index puts it after an existing
// image view, keeping the order image, text, detail.
Label& TableViewCell::textLabel() {
    if (!m_textLabel) {
        m_textLabel = std::make_shared<Label>(Rect{15, 0, 290, 44});
        // The standard parts come before whatever a screen adds to the content view.
        m_contentView->insertSubview(m_textLabel, m_imageView ? 1 : 0);
    }
    return *m_textLabel;
}

Label& TableViewCell::detailTextLabel() {
    if (!m_detailTextLabel) {
        // The lower half of the row; its index counts the standard parts already made, e.g. image
        // and text both present gives index 2.
        m_detailTextLabel = std::make_shared<Label>(Rect{15, 22, 290, 22});
        m_detailTextLabel->textColor = Color::grayColor();
        m_contentView->insertSubview(m_detailTextLabel, (m_imageView ? 1 : 0) + (m_textLabel ? 1 : 0));
    }
    return *m_detailTextLabel;
}

ImageView& TableViewCell::imageView() {
    if (!m_imageView) {
        // Always inserted at index 0, so it precedes any label made before or after it.
        m_imageView = std::make_shared<ImageView>(Rect{15, 0, 44, 44});
        m_contentView->insertSubview(m_imageView, 0);
    }
    return *m_imageView;
}

// Only the flag is stored; the animated argument is ignored.
void TableViewCell::setSelected(bool value, bool /*animated*/) { m_selected = value; }

// Renders the cell's subviews, and a visible accessory view, into a scratch context and joins the
// lines' text. Lines "  Name", "   " and "   Bob" give "Name | Bob"; a disclosure indicator then
// makes it "Name | Bob >".
std::string TableViewCell::rowText() const {
    RenderContext inner;
    for (const auto& child : subviews()) child->render(inner);
    if (accessoryView && !accessoryView->hidden) accessoryView->render(inner);
    std::string text;
    for (const auto& line : inner.lines()) {
        auto start = line.find_first_not_of(' ');
        // Lines of only spaces add nothing, not even a separator.
        if (start == std::string::npos) continue;
        if (!text.empty()) text += " | ";
        text += line.substr(start);
    }
    if (accessoryType == CellAccessory::DisclosureIndicator) text += " >";
    else if (accessoryType == CellAccessory::Checkmark) text += " (checked)";
    return text;
}

void TableViewCell::render(RenderContext& out) const {
    // An alpha of 0.01 or less counts as invisible; the whole cell becomes one "- " line.
    if (hidden || alpha <= 0.01) return;
    out.line("- " + rowText());
}

// ---- TableView --------------------------------------------------------------------------------------------

TableView::TableView(TableStyle style) : TableView(Application::shared().mainScreenBounds(), style) {}

TableView::TableView(Rect frame, TableStyle style) : View(frame), m_style(style) {
    backgroundColor = Color::whiteColor();
}

void TableView::setFrame(Rect frame) {
    View::setFrame(frame);
    // Before the first measure no layout is done, so a frame set before the table is loaded does
    // not query the data source.
    if (m_measured) layoutVisibleCells(false);
}

double TableView::visibleHeight() const {
    // A frame with no height falls back to the screen height, so an unsized table still shows a
    // screen's worth of rows.
    return frame().size.height > 0 ? frame().size.height : Application::shared().mainScreenBounds().size.height;
}

// Rebuilds all section geometry. m_measured is set before the data-source check, so a table
// without one is measured with zero sections. Negative counts from the data source become zero.
void TableView::measure() {
    assertMainThread("TableView");
    m_sections.clear();
    m_measured = true;
    if (!dataSource) return;
    int sections = std::max(0, dataSource->numberOfSectionsInTableView(*this));
    for (int s = 0; s < sections; ++s) {
        SectionLayout layout;
        layout.rows = std::max(0, dataSource->numberOfRowsInSection(*this, s));
        layout.headerTitle = dataSource->titleForHeaderInSection(*this, s);
        layout.footerTitle = dataSource->titleForFooterInSection(*this, s);
        layout.header = sectionHeaderHeight;
        layout.footer = sectionFooterHeight;
        // Delegate heights replace sectionHeaderHeight, sectionFooterHeight and rowHeight only
        // where it returns a value.
        if (delegate) {
            if (auto h = delegate->heightForHeaderInSection(*this, s)) layout.header = *h;
            if (auto h = delegate->heightForFooterInSection(*this, s)) layout.footer = *h;
            layout.headerView = delegate->viewForHeaderInSection(*this, s);
        }
        // Sections are stacked without gaps; each starts where the previous one ended. Positions
        // here exclude the table header view.
        layout.start = m_sections.empty() ? 0 : m_sections.back().end;
        layout.heights.reserve(static_cast<std::size_t>(layout.rows));
        // One slot more than the rows, for the bottom of the last row.
        layout.tops.reserve(static_cast<std::size_t>(layout.rows) + 1);
        // Example: start 0, header 10, two rows of 44 and no footer give tops {10, 54, 98} and end
        // 98; the next section starts at 98.
        double y = layout.start + layout.header;
        for (int r = 0; r < layout.rows; ++r) {
            double height = rowHeight;
            if (delegate)
                if (auto h = delegate->heightForRowAtIndexPath(*this, {s, r})) height = *h;
            layout.heights.push_back(height);
            layout.tops.push_back(y);
            y += height;
        }
        layout.tops.push_back(y);
        layout.end = y + layout.footer;
        m_sections.push_back(std::move(layout));
    }
}

double TableView::headerHeight() const { return tableHeaderView ? tableHeaderView->frame().size.height : 0; }

// Returns a half-open range [first, last) of rows in one section that may touch the band [top,
// bottom), in section coordinates; callers still test each row's rect. A section with no rows, or
// lying wholly outside the band, gives the empty range {0, 0}.
std::pair<int, int> TableView::candidateRows(const SectionLayout& section, double top, double bottom) const {
    if (section.rows == 0 || section.end < top || section.start >= bottom) return {0, 0};
    const auto rowsEnd = section.tops.begin() + section.rows;
    // The row that starts before the band may reach into it; rows before that one end before the band.
    int first = static_cast<int>(std::lower_bound(section.tops.begin(), rowsEnd, top) - section.tops.begin());
    if (first > 0) --first;
    // The search covers only the row tops, not the closing entry. Example: tops {10, 54, 98} and
    // band [60, 80): first is found at 2 and stepped back to 1, last is 2, so only row 1 (54 to
    // 98) is tried.
    int last = static_cast<int>(std::lower_bound(section.tops.begin(), rowsEnd, bottom) - section.tops.begin());
    return {first, last};
}

double TableView::contentHeight() const {
    // Table header, every section with its headers and footers, then the table footer.
    double y = headerHeight() + (m_sections.empty() ? 0 : m_sections.back().end);
    if (tableFooterView) y += tableFooterView->frame().size.height;
    return y;
}

Rect TableView::rectForRowAtIndexPath(IndexPath ip) const {
    // An index path outside the measured counts gives an empty rect, whose zero height callers
    // treat specially.
    if (ip.section < 0 || ip.section >= static_cast<int>(m_sections.size())) return {};
    const auto& section = m_sections[static_cast<std::size_t>(ip.section)];
    if (ip.row < 0 || ip.row >= section.rows) return {};
    const auto r = static_cast<std::size_t>(ip.row);
    // Row tops are shifted down by the table header view; rows span the table's whole width.
    return {0, headerHeight() + section.tops[r], frame().size.width, section.heights[r]};
}

// Off-screen cells are detached and unhighlighted; a cell with an empty reuse identifier is not
// queued.
void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    cell->setSelected(false);
    if (!cell->reuseIdentifier.empty()) m_queues[cell->reuseIdentifier].push_back(cell);
}

// With refill, every on-screen cell is handed back and fetched again from the data source; without
// it, cells that stay wanted are kept and only re-framed.
void TableView::layoutVisibleCells(bool refill) {
    if (!m_measured) measure();
    double top = contentOffset().y;
    // The visible band in content coordinates; the width is at least 1 so a zero-width table still
    // intersects its rows.
    Rect window{0, top, std::max(frame().size.width, 1.0), visibleHeight()};
    std::set<IndexPath> wanted;
    // The band is moved up by the table header height because section geometry does not include
    // it.
    const double below = headerHeight();
    for (int s = 0; s < static_cast<int>(m_sections.size()); ++s) {
        const auto [from, to] =
            candidateRows(m_sections[static_cast<std::size_t>(s)], top - below, top + window.size.height - below);
        for (int r = from; r < to; ++r) {
            Rect rect = rectForRowAtIndexPath({s, r});
            // A zero-height rect never intersects, so such a row is wanted when its top lies
            // inside the band.
            if (rect.size.height > 0 && rect.intersects(window)) wanted.insert({s, r});
            else if (rect.size.height <= 0 && rect.origin.y >= top && rect.origin.y < top + window.size.height)
                wanted.insert({s, r});
        }
    }
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        // Erasing while iterating uses the iterator erase() returns.
        if (refill || !wanted.count(it->first)) {
            auto cell = it->second;
            it = m_visible.erase(it);
            enqueue(cell);
        } else {
            ++it;
        }
    }
    for (const auto& ip : wanted) {
        auto found = m_visible.find(ip);
        std::shared_ptr<TableViewCell> cell;
        if (found != m_visible.end()) {
            cell = found->second;
        } else {
            cell = dataSource->cellForRowAtIndexPath(*this, ip);
            // A null cell from the data source is an error naming the row.
            if (!cell) throw KitError("the table's data source gave no cell for " + describe(ip));
            // The queue may still hold the cell it handed out again; it is on screen now.
            for (auto& [id, queue] : m_queues) queue.erase(std::remove(queue.begin(), queue.end(), cell), queue.end());
            m_visible[ip] = cell;
            addSubview(cell);
            if (delegate) delegate->willDisplayCell(*this, *cell, ip);
            // Enqueue cleared the highlight, so a selected row scrolled back into view is
            // highlighted again.
            if (m_selected == ip) cell->setSelected(true);
        }
        Rect rect = rectForRowAtIndexPath(ip);
        // Every wanted cell, kept or new, gets its frame now, so height or width changes reach
        // cells that stayed on screen.
        cell->setFrame(rect);
        cell->contentView().setFrame({0, 0, rect.size.width, rect.size.height});
    }
    placeHeaderAndFooter();
}

void TableView::placeHeaderAndFooter() {
    // Detaches a previously placed view only when it was replaced and is still this table's
    // subview; the header goes in front of the rows at index 0, the footer after them.
    auto place = [this](const std::shared_ptr<View>& wanted, std::weak_ptr<View>& placed, bool first) {
        if (auto old = placed.lock(); old && old != wanted && old->superview() == this) old->removeFromSuperview();
        placed = wanted;
        if (!wanted) return;
        if (wanted->superview() != this) {
            if (first) insertSubview(wanted, 0);
            else addSubview(wanted);
        }
    };
    place(tableHeaderView, m_placedHeader, true);
    place(tableFooterView, m_placedFooter, false);
    if (tableHeaderView) {
        Rect r = tableHeaderView->frame();
        tableHeaderView->setFrame({{r.origin.x, 0}, r.size});
    }
    if (tableFooterView) {
        Rect r = tableFooterView->frame();
        // The footer sits at the bottom of the content: header 50, sections ending at 200 and
        // footer 30 give content height 280 and footer y 250.
        tableFooterView->setFrame({{r.origin.x, contentHeight() - r.size.height}, r.size});
    }
}

// Measures again, drops a selection whose section or row is now past the counts, pulls the offset
// back inside the new content, then refills every cell.
void TableView::reloadData() {
    assertMainThread("reloadData");
    measure();
    if (m_selected) {
        const auto& ip = *m_selected;
        if (ip.section >= static_cast<int>(m_sections.size()) ||
            ip.row >= m_sections[static_cast<std::size_t>(ip.section)].rows)
            m_selected.reset();
    }
    // Example: content shrinking to 300 with a 480-point view gives a maximum offset of 0.
    double maxOffset = std::max(0.0, contentHeight() - visibleHeight());
    if (contentOffset().y > maxOffset) setBoundsOrigin({0, maxOffset});
    layoutVisibleCells(true);
}

// Calls nest; only the endUpdates that closes the outermost call re-measures.
void TableView::beginUpdates() { ++m_updateDepth; }

void TableView::endUpdates() {
    // The depth does not go below zero, so an unmatched endUpdates re-measures at once.
    if (m_updateDepth > 0) --m_updateDepth;
    if (m_updateDepth > 0) return;
    // Counts and heights are measured again; cells on screen stay.
    measure();
    // Cells whose index path no longer exists are enqueued; the rest stay as they are and are not
    // asked for again.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        const auto& ip = it->first;
        if (ip.section >= static_cast<int>(m_sections.size()) ||
            ip.row >= m_sections[static_cast<std::size_t>(ip.section)].rows) {
            auto cell = it->second;
            it = m_visible.erase(it);
            enqueue(cell);
        } else {
            ++it;
        }
    }
    layoutVisibleCells(false);
}

// Queues are first-in, first-out; prepareForReuse runs before the cell is returned. Null when
// nothing of that identifier is queued.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = m_queues.find(identifier);
    if (it == m_queues.end() || it->second.empty()) return nullptr;
    auto cell = it->second.front();
    it->second.pop_front();
    cell->prepareForReuse();
    return cell;
}

// Falls back to the factory registered for the identifier and throws, listing the registered
// identifiers, when none is; the index path is not used. The identifier is set on the new cell so
// it is queued when it leaves the screen.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier,
                                                                            IndexPath) {
    if (auto cell = dequeueReusableCellWithIdentifier(identifier)) return cell;
    auto factory = m_factories.find(identifier);
    if (factory == m_factories.end()) {
        std::vector<std::string> known;
        for (const auto& [id, f] : m_factories) known.push_back(id);
        throw KitError("no cell is registered for reuse identifier \"" + identifier +
                       "\"; registered: " + detail::joinNames(known));
    }
    auto cell = factory->second();
    if (!cell) throw KitError("the cell factory for \"" + identifier + "\" made nothing");
    cell->reuseIdentifier = identifier;
    return cell;
}

void TableView::registerCell(const std::string& identifier, CellFactory factory) {
    // Registering an identifier again replaces its factory.
    m_factories[identifier] = std::move(factory);
}

bool TableView::hasRegisteredCell(const std::string& identifier) const { return m_factories.count(identifier) > 0; }

std::size_t TableView::queuedCellCount(const std::string& identifier) const {
    auto it = m_queues.find(identifier);
    return it == m_queues.end() ? 0 : it->second.size();
}

namespace {
// Queries load the table on first need, as the phone does when the table is first laid out.
TableView& loaded(const TableView& table, bool measured) {
    // The queries are const but loading changes the table.
    auto& t = const_cast<TableView&>(table);
    if (!measured) t.reloadData();
    return t;
}
} // namespace

int TableView::numberOfSections() const {
    return static_cast<int>(loaded(*this, m_measured).m_sections.size());
}

int TableView::numberOfRowsInSection(int section) const {
    auto& t = loaded(*this, m_measured);
    if (section < 0 || section >= static_cast<int>(t.m_sections.size())) return 0;
    return t.m_sections[static_cast<std::size_t>(section)].rows;
}

// Only rows currently laid out have cells; a row that exists but is off screen gives null.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath ip) const {
    auto& t = loaded(*this, m_measured);
    auto it = t.m_visible.find(ip);
    return it == t.m_visible.end() ? nullptr : it->second;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    auto& t = loaded(*this, m_measured);
    std::vector<IndexPath> out;
    // In the map's key order, the same order the cells were laid out in.
    for (const auto& [ip, cell] : t.m_visible) out.push_back(ip);
    return out;
}

// Tries the candidate rows for a one-point band at the point; a point on a section header, footer
// or the table header matches no row. Row bounds are half-open, so a point on a boundary belongs
// to the lower row.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) const {
    auto& t = loaded(*this, m_measured);
    const double below = t.headerHeight();
    for (int s = 0; s < static_cast<int>(t.m_sections.size()); ++s) {
        const auto [from, to] =
            t.candidateRows(t.m_sections[static_cast<std::size_t>(s)], point.y - below, point.y - below + 1);
        for (int r = from; r < to; ++r) {
            Rect rect = t.rectForRowAtIndexPath({s, r});
            if (point.y >= rect.minY() && point.y < rect.maxY()) return IndexPath{s, r};
        }
    }
    return std::nullopt;
}

// Matches by address among on-screen cells only, without loading the table.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& [ip, c] : m_visible)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

// 0 for an index path outside the measured counts.
double TableView::measuredHeight(IndexPath ip) const {
    auto& t = loaded(*this, m_measured);
    if (ip.section < 0 || ip.section >= static_cast<int>(t.m_sections.size())) return 0;
    const auto& section = t.m_sections[static_cast<std::size_t>(ip.section)];
    if (ip.row < 0 || ip.row >= section.rows) return 0;
    return section.heights[static_cast<std::size_t>(ip.row)];
}

// The stored selection moves even when neither row is on screen; only cells on screen change their
// highlight.
void TableView::selectRowAtIndexPath(IndexPath ip, bool /*animated*/) {
    if (m_selected)
        if (auto old = cellForRowAtIndexPath(*m_selected)) old->setSelected(false);
    m_selected = ip;
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(true);
}

void TableView::deselectRowAtIndexPath(IndexPath ip, bool /*animated*/) {
    // Deselecting a row other than the selected one does nothing.
    if (m_selected != ip) return;
    m_selected.reset();
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(false);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const { return m_selected; }

void TableView::tapRow(IndexPath ip) {
    assertMainThread("tapRow");
    // Counting rows loads the table if needed; a row outside the counts throws.
    if (ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
        throw KitError("the table has no " + describe(ip));
    if (!allowsSelection) return;
    // Scrolling first makes the row's cell exist, so selecting can highlight it.
    scrollToRowAtIndexPath(ip);
    // Holds a strong reference to the table while the selection and delegate callback run.
    auto keep = shared();
    selectRowAtIndexPath(ip, false);
    if (delegate) delegate->didSelectRowAtIndexPath(*this, ip);
}

void TableView::setContentOffset(Point offset) {
    if (!m_measured) measure();
    double maxOffset = std::max(0.0, contentHeight() - visibleHeight());
    // Example: content 1000 and view 480 allow offsets 0 to 520; 600 becomes 520 and -20 becomes
    // 0.
    setBoundsOrigin({0, std::clamp(offset.y, 0.0, maxOffset)});
    layoutVisibleCells(false);
}

// Scrolls the least needed: a row above the band is aligned to the top, one below to the bottom,
// and a row already inside leaves the offset alone. Row 500 to 544 with offset 0 and height 480
// gives offset 64.
void TableView::scrollToRowAtIndexPath(IndexPath ip, bool /*animated*/) {
    if (!m_measured) reloadData();
    Rect rect = rectForRowAtIndexPath(ip);
    double top = contentOffset().y;
    double height = visibleHeight();
    if (rect.minY() < top) setContentOffset({0, rect.minY()});
    else if (rect.maxY() > top + height) setContentOffset({0, rect.maxY() - height});
}

// Rows not on screen are summarised as counts. Three sections of ten rows with rows 3 to 8 of
// section 1 shown give 10 + 3 rows above and 1 + 10 rows below.
void TableView::render(RenderContext& out) const {
    if (hidden || alpha <= 0.01) return;
    auto& t = loaded(*this, m_measured);
    if (tableHeaderView) tableHeaderView->render(out);
    int above = 0;
    int below = 0;
    std::optional<IndexPath> first, last;
    if (!t.m_visible.empty()) {
        first = t.m_visible.begin()->first;
        last = t.m_visible.rbegin()->first;
    }
    for (int s = 0; s < static_cast<int>(t.m_sections.size()); ++s) {
        const auto& section = t.m_sections[static_cast<std::size_t>(s)];
        // Only the rows on screen are visited; the others are counted.
        const auto from = t.m_visible.lower_bound({s, 0});
        const auto to = t.m_visible.lower_bound({s + 1, 0});
        int shown = 0;
        for (auto it = from; it != to; ++it)
            if (it->first.row >= 0 && it->first.row < section.rows) ++shown;
        const bool anyVisible = shown > 0;
        // An empty section shows its header when it lies at or before the last section with a
        // visible cell, or always when no cell is visible.
        if (anyVisible || (section.rows == 0 && (!last || s <= last->section))) {
            if (section.headerView) section.headerView->render(out);
            else if (section.headerTitle) out.line("# " + *section.headerTitle);
        }
        for (auto it = from; it != to; ++it)
            if (it->first.row >= 0 && it->first.row < section.rows) it->second->render(out);
        int before = 0;
        // Every row of a section before the first visible one counts as above; in that section,
        // the rows before the first visible row.
        if (first && s < first->section) before = section.rows;
        else if (first && s == first->section) before = std::min(first->row, section.rows);
        above += before;
        below += section.rows - shown - before;
        if (anyVisible && section.footerTitle) out.line("# " + *section.footerTitle);
    }
    if (above > 0) out.line("(" + std::to_string(above) + " more rows above)");
    if (below > 0) out.line("(" + std::to_string(below) + " more rows below)");
    if (tableFooterView) tableFooterView->render(out);
    // The header and footer are drawn above and below the rows, where they sit, not again here.
    for (const auto& child : subviews())
        if (!dynamic_cast<const TableViewCell*>(child.get()) && child != tableHeaderView && child != tableFooterView)
            child->render(out);
}

// ---- TableViewController ----------------------------------------------------------------------------------

TableViewController::TableViewController(TableStyle style) : m_style(style) {}

void TableViewController::loadView() {
    // A table set earlier becomes the view; otherwise a screen-sized one is made.
    if (!m_table) setTableView(std::make_shared<TableView>(Application::shared().mainScreenBounds(), m_style));
    else setView(m_table);
}

TableView& TableViewController::tableView() { return *tableViewPtr(); }

std::shared_ptr<TableView> TableViewController::tableViewPtr() {
    // Loading the view first makes loadView set m_table before it is read.
    loadViewIfNeeded();
    return m_table;
}

// The controller becomes the table's data source and delegate. A null table only clears the
// pointer; the table becomes the view only while no view is loaded yet.
void TableViewController::setTableView(std::shared_ptr<TableView> table) {
    m_table = std::move(table);
    if (!m_table) return;
    m_table->dataSource = this;
    m_table->delegate = this;
    if (!isViewLoaded() || viewPtrUnchecked() == nullptr) setView(m_table);
}

void TableViewController::viewWillAppear(bool animated) {
    // The first appearance loads the data; later ones clear the selection when
    // clearsSelectionOnViewWillAppear is set.
    if (!m_reloadedOnce) {
        m_reloadedOnce = true;
        tableView().reloadData();
    } else if (clearsSelectionOnViewWillAppear) {
        if (auto selected = tableView().indexPathForSelectedRow()) tableView().deselectRowAtIndexPath(*selected, animated);
    }
}

namespace {
// Null for a section outside the table's static sections.
const StaticSection* staticSection(TableView& table, int section) {
    if (section < 0 || section >= static_cast<int>(table.staticSections.size())) return nullptr;
    return &table.staticSections[static_cast<std::size_t>(section)];
}
} // namespace

int TableViewController::numberOfSectionsInTableView(TableView& table) {
    // With no static sections the table still has one section, which has no rows because
    // staticSection() finds nothing.
    return table.staticSections.empty() ? 1 : static_cast<int>(table.staticSections.size());
}

int TableViewController::numberOfRowsInSection(TableView& table, int section) {
    auto* s = staticSection(table, section);
    return s ? static_cast<int>(s->cells.size()) : 0;
}

std::shared_ptr<TableViewCell> TableViewController::cellForRowAtIndexPath(TableView& table, IndexPath ip) {
    auto* s = staticSection(table, ip.section);
    if (!s || ip.row < 0 || ip.row >= static_cast<int>(s->cells.size()))
        throw KitError("the table has no static cell for " + describe(ip));
    return s->cells[static_cast<std::size_t>(ip.row)];
}

std::optional<std::string> TableViewController::titleForHeaderInSection(TableView& table, int section) {
    auto* s = staticSection(table, section);
    return s ? s->headerTitle : std::nullopt;
}

std::optional<std::string> TableViewController::titleForFooterInSection(TableView& table, int section) {
    auto* s = staticSection(table, section);
    return s ? s->footerTitle : std::nullopt;
}

std::optional<double> TableViewController::heightForRowAtIndexPath(TableView& table, IndexPath ip) {
    auto* s = staticSection(table, ip.section);
    if (!s || ip.row < 0 || ip.row >= static_cast<int>(s->cells.size())) return std::nullopt;
    // The cell's storyboardHeight is the override; an unknown row gives none, so the table's
    // rowHeight applies.
    return s->cells[static_cast<std::size_t>(ip.row)]->storyboardHeight;
}

std::optional<double> TableViewController::heightForHeaderInSection(TableView& table, int section) {
    auto* s = staticSection(table, section);
    // The static section's header height is the override; where it gives none the table's
    // sectionHeaderHeight applies.
    return s ? s->headerHeight : std::nullopt;
}

std::optional<double> TableViewController::heightForFooterInSection(TableView& table, int section) {
    auto* s = staticSection(table, section);
    return s ? s->footerHeight : std::nullopt;
}

} // namespace kit
