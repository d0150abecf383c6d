/*
 * Tests a table screen's pull-to-refresh header and load-more footer. ListScreen installs both on
 * its table with actions that only count their calls, and the fixture shows the screen and runs
 * the main loop until idle. Actions are queued rather than run at once, so each test calls
 * runUntilIdle before checking a count. The driver's pull and more gestures meet the same checks a
 * person would and return a result with ok and a message when refused.
 */
#include "ExtendedKitFixture.h"

#include "kit/DriverGestures.h"
#include "kit/RefreshControl.h"
#include "kit/TableView.h"

#include <string>
#include <vector>

namespace {

using kit::LoadMoreFooter;
using kit::RefreshHeader;
using State = kit::LoadMoreFooter::State;

// Data source for its own table, giving rows rows, each labelled with its index. refreshes and
// loads count how many times the header and footer actions ran.
class ListScreen : public kit::ViewController, public kit::TableViewDataSource {
public:
    void viewDidLoad() override {
        table = std::make_shared<kit::TableView>(kit::Rect{0, 0, 320, 568}, kit::TableStyle::Plain);
        table->outletName = "tableView";
        table->dataSource = this;
        view().addSubview(table);
        // install returns the header, which is kept here so tests can reach it; RefreshHeader::of
        // finds the same header again from the table.
        header = RefreshHeader::install(*table, [this] { ++refreshes; });
        footer = LoadMoreFooter::install(*table, [this] { ++loads; });
    }
    int numberOfRowsInSection(kit::TableView&, int) override { return rows; }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath ip) override {
        auto cell = std::make_shared<kit::TableViewCell>();
        cell->textLabel().text = "row " + std::to_string(ip.row);
        return cell;
    }
    int rows = 0;
    int refreshes = 0;
    int loads = 0;
    std::shared_ptr<kit::TableView> table;
    std::shared_ptr<RefreshHeader> header;
    std::shared_ptr<LoadMoreFooter> footer;
};

class PullAndLoadMoreTest : public kitx::ExtendedKitTest {
protected:
    void SetUp() override {
        ExtendedKitTest::SetUp();
        list = std::make_shared<ListScreen>();
        showInWindow(list);
        runUntilIdle();
    }
    // The data source reads rows only when the table reloads, so the footer, which is hidden while
    // there are no rows, follows the new count only after reloadData.
    void setRows(int n) {
        list->rows = n;
        list->table->reloadData();
    }
    std::shared_ptr<ListScreen> list;
};

TEST_F(PullAndLoadMoreTest, OneRefreshAtATime) {
    RefreshHeader& header = *list->header;
    EXPECT_EQ(RefreshHeader::of(*list->table), &header);

    header.beginRefreshing();
    EXPECT_TRUE(header.isRefreshing());
    EXPECT_EQ(list->refreshes, 0) << "the action waits for the next turn of the main loop";
    // A second begin during a refresh queues no second call, so refreshes stays at 1 below.
    header.beginRefreshing();
    EXPECT_FALSE(header.userPull()) << "a pull during a refresh starts nothing";
    runUntilIdle();
    EXPECT_EQ(list->refreshes, 1);
    EXPECT_EQ(header.refreshCount(), 1);

    // While a refresh runs, the driver's pull is refused and its message says why.
    auto refused = kit::gestures::pull(driver);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("refreshing already"), std::string::npos) << refused.message;

    header.endRefreshing();
    EXPECT_FALSE(header.isRefreshing());
    // After endRefreshing the header accepts a pull again, which queues a second action.
    EXPECT_TRUE(kit::gestures::pull(driver).ok);
    EXPECT_TRUE(header.isRefreshing());
    runUntilIdle();
    EXPECT_EQ(list->refreshes, 2);
}

TEST_F(PullAndLoadMoreTest, AHeaderGoneBeforeItsTurnRunsNothing) {
    // The refresh is queued, then the header is removed and released before the loop turns, so the
    // queued action finds it gone and does nothing.
    list->header->beginRefreshing();
    list->header->removeFromSuperview();
    list->header.reset();
    runUntilIdle();
    EXPECT_EQ(list->refreshes, 0);
    EXPECT_EQ(RefreshHeader::of(*list->table), nullptr);
}

TEST_F(PullAndLoadMoreTest, InstallingAgainReplacesTheHeader) {
    int second = 0;
    // A second install on the same table takes the header's place. The driver's pull then runs
    // only the new action and never the screen's own.
    auto replacement = RefreshHeader::install(*list->table, [&] { ++second; });
    EXPECT_EQ(RefreshHeader::of(*list->table), replacement.get());
    EXPECT_TRUE(kit::gestures::pull(driver).ok);
    runUntilIdle();
    EXPECT_EQ(second, 1);
    EXPECT_EQ(list->refreshes, 0);
}

// One row of the footer state table: an action on the footer, then the state and the running load
// total expected once the loop is idle.
struct FooterStep {
    const char* what;
    std::function<void(LoadMoreFooter&)> act;
    State state;
    int loads;
};

TEST_F(PullAndLoadMoreTest, FooterStates) {
    LoadMoreFooter& footer = *list->footer;
    EXPECT_TRUE(footer.isHiddenNow()) << "hidden while the table has no rows";
    EXPECT_FALSE(footer.userReachedEnd());
    setRows(3);
    EXPECT_FALSE(footer.isHiddenNow());

    // Traced: reaching the end from Idle loads once, and reaching it again while Refreshing
    // changes nothing. NoMoreData ignores both reaching the end and endRefreshing until
    // resetNoMoreData, and that reset leaves a load in progress alone. The totals run 1, then 2,
    // then 3.
    const std::vector<FooterStep> steps = {
        {"reach the end", [](LoadMoreFooter& f) { f.userReachedEnd(); }, State::Refreshing, 1},
        {"reach it again while loading", [](LoadMoreFooter& f) { f.userReachedEnd(); }, State::Refreshing, 1},
        {"end loading", [](LoadMoreFooter& f) { f.endRefreshing(); }, State::Idle, 1},
        {"reach the end", [](LoadMoreFooter& f) { f.userReachedEnd(); }, State::Refreshing, 2},
        {"end with no more data", [](LoadMoreFooter& f) { f.endRefreshingWithNoMoreData(); }, State::NoMoreData, 2},
        {"reach the end with no more data", [](LoadMoreFooter& f) { f.userReachedEnd(); }, State::NoMoreData, 2},
        {"end loading leaves no-more-data", [](LoadMoreFooter& f) { f.endRefreshing(); }, State::NoMoreData, 2},
        {"reset no-more-data", [](LoadMoreFooter& f) { f.resetNoMoreData(); }, State::Idle, 2},
        {"reset again changes nothing", [](LoadMoreFooter& f) { f.resetNoMoreData(); }, State::Idle, 2},
        {"reach the end", [](LoadMoreFooter& f) { f.userReachedEnd(); }, State::Refreshing, 3},
        {"reset while loading keeps loading", [](LoadMoreFooter& f) { f.resetNoMoreData(); }, State::Refreshing, 3},
    };
    for (const auto& step : steps) {
        // SCOPED_TRACE names the step in any expectation that fails under it.
        SCOPED_TRACE(step.what);
        step.act(footer);
        // Runs the queued load action before it is counted.
        runUntilIdle();
        EXPECT_EQ(footer.state(), step.state) << kit::toString(footer.state());
        EXPECT_EQ(list->loads, step.loads);
    }
}

TEST_F(PullAndLoadMoreTest, TheDriverReachesTheFooterOnlyWhenItCanLoad) {
    // With no rows the footer is hidden, so the gesture is refused with a message saying so and
    // the footer's text is absent from the screen.
    auto hidden = kit::gestures::more(driver);
    EXPECT_FALSE(hidden.ok);
    EXPECT_NE(hidden.message.find("hidden"), std::string::npos) << hidden.message;
    EXPECT_EQ(screen().find("上拉加载更多"), std::string::npos);

    setRows(30);
    // Thirty rows make the footer visible, showing its idle text in parentheses.
    EXPECT_NE(screen().find("(上拉加载更多)"), std::string::npos) << screen();
    // The gesture scrolls to the last row, row 29 of 30, and sets the footer loading before its
    // action has run.
    EXPECT_TRUE(kit::gestures::more(driver).ok);
    EXPECT_NE(screen().find("正在加载更多的数据"), std::string::npos) << screen();
    EXPECT_EQ(list->table->indexPathsForVisibleRows().back(), (kit::IndexPath{0, 29})) << "scrolled to the end";
    runUntilIdle();
    EXPECT_EQ(list->loads, 1);
    // Refused again because the load is still in the Refreshing state.
    EXPECT_FALSE(kit::gestures::more(driver).ok);

    // In NoMoreData the footer shows its finished text, and the gesture is refused with a message
    // naming that state; loads stays at 1.
    list->footer->endRefreshingWithNoMoreData();
    EXPECT_NE(screen().find("已经全部加载完毕"), std::string::npos) << screen();
    auto noMore = kit::gestures::more(driver);
    EXPECT_FALSE(noMore.ok);
    EXPECT_NE(noMore.message.find("no more data"), std::string::npos) << noMore.message;
    EXPECT_EQ(list->loads, 1);
}

TEST_F(PullAndLoadMoreTest, GesturesDoNotGetThroughAnAlert) {
    setRows(3);
    auto alert = kit::AlertView::make(std::nullopt, std::string("请检查网络"), {}, std::string("确定"));
    // While the alert is shown, both gestures are refused. After the loop runs, neither action has
    // run and the header never began refreshing.
    alert->show();
    EXPECT_FALSE(kit::gestures::pull(driver).ok);
    EXPECT_FALSE(kit::gestures::more(driver).ok);
    runUntilIdle();
    EXPECT_EQ(list->refreshes, 0);
    EXPECT_EQ(list->loads, 0);
    EXPECT_FALSE(list->header->isRefreshing());
}

} // namespace
