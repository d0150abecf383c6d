#pragma once

#include "kit/ViewController.h"

#include <deque>
#include <map>
#include <optional>

namespace kit {

struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

enum class CellStyle { Default, Value1, Value2, Subtitle };
enum class CellAccessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class CellSelectionStyle { None, Blue, Gray, Default };
enum class SeparatorStyle { None, SingleLine };
enum class TableStyle { Plain, Grouped };

class TableViewCell : public View {
public:
    explicit TableViewCell(CellStyle style = CellStyle::Default, const std::string& reuseIdentifier = "");

    std::string reuseIdentifier;
    CellStyle style() const { return m_style; }
    // The standard parts (made on first use, inside the content view).
    Label& textLabel();
    Label& detailTextLabel();
    ImageView& imageView();
    View& contentView() { return *m_contentView; }

    CellAccessory accessoryType = CellAccessory::None;
    std::shared_ptr<View> accessoryView;
    CellSelectionStyle selectionStyle = CellSelectionStyle::Default;
    Insets separatorInset;
    Insets layoutMargins;
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool animated = false);
    // The height a storyboard gave the cell (static cells, prototypes).
    std::optional<double> storyboardHeight;

    // Called before a dequeue hands the cell out again.
    virtual void prepareForReuse() {}

    const char* kind() const override { return "cell"; }
    void render(RenderContext& out) const override;
    // The cell's texts in screen order, joined by " | " (what one row line shows).
    std::string rowText() const;

private:
    CellStyle m_style;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailTextLabel;
    std::shared_ptr<ImageView> m_imageView;
    bool m_selected = false;
};

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, int) { return std::nullopt; }
};

// Optional entries answer std::nullopt / nullptr when the delegate does not implement them.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
};

// A cell a storyboard or nib declares: made anew for every dequeue that finds the reuse queue empty.
using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;

// A static section from a storyboard.
struct StaticSection {
    std::optional<std::string> headerTitle;
    std::optional<std::string> footerTitle;
    std::optional<double> headerHeight;
    std::optional<double> footerHeight;
    std::vector<std::shared_ptr<TableViewCell>> cells;
};

// A list of rows in sections. Counts, heights and cells come from the data source and delegate; heights are
// measured on reloadData and endUpdates only, and a row keeps its measured height until then. Rows inside the
// visible area (bounds: the scroll offset and the frame's height; the screen's height when the frame has none)
// have cells; a cell that scrolls out goes to the reuse queue of its identifier and keeps its content until
// refilled.
class TableView : public View {
public:
    explicit TableView(TableStyle style = TableStyle::Plain);
    TableView(Rect frame, TableStyle style);

    TableViewDataSource* dataSource = nullptr;
    TableViewDelegate* delegate = nullptr;

    double rowHeight = 44;
    double sectionHeaderHeight = 0;
    double sectionFooterHeight = 0;
    SeparatorStyle separatorStyle = SeparatorStyle::SingleLine;
    Insets separatorInset;
    Insets layoutMargins;
    std::shared_ptr<View> tableHeaderView;
    std::shared_ptr<View> tableFooterView;
    // Screens assign the header and footer directly; this makes the ones assigned now subviews of the table,
    // the header at the top of the content and the footer below the last section, so coordinates, the
    // interaction and visibility of the table above them, and the Driver's finders reach them where the
    // renderer draws them. Layout calls it; the Driver calls it before it reads the screen.
    void placeHeaderAndFooter();
    TableStyle style() const { return m_style; }
    bool allowsSelection = true;

    void reloadData();
    void beginUpdates();
    void endUpdates();

    // Nothing when the queue is empty.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // From the queue, else a new cell of the registered prototype/nib; KitError when none is registered.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier, IndexPath);
    void registerCell(const std::string& identifier, CellFactory factory);
    bool hasRegisteredCell(const std::string& identifier) const;
    std::size_t queuedCellCount(const std::string& identifier) const;

    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;
    // The cell shown for a visible row; nothing for rows off screen.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath) const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point pointInTable) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    Rect rectForRowAtIndexPath(IndexPath) const;
    // The height measured for the row at the last reload or endUpdates.
    double measuredHeight(IndexPath) const;
    double contentHeight() const;

    void selectRowAtIndexPath(IndexPath, bool animated);
    void deselectRowAtIndexPath(IndexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    // The user's tap: selects (unless selection is off or the cell's selection style is none... it still
    // reports) and calls the delegate's didSelectRowAtIndexPath when there is a delegate.
    void tapRow(IndexPath);

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    // Scrolls the least amount that shows the whole row.
    void scrollToRowAtIndexPath(IndexPath, bool animated = false);

    // Static cells from a storyboard (set by the loader; a TableViewController answers from them by default).
    std::vector<StaticSection> staticSections;

    const char* kind() const override { return "table"; }
    void setFrame(Rect frame) override;
    void render(RenderContext& out) const override;

private:
    struct SectionLayout {
        int rows = 0;
        double header = 0;
        double footer = 0;
        std::vector<double> heights;
        // Where each row starts and, last, where the rows end, below the table header; kept with the heights
        // so that finding a row or the rows in view never walks the rows before it.
        std::vector<double> tops;
        // Where the section starts and ends, below the table header.
        double start = 0;
        double end = 0;
        std::optional<std::string> headerTitle;
        std::optional<std::string> footerTitle;
        std::shared_ptr<View> headerView;
    };
    void measure();
    void layoutVisibleCells(bool refill);
    // Rows of the section whose rectangles may meet the band [top, bottom): a contiguous range found by
    // halving the row tops.
    std::pair<int, int> candidateRows(const SectionLayout& section, double top, double bottom) const;
    double headerHeight() const;
    double visibleHeight() const;
    void enqueue(const std::shared_ptr<TableViewCell>& cell);

    TableStyle m_style;
    std::vector<SectionLayout> m_sections;
    bool m_measured = false;
    int m_updateDepth = 0;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visible;
    std::map<std::string, std::deque<std::shared_ptr<TableViewCell>>> m_queues;
    std::map<std::string, CellFactory> m_factories;
    std::optional<IndexPath> m_selected;
    // The header and footer placed last, to take them out when a screen assigns others.
    std::weak_ptr<View> m_placedHeader;
    std::weak_ptr<View> m_placedFooter;
};

// A screen whose view is a table; it is the table's data source and delegate. With static cells from its
// storyboard it answers counts, cells and heights from them; screens override what they change and call the
// base for the rest.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableStyle style = TableStyle::Plain);
    TableView& tableView();
    std::shared_ptr<TableView> tableViewPtr();
    void setTableView(std::shared_ptr<TableView> table);
    bool clearsSelectionOnViewWillAppear = true;

    void loadView() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(TableView&) override;
    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) override;
    std::optional<std::string> titleForHeaderInSection(TableView&, int) override;
    std::optional<std::string> titleForFooterInSection(TableView&, int) override;
    std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) override;
    std::optional<double> heightForHeaderInSection(TableView&, int) override;
    std::optional<double> heightForFooterInSection(TableView&, int) override;

private:
    TableStyle m_style;
    std::shared_ptr<TableView> m_table;
    bool m_reloadedOnce = false;
};

} // namespace kit
