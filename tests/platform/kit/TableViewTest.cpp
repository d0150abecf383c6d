#include "KitFixture.h"

#include <map>

namespace {

// A list of texts; each cell is dequeued by identifier and records what it showed before being refilled.
class Rows : public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    std::vector<std::string> texts;
    std::map<int, double> heights;  // row -> height; others the table's rowHeight
    int heightQuestions = 0;
    int cellsMade = 0;
    std::vector<std::string> reusedShowing;  // the text a dequeued cell still showed
    std::vector<kit::IndexPath> selected;
    std::vector<std::optional<kit::IndexPath>> joinTouches;
    kit::TableView* table = nullptr;

    int numberOfRowsInSection(kit::TableView&, int) override { return static_cast<int>(texts.size()); }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& t, kit::IndexPath ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("Cell");
        if (cell) {
            reusedShowing.push_back(cell->textLabel().text);
        } else {
            ++cellsMade;
            cell = std::make_shared<kit::TableViewCell>(kit::CellStyle::Default, "Cell");
            auto join = std::make_shared<kit::Button>(kit::Rect{250, 5, 60, 30});
            join->setTitle("报名");
            join->outletName = "join";
            // The button finds its row from where the touch landed, in the table's coordinates.
            join->addTarget(kit::ControlEvent::TouchUpInside, [this](kit::View&, const kit::Touch& touch) {
                joinTouches.push_back(table->indexPathForRowAtPoint(touch.locationInView(*table)));
            });
            cell->contentView().addSubview(join);
        }
        cell->textLabel().text = texts[static_cast<std::size_t>(ip.row)];
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath ip) override {
        ++heightQuestions;
        auto it = heights.find(ip.row);
        if (it == heights.end()) return std::nullopt;
        return it->second;
    }
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath ip) override { selected.push_back(ip); }
};

class Tables : public kittest::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        for (int i = 0; i < 10; ++i) rows.texts.push_back("row " + std::to_string(i));
        screen = std::make_shared<kit::ViewController>();
        table = std::make_shared<kit::TableView>(kit::Rect{0, 64, 320, 200}, kit::TableStyle::Plain);
        table->rowHeight = 50;
        table->dataSource = &rows;
        table->delegate = &rows;
        rows.table = table.get();
        screen->view().addSubview(table);
        window = show(screen);
    }
    Rows rows;
    std::shared_ptr<kit::ViewController> screen;
    std::shared_ptr<kit::TableView> table;
    std::shared_ptr<kit::Window> window;
};

TEST_F(Tables, OnlyVisibleRowsHaveCellsAndScrolledOutCellsAreReusedWithTheirOldContent) {
    table->reloadData();
    EXPECT_EQ(rows.cellsMade, 4);
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 4u);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 5}), nullptr);
    auto first = table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(driver.scrollTo({0, 5}));
    EXPECT_EQ(rows.cellsMade, 4);
    EXPECT_EQ(rows.reusedShowing, (std::vector<std::string>{"row 0", "row 1"}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 4}).get(), first.get());
    EXPECT_EQ(first->textLabel().text, "row 4");
    EXPECT_EQ(table->queuedCellCount("Cell"), 0u);
}

TEST_F(Tables, ReloadRefillsTheSameCells) {
    table->reloadData();
    rows.texts[1] = "changed";
    table->reloadData();
    EXPECT_EQ(rows.cellsMade, 4);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel().text, "changed");
    rows.texts.resize(2);
    table->reloadData();
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 2u);
    EXPECT_EQ(table->queuedCellCount("Cell"), 2u);
}

TEST_F(Tables, HeightsStayAsMeasuredUntilReloadOrEndUpdates) {
    rows.heights[2] = 80;
    table->reloadData();
    EXPECT_EQ(table->measuredHeight({0, 2}), 80);
    int asked = rows.heightQuestions;
    rows.heights[2] = 120;
    table->setContentOffset({0, 100});
    table->setContentOffset({0, 0});
    EXPECT_EQ(table->measuredHeight({0, 2}), 80);
    EXPECT_EQ(rows.heightQuestions, asked);
    auto refills = rows.reusedShowing.size();
    auto made = rows.cellsMade;
    table->beginUpdates();
    EXPECT_EQ(table->measuredHeight({0, 2}), 80);
    table->endUpdates();
    EXPECT_EQ(table->measuredHeight({0, 2}), 120);
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 3}).minY(), 220);
    // begin/end keeps the cells on screen: none is asked for again.
    EXPECT_EQ(rows.reusedShowing.size(), refills);
    EXPECT_EQ(rows.cellsMade, made);
    rows.heights[2] = 30;
    table->reloadData();
    EXPECT_EQ(table->measuredHeight({0, 2}), 30);
}

TEST_F(Tables, NestedUpdatesMeasureOnceAtTheOuterEnd) {
    table->reloadData();
    rows.heights[0] = 99;
    table->beginUpdates();
    table->beginUpdates();
    table->endUpdates();
    EXPECT_EQ(table->measuredHeight({0, 0}), 50);
    table->endUpdates();
    EXPECT_EQ(table->measuredHeight({0, 0}), 99);
}

TEST_F(Tables, IndexPathForRowAtPoint) {
    rows.heights[1] = 100;
    table->reloadData();
    struct Probe {
        double y;
        std::optional<int> row;
    };
    for (auto probe : {Probe{0, 0}, Probe{49.9, 0}, Probe{50, 1}, Probe{149, 1}, Probe{150, 2}, Probe{549, 9},
                       Probe{550, std::nullopt}, Probe{-1, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << "y " << probe.y);
        auto ip = table->indexPathForRowAtPoint({10, probe.y});
        if (probe.row) {
            ASSERT_TRUE(ip);
            EXPECT_EQ(ip->row, *probe.row);
        } else {
            EXPECT_FALSE(ip);
        }
    }
}

TEST_F(Tables, AButtonInARowFindsItsRowFromTheTouchEvenWhenScrolled) {
    for (int row : {0, 3, 8, 1}) {
        SCOPED_TRACE("row " + std::to_string(row));
        ASSERT_TRUE(driver.tapInRow("join", {0, row}));
        ASSERT_FALSE(rows.joinTouches.empty());
        ASSERT_TRUE(rows.joinTouches.back());
        EXPECT_EQ(rows.joinTouches.back()->row, row);
    }
}

// The same button in every row: the screen numbers the second and later ones from the top, and "the Nth"
// of a tap is that number, also after scrolling has added the top rows' cells after the lower ones.
TEST_F(Tables, RepeatedButtonsAreNumberedAndTappedByTheirNumber) {
    ASSERT_TRUE(driver.scrollBy(100));
    ASSERT_TRUE(driver.scrollBy(-100));
    const std::string screen = kit::renderScreen();
    EXPECT_NE(screen.find("- row 0 | [报名]\n- row 1 | [报名](2)\n- row 2 | [报名](3)\n- row 3 | [报名](4)\n"),
              std::string::npos)
        << screen;
    // Outside a screen's rendering nothing is numbered: a row's own text stays as it is.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->rowText(), "row 1 | [报名]");

    for (int nth : {3, 1, 4}) {
        SCOPED_TRACE("报名 number " + std::to_string(nth));
        ASSERT_TRUE(driver.tap("报名", nth));
        ASSERT_TRUE(rows.joinTouches.back());
        EXPECT_EQ(rows.joinTouches.back()->row, nth - 1);
    }
    ASSERT_TRUE(driver.tap("join", 2)) << "outlet names count the same way";
    EXPECT_EQ(rows.joinTouches.back()->row, 1);
    const auto touches = rows.joinTouches.size();
    auto beyond = driver.tap("报名", 5);
    EXPECT_FALSE(beyond);
    EXPECT_EQ(beyond.message, "there is no 报名 5 on screen (4 shown)");
    EXPECT_FALSE(driver.tap("报名", 0));
    EXPECT_EQ(rows.joinTouches.size(), touches);

    // Inside one row there is one 报名; a second one is not there, and nothing is tapped.
    auto second = driver.tapInRow("报名", {0, 6}, *table, 2);
    EXPECT_FALSE(second);
    EXPECT_EQ(second.message, "there is no 报名 in row 0 6 2 on screen (1 shown)");
    EXPECT_EQ(rows.joinTouches.size(), touches);
    EXPECT_FALSE(driver.tapInRow("取消", {0, 6}, *table));
    ASSERT_TRUE(driver.tapInRow("报名", {0, 6}, *table));
    EXPECT_EQ(rows.joinTouches.back()->row, 6);
}

// The row chosen last is known while its table is on screen, so that taps can follow it into that row.
TEST_F(Tables, TheLastSelectedRowLastsWhileItsTableIsOnScreen) {
    EXPECT_FALSE(driver.lastSelectedRow());
    ASSERT_TRUE(driver.selectRow(0, 7));
    auto chosen = driver.lastSelectedRow();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->table, table.get());
    EXPECT_EQ(chosen->row, (kit::IndexPath{0, 7}));
    ASSERT_TRUE(driver.selectRow("row 2"));
    ASSERT_TRUE(driver.lastSelectedRow());
    EXPECT_EQ(driver.lastSelectedRow()->row, (kit::IndexPath{0, 2}));
    table->hidden = true;
    EXPECT_FALSE(driver.lastSelectedRow());
    table->hidden = false;
    window = show(std::make_shared<kit::ViewController>());
    EXPECT_FALSE(driver.lastSelectedRow());
}

// A table filled again with fewer rows (a new search, a reload) no longer has the row chosen before: taps
// then mean the whole screen again, as they do once the table has gone.
TEST_F(Tables, TheLastSelectedRowEndsWhenItsTableNoLongerHasIt) {
    ASSERT_TRUE(driver.selectRow(0, 7));
    rows.texts.resize(3);
    table->reloadData();
    EXPECT_FALSE(driver.lastSelectedRow());
    rows.texts.clear();
    table->reloadData();
    EXPECT_FALSE(driver.lastSelectedRow());
    rows.texts = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛"};
    table->reloadData();
    ASSERT_TRUE(driver.lastSelectedRow());
    EXPECT_EQ(driver.lastSelectedRow()->row, (kit::IndexPath{0, 7}));
}

// A person taps a row by its text: a label inside a row selects that row, without choosing it for the taps
// after it (and ending an earlier choice); a label outside every row still takes no taps.
TEST_F(Tables, TappingARowsTextSelectsTheRow) {
    table->reloadData();
    ASSERT_TRUE(driver.selectRow(0, 1));
    ASSERT_TRUE(driver.tap("row 2")) << kit::renderScreen();
    EXPECT_EQ(rows.selected, (std::vector<kit::IndexPath>{{0, 1}, {0, 2}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (kit::IndexPath{0, 2}));
    EXPECT_FALSE(driver.lastSelectedRow());
    // The join button of the row still takes its own taps.
    ASSERT_TRUE(driver.tapInRow("join", {0, 3}));
    EXPECT_EQ(rows.joinTouches.size(), 1u);
    EXPECT_EQ(rows.selected.size(), 2u);

    auto title = std::make_shared<kit::Label>(kit::Rect{0, 20, 320, 40});
    title->text = "标题";
    screen->view().addSubview(title);
    auto refused = driver.tap("标题");
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message.find("does not respond to taps"), std::string::npos) << refused.message;
    EXPECT_EQ(rows.selected.size(), 2u);
}

TEST_F(Tables, TapSelectsAndCallsTheDelegateOnlyWhenThereIsOne) {
    ASSERT_TRUE(driver.selectRow(0, 7));
    EXPECT_EQ(rows.selected, (std::vector<kit::IndexPath>{{0, 7}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (kit::IndexPath{0, 7}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 7})->isSelected());
    table->deselectRowAtIndexPath({0, 7}, true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_TRUE(driver.selectRow("row 2"));
    EXPECT_EQ(rows.selected.back(), (kit::IndexPath{0, 2}));
    EXPECT_FALSE(driver.selectRow(0, 10));
    table->delegate = nullptr;
    EXPECT_TRUE(driver.selectRow(0, 1));
    EXPECT_EQ(rows.selected.size(), 2u);
}

TEST_F(Tables, RendersVisibleRowsAndWhatIsBelow) {
    table->reloadData();
    EXPECT_EQ(kit::renderView(*table),
              "- row 0 | [报名]\n- row 1 | [报名]\n- row 2 | [报名]\n- row 3 | [报名]\n(6 more rows below)\n");
}

// Sections with headers and footers, rows of mixed heights (some of none) and a table header: wherever the
// table is scrolled, the rows on screen, their rectangles and the row under a point are those a walk from the
// top finds.
class SectionedRows : public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    std::vector<std::vector<double>> heights{{30, 0, 45, 60, 0}, {}, {25, 25, 80, 10, 0, 0, 40}, {55}};
    int numberOfSectionsInTableView(kit::TableView&) override { return static_cast<int>(heights.size()); }
    int numberOfRowsInSection(kit::TableView&, int s) override {
        return static_cast<int>(heights[static_cast<std::size_t>(s)].size());
    }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath ip) override {
        auto cell = std::make_shared<kit::TableViewCell>();
        cell->textLabel().text = std::to_string(ip.section) + "." + std::to_string(ip.row);
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath ip) override {
        return heights[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)];
    }
    std::optional<double> heightForHeaderInSection(kit::TableView&, int s) override { return 12.0 + s; }
    std::optional<double> heightForFooterInSection(kit::TableView&, int s) override { return s == 2 ? 7.0 : 0.0; }

    // Each row's rectangle found by walking from the top of the content.
    std::map<kit::IndexPath, kit::Rect> walk(double tableHeader, double width) const {
        std::map<kit::IndexPath, kit::Rect> out;
        double y = tableHeader;
        for (int s = 0; s < static_cast<int>(heights.size()); ++s) {
            y += 12.0 + s;
            for (int r = 0; r < static_cast<int>(heights[static_cast<std::size_t>(s)].size()); ++r) {
                const double h = heights[static_cast<std::size_t>(s)][static_cast<std::size_t>(r)];
                out[{s, r}] = kit::Rect{0, y, width, h};
                y += h;
            }
            y += s == 2 ? 7.0 : 0.0;
        }
        return out;
    }
};

TEST_F(Tables, SectionsOfMixedHeightsShowTheRowsAWalkFromTheTopFinds) {
    SectionedRows sections;
    auto sectioned = std::make_shared<kit::TableView>(kit::Rect{0, 64, 320, 100}, kit::TableStyle::Plain);
    sectioned->dataSource = &sections;
    sectioned->delegate = &sections;
    sectioned->tableHeaderView = std::make_shared<kit::View>(kit::Rect{0, 0, 320, 20});
    screen->view().addSubview(sectioned);
    sectioned->reloadData();
    const auto rects = sections.walk(20, 320);
    for (double offset : {0.0, 19.0, 45.0, 62.0, 100.0, 150.0, 1000.0}) {
        SCOPED_TRACE(testing::Message() << "content offset " << offset);
        sectioned->setContentOffset({0, offset});
        const double top = sectioned->contentOffset().y;
        std::vector<kit::IndexPath> expected;
        for (const auto& [ip, rect] : rects) {
            const bool inView = rect.size.height > 0 ? rect.maxY() > top && rect.minY() < top + 100
                                                     : rect.minY() >= top && rect.minY() < top + 100;
            if (inView) expected.push_back(ip);
        }
        EXPECT_EQ(sectioned->indexPathsForVisibleRows(), expected);
        for (const auto& ip : expected) EXPECT_EQ(sectioned->cellForRowAtIndexPath(ip)->frame(), rects.at(ip));
    }
    for (const auto& [ip, rect] : rects) {
        EXPECT_EQ(sectioned->rectForRowAtIndexPath(ip), rect);
        if (rect.size.height > 0) {
            EXPECT_EQ(sectioned->indexPathForRowAtPoint({5, rect.minY()}), ip);
            EXPECT_EQ(sectioned->indexPathForRowAtPoint({5, rect.maxY() - 0.5}), ip);
        }
    }
    EXPECT_FALSE(sectioned->indexPathForRowAtPoint({5, 10}));  // on the table header
    // The last row ends at 20 + headers 12+13+14+15 + rows 135 + 180 + 55 + the footer 7.
    EXPECT_EQ(sectioned->contentHeight(), 451);
    // A changed height moves every row below it once the table measures again.
    sections.heights[0][0] = 130;
    sectioned->reloadData();
    EXPECT_EQ(sectioned->rectForRowAtIndexPath({3, 0}), sections.walk(20, 320).at({3, 0}));
    EXPECT_EQ(sectioned->contentHeight(), 551);
}

TEST_F(Tables, DequeueWithoutAQueuedCellGivesNothing) {
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Cell"), nullptr);
    table->registerCell("Made", [] { return std::make_shared<kit::TableViewCell>(); });
    auto made = table->dequeueReusableCellWithIdentifier("Made", {0, 0});
    ASSERT_TRUE(made);
    EXPECT_EQ(made->reuseIdentifier, "Made");
}

} // namespace
