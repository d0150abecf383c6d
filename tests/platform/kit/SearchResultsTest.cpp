/*
 * Tests a search display controller on a screen with a search bar and a table. FavouritesScreen
 * serves rows to both its own table and the controller's results table, telling them apart by
 * address, but only its own table has it as delegate. The tests check that results show only while
 * a search is active, and that the cancel button exists only while shown and passes the bar's text
 * to the delegate. They also check that the results table keeps default row heights and reports
 * taps to no one.
 */
#include "ExtendedKitFixture.h"

#include "kit/SearchDisplayController.h"
#include "kit/TableView.h"

#include <string>
#include <vector>

namespace {

// A favourites-like screen: its own table and the search results share it as data source; only its own
// table has it as delegate.
class FavouritesScreen : public kit::ViewController, public kit::TableViewDataSource, public kit::TableViewDelegate,
                         public kit::SearchBarDelegate {
public:
    void viewDidLoad() override {
        bar = std::make_shared<kit::SearchBar>(kit::Rect{0, 64, 320, 44});
        bar->delegate = this;
        view().addSubview(bar);
        table = std::make_shared<kit::TableView>(kit::Rect{0, 108, 320, 460}, kit::TableStyle::Plain);
        table->dataSource = this;
        table->delegate = this;
        view().addSubview(table);
        // The controller is made once the bar exists, and this screen becomes its results data
        // source; no results delegate is set, which ResultRowsHaveNoDelegate relies on.
        search = std::make_unique<kit::SearchDisplayController>(bar, *this);
        search->setSearchResultsDataSource(this);
        table->reloadData();
    }
    // Any table other than the results table gets the whole list, and the results table gets the
    // items containing the bar's text; with 高等, items 0 and 2 match, giving 2 rows. Both data
    // source methods call this, so the row count and the cells stay in step with the current text.
    std::vector<std::string> rowsFor(const kit::TableView& t) const {
        if (&t != &search->searchResultsTableView()) return items;
        std::vector<std::string> hits;
        for (const auto& item : items)
            if (item.find(bar->text()) != std::string::npos) hits.push_back(item);
        return hits;
    }
    int numberOfRowsInSection(kit::TableView& t, int) override { return static_cast<int>(rowsFor(t).size()); }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& t, kit::IndexPath ip) override {
        auto cell = std::make_shared<kit::TableViewCell>();
        // at throws if a table asks for a row beyond the list for its current text.
        cell->textLabel().text = rowsFor(t).at(static_cast<std::size_t>(ip.row));
        return cell;
    }
    // Only tables that have this screen as delegate get 95; the results table has no delegate and
    // keeps the default height.
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, kit::IndexPath) override { return 95.0; }
    void didSelectRowAtIndexPath(kit::TableView&, kit::IndexPath ip) override { selected.push_back(ip.row); }

    std::vector<std::string> items = {"高等数学 (一)", "线性代数", "高等数学 (二)", "英语"};
    std::shared_ptr<kit::SearchBar> bar;
    std::shared_ptr<kit::TableView> table;
    std::unique_ptr<kit::SearchDisplayController> search;
    std::vector<int> selected;
};

class SearchResultsTest : public kitx::ExtendedKitTest {
protected:
    void SetUp() override {
        ExtendedKitTest::SetUp();
        favourites = std::make_shared<FavouritesScreen>();
        showInWindow(favourites);
    }
    std::shared_ptr<FavouritesScreen> favourites;
};

TEST_F(SearchResultsTest, ResultsShowOnlyWhileASearchIsActive) {
    auto& search = *favourites->search;
    EXPECT_FALSE(search.isActive());
    EXPECT_EQ(search.searchResultsDataSource(), favourites.get());
    EXPECT_EQ(search.searchResultsDelegate(), nullptr);
    std::string idle = screen();
    // find equal to rfind means the first item appears only once, so the results table is not
    // drawn while the search is idle.
    EXPECT_EQ(idle.find("高等数学 (一)"), idle.rfind("高等数学 (一)")) << "only the screen's own list shows\n" << idle;

    // Becoming first responder is enough to make the search active.
    favourites->bar->becomeFirstResponder();
    EXPECT_TRUE(search.isActive());
    favourites->bar->typeText("高等");
    std::string searching = screen();
    EXPECT_EQ(search.searchResultsTableView().numberOfRowsInSection(0), 2);
    EXPECT_NE(searching.find("- 高等数学 (二)"), std::string::npos) << searching;

    // The search ends: the bar is left and emptied.
    favourites->bar->clearText();
    // Resigning alone is not relied on: setActive(false) ends the search explicitly before the
    // screen is read again.
    favourites->bar->resignFirstResponder();
    search.setActive(false);
    EXPECT_FALSE(search.isActive());
    std::string after = screen();
    EXPECT_EQ(after.find("高等数学 (一)"), after.rfind("高等数学 (一)")) << after;
}

// A bar that records what its buttons tell it.
class CancelListener : public kit::SearchBarDelegate {
public:
    // Records the bar's text as it stands when cancel is tapped.
    void searchBarCancelButtonClicked(kit::SearchBar& bar) override { cancelled.push_back(bar.text()); }
    std::vector<std::string> cancelled;
};

TEST_F(SearchResultsTest, TheCancelButtonIsAButtonAPersonTaps) {
    auto& bar = *favourites->bar;
    CancelListener listener;
    bar.delegate = &listener;
    EXPECT_FALSE(bar.showsCancelButton());
    EXPECT_EQ(bar.cancelButton(), nullptr) << "no button until one is shown";
    EXPECT_EQ(screen().find("[取消]"), std::string::npos);
    EXPECT_FALSE(driver.tap("取消"));

    // Showing the button puts it on its own line under the bar, where the driver can tap it by its
    // label; the tap hands the bar's current text to the delegate.
    bar.setShowsCancelButton(true);
    bar.setText("高等");
    const std::string shown = screen();
    EXPECT_NE(shown.find("{search: 高等}\n[取消]"), std::string::npos) << shown;
    ASSERT_TRUE(driver.tap("取消")) << shown;
    EXPECT_EQ(listener.cancelled, std::vector<std::string>{"高等"});

    // Hiding the button removes it, so a later tap finds nothing and the listener gets no second
    // call.
    bar.setShowsCancelButton(false);
    EXPECT_FALSE(driver.tap("取消"));
    EXPECT_EQ(listener.cancelled.size(), 1u);
    EXPECT_EQ(screen().find("[取消]"), std::string::npos);
}

TEST_F(SearchResultsTest, ResultRowsHaveNoDelegate) {
    auto& search = *favourites->search;
    // The search is made active and told the new text directly, so the results table reflects that
    // text before its row count is read.
    search.setActive(true);
    favourites->bar->setText("英语");
    search.searchTextChanged("英语");
    auto& results = search.searchResultsTableView();
    ASSERT_EQ(results.numberOfRowsInSection(0), 1);
    EXPECT_DOUBLE_EQ(results.measuredHeight({0, 0}), 44) << "the default height, not the screen's 95";
    EXPECT_DOUBLE_EQ(favourites->table->measuredHeight({0, 0}), 95);
    // A tap on a result reaches no delegate, while a tap on the screen's own table records row 1.
    results.tapRow({0, 0});
    EXPECT_TRUE(favourites->selected.empty()) << "a tap on a result reaches nobody";
    favourites->table->tapRow({0, 1});
    EXPECT_EQ(favourites->selected, std::vector<int>{1});
    // searchDisplayControllerOf finds the controller from its results table but not from the
    // screen's own table.
    EXPECT_EQ(kit::searchDisplayControllerOf(results), &search);
    EXPECT_EQ(kit::searchDisplayControllerOf(*favourites->table), nullptr);
}

} // namespace
