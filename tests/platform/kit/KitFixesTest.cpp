/*
 * Tests four kit behaviours: a table's header and footer being found, tapped, listed and drawn
 * where they sit; navigation pops leaving only the top screen's view in the navigation view; the
 * first responder being cleared by the time its view is destroyed; and bulk subview removal
 * keeping order, resigning a contained responder and releasing dropped views. Each group has its
 * own fixture derived from KitTest, which resets the application and main run loop and supplies
 * `driver` and `show`. Most tests loop over a table of cases, name each with SCOPED_TRACE, and
 * reset any state shared between cases at the start of each pass.
 */
#include "KitFixture.h"

#include <algorithm>
#include <functional>

namespace {

// ---- a table's header and footer are on screen where the renderer draws them ------------------------------

class ThreeRows : public kit::TableViewDataSource {
public:
    // A fixed count of three rows; with the rowHeight of 50 set in SetUp that is 150 points of
    // rows between the header and footer, the figure the tap tests' expected y values build on.
    int numberOfRowsInSection(kit::TableView&, int) override { return 3; }
    // Each call builds a fresh cell labelled by its row number, so "row 0" can be searched for in
    // the rendered screen text.
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, kit::IndexPath ip) override {
        auto cell = std::make_shared<kit::TableViewCell>();
        cell->textLabel().text = "row " + std::to_string(ip.row);
        return cell;
    }
};

// A header or footer holding one button, as the order form's footer holds its confirm button.
struct Bar {
    std::shared_ptr<kit::View> view;
    std::shared_ptr<kit::Button> button;
    // Filled by the button's TouchUpInside handler with each touch location converted into the
    // table's coordinates, so a test can check where in the table's content the button was hit.
    std::vector<kit::Point> touchesInTable;
};

// Shows one screen holding a plain table at y 64, 320 by 400, with three rows, a 30-point header
// and a 44-point footer, each end holding a single button.
class TableEnds : public kittest::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        screen = std::make_shared<kit::ViewController>();
        table = std::make_shared<kit::TableView>(kit::Rect{0, 64, 320, 400}, kit::TableStyle::Plain);
        table->rowHeight = 50;
        table->dataSource = &rows;
        screen->view().addSubview(table);
        // Each button can be found both by its title and by its action name, which the tap test
        // checks gives the same button.
        header = makeBar("头部", "top:", 30);
        footer = makeBar("确  定", "post:", 44);
        table->tableHeaderView = header->view;
        table->tableFooterView = footer->view;
        window = show(screen);
        // Reloads only after the data source, header and footer are set and the window shows the
        // screen.
        table->reloadData();
    }

    // The bar view spans the table's 320-point width at the given height; its button is inset to x
    // 20, width 280, with the same height, so a tap at the button's centre lands at half the bar's
    // height.
    std::shared_ptr<Bar> makeBar(const std::string& title, const std::string& action, double height) {
        auto bar = std::make_shared<Bar>();
        bar->view = std::make_shared<kit::View>(kit::Rect{0, 0, 320, height});
        bar->button = std::make_shared<kit::Button>(kit::Rect{20, 0, 280, height});
        bar->button->setTitle(title);
        bar->button->actionNames.push_back(action);
        // The handler holds a raw Bar pointer and this, so each tap needs the Bar and the fixture
        // to still be alive.
        Bar* raw = bar.get();
        bar->button->addTarget(kit::ControlEvent::TouchUpInside, [this, raw](kit::View&, const kit::Touch& touch) {
            raw->touchesInTable.push_back(touch.locationInView(*table));
        });
        bar->view->addSubview(bar->button);
        return bar;
    }

    // The table keeps only the address of rows as its data source; declared before table, rows is
    // destroyed after it.
    ThreeRows rows;
    std::shared_ptr<kit::ViewController> screen;
    std::shared_ptr<kit::TableView> table;
    std::shared_ptr<Bar> header;
    std::shared_ptr<Bar> footer;
    std::shared_ptr<kit::Window> window;
};

TEST_F(TableEnds, HeaderAndFooterButtonsAreFoundAndTakeTapsWhereTheySit) {
    // Header at the content's top; footer below three rows of 50 under a 30-point header.
    struct Case {
        const char* name;
        bool inFooter;
        // Expected y of the tap in table coordinates: the header's centre is 30 / 2 = 15; the
        // footer starts below the 30-point header and 3 × 50 = 150 points of rows, and its
        // 44-point height puts its centre at 30 + 150 + 22 = 202.
        double centreY;
    };
    for (const Case& c : {Case{"头部", false, 15}, Case{"确  定", true, 30 + 150 + 22},
                          Case{"post:", true, 30 + 150 + 22}, Case{"top:", false, 15}}) {
        SCOPED_TRACE(c.name);
        Bar& bar = c.inFooter ? *footer : *header;
        // Cleared so that each case counts only its own tap, since the title and action-name cases
        // share one bar.
        bar.touchesInTable.clear();
        EXPECT_EQ(driver.find(c.name), bar.button.get());
        // The result tests as a bool and carries a message with the refusal reason, which is
        // printed if the assertion fails.
        ASSERT_TRUE(driver.checkTappable(*bar.button)) << driver.checkTappable(*bar.button).message;
        ASSERT_TRUE(driver.tap(c.name));
        // A single tap must fire the handler exactly once.
        ASSERT_EQ(bar.touchesInTable.size(), 1u);
        EXPECT_DOUBLE_EQ(bar.touchesInTable[0].y, c.centreY);
    }
}

TEST_F(TableEnds, FindersListTheEndsInTheRenderersOrder) {
    // The driver's list of on-screen views, whose order must match the renderer's: header button,
    // then the first row's cell, then the footer button.
    auto views = driver.screenViews();
    // Yields a view's index, or views.size() when it is not in the list.
    auto at = [&](const kit::View* v) { return std::find(views.begin(), views.end(), v) - views.begin(); };
    auto row = table->cellForRowAtIndexPath({0, 0});
    // Stops the test before the order checks compare positions of a cell that does not exist.
    ASSERT_NE(row, nullptr);
    EXPECT_LT(at(header->button.get()), at(row.get()));
    EXPECT_LT(at(row.get()), at(footer->button.get()));
    // Because a missing view maps to views.size(), this check shows that the footer button is in
    // the list.
    EXPECT_LT(at(footer->button.get()), static_cast<std::ptrdiff_t>(views.size()));
    // Drawn once each, above and below the rows.
    std::string screenText = kit::renderScreen();
    auto headerAt = screenText.find("头部");
    auto rowAt = screenText.find("row 0");
    auto footerAt = screenText.find("确  定");
    // Required because the search below starts at footerAt + 1, and npos + 1 wraps to 0, which
    // would search the whole text again.
    ASSERT_NE(footerAt, std::string::npos);
    EXPECT_LT(headerAt, rowAt);
    EXPECT_LT(rowAt, footerAt);
    // A second search past the first footer title finds nothing, so the footer is drawn only once.
    EXPECT_EQ(screenText.find("确  定", footerAt + 1), std::string::npos);
}

// Only the table is changed, never the footer or its button, yet the button must refuse taps
// because of the view above it.
TEST_F(TableEnds, TheTableAboveTheEndsDecidesWhetherTheyTakeTaps) {
    struct Case {
        const char* what;
        std::function<void(kit::TableView&)> change;
        const char* refusal;
    };
    for (const Case& c : {Case{"table hidden", [](kit::TableView& t) { t.hidden = true; }, "is hidden"},
                          Case{"table not interactive", [](kit::TableView& t) { t.userInteractionEnabled = false; },
                               "does not take touches"}}) {
        SCOPED_TRACE(c.what);
        // Both flags are restored each pass, since the fixture's table keeps the previous case's
        // change.
        table->hidden = false;
        table->userInteractionEnabled = true;
        c.change(*table);
        auto outcome = driver.checkTappable(*footer->button);
        EXPECT_FALSE(outcome);
        // The refusal message must name the specific reason, "is hidden" or "does not take
        // touches", not just refuse.
        EXPECT_NE(outcome.message.find(c.refusal), std::string::npos) << outcome.message;
        EXPECT_FALSE(driver.tap(*footer->button));
        // The refused tap must not reach the handler.
        EXPECT_TRUE(footer->touchesInTable.empty());
    }
}

// Assigns a new footer after the table is already on screen; the old footer must leave the table
// entirely and the new one must become a direct subview of the table.
TEST_F(TableEnds, AFooterAssignedAfterTheTableShowsReplacesTheOldOne) {
    auto replacement = makeBar("提交", "submit:", 44);
    table->tableFooterView = replacement->view;
    EXPECT_EQ(driver.find("确  定"), nullptr);
    EXPECT_EQ(footer->view->superview(), nullptr);
    ASSERT_TRUE(driver.tap("submit:"));
    EXPECT_EQ(replacement->touchesInTable.size(), 1u);
    EXPECT_EQ(replacement->view->superview(), table.get());
}

// ---- after a pop only the top screen's view is in the navigation view --------------------------------------

class Pops : public kittest::KitTest {
protected:
    // Builds a screen whose view holds one label with the given name, so the driver and the
    // renderer can find each screen by its text.
    std::shared_ptr<kit::ViewController> screen(const std::string& name) {
        auto s = std::make_shared<kit::ViewController>();
        auto label = std::make_shared<kit::Label>();
        label->text = name;
        s->view().addSubview(label);
        return s;
    }
    // The screen views inside the navigation view (its bar is not one).
    static std::vector<kit::View*> screenViewsIn(kit::NavigationController& nav) {
        std::vector<kit::View*> out;
        for (const auto& child : nav.view().subviews())
            if (child->owningController()) out.push_back(child.get());
        return out;
    }
};

// Each case starts from first, second, third pushed in that order and pops back in a different
// way; top names the screen that must be the only one left: a single pop leaves second, popToRoot
// leaves first, popTo(second) leaves second, and a stack of only the root leaves first.
TEST_F(Pops, EveryPopLeavesOnlyTheTopScreensView) {
    struct Case {
        const char* how;
        std::function<void(kit::NavigationController&, kit::ViewController& second)> pop;
        std::string top;
    };
    for (const Case& c : {Case{"pop", [](kit::NavigationController& n, kit::ViewController&) {
                                   n.popViewControllerAnimated(true);
                               }, "第二"},
                          Case{"popToRoot", [](kit::NavigationController& n, kit::ViewController&) {
                                   n.popToRootViewControllerAnimated(true);
                               }, "第一"},
                          Case{"popTo", [](kit::NavigationController& n, kit::ViewController& second) {
                                   n.popToViewController(second, false);
                               }, "第二"},
                          Case{"setViewControllers", [](kit::NavigationController& n, kit::ViewController&) {
                                   // front() of the stack is the root screen, named first.
                                   n.setViewControllers({n.viewControllers().front()});
                               }, "第一"}}) {
        SCOPED_TRACE(c.how);
        // Fresh screens, navigation and window on each pass, so no case sees an earlier case's
        // views.
        auto first = screen("第一");
        auto second = screen("第二");
        auto third = screen("第三");
        auto nav = std::make_shared<kit::NavigationController>(first);
        auto window = show(nav);
        nav->pushViewController(second, false);
        nav->pushViewController(third, false);
        c.pop(*nav, *second);
        // Lets animated pops finish before the navigation view's subviews are checked.
        driver.runUntilIdle();
        // Exactly one screen view may remain, and it must be the top controller's.
        ASSERT_EQ(screenViewsIn(*nav), std::vector<kit::View*>{&nav->topViewController()->view()});
        EXPECT_NE(driver.find(c.top), nullptr);
        EXPECT_EQ(driver.find("第三"), nullptr);
        std::string shown = kit::renderScreen();
        EXPECT_EQ(shown.find("第三"), std::string::npos) << shown;
        for (const char* other : {"第一", "第二"})
            if (c.top != other) {
                EXPECT_EQ(shown.find(other), std::string::npos) << shown;
            }
    }
}

// ---- the first responder never outlives its view ----------------------------------------------------------

// Records, while its own destructor runs, what the kit still calls the first responder.
template <class Base>
class Probe : public Base {
public:
    // seen points to a slot owned by the test, which must outlive the probe.
    explicit Probe(kit::View** seen) : m_seen(seen) {}
    // This body runs before Base's destructor, so it records what the kit reports before the base
    // view's own teardown starts.
    ~Probe() override { *m_seen = kit::firstResponder(); }

private:
    kit::View** m_seen;
};

class Responders : public kittest::KitTest {};

TEST_F(Responders, AViewDestroyedWhileFirstResponderIsNoLongerTheResponder) {
    struct Case {
        const char* what;
        // Makes a view, makes it (or a view inside it) the responder, and returns the only owner.
        std::function<std::shared_ptr<kit::View>(kit::View** seen)> make;
    };
    // The first three cases destroy a responder view directly; the fourth destroys only its
    // container, which takes the field down with it.
    for (const Case& c : {Case{"text field", [](kit::View** seen) -> std::shared_ptr<kit::View> {
                                   auto f = std::make_shared<Probe<kit::TextField>>(seen);
                                   f->becomeFirstResponder();
                                   return f;
                               }},
                          Case{"search bar", [](kit::View** seen) -> std::shared_ptr<kit::View> {
                                   auto s = std::make_shared<Probe<kit::SearchBar>>(seen);
                                   s->becomeFirstResponder();
                                   return s;
                               }},
                          Case{"text view", [](kit::View** seen) -> std::shared_ptr<kit::View> {
                                   auto t = std::make_shared<Probe<kit::TextView>>(seen);
                                   t->becomeFirstResponder();
                                   return t;
                               }},
                          Case{"field inside a dropped container", [](kit::View** seen) -> std::shared_ptr<kit::View> {
                                   // After the lambda returns, the field's local pointer is gone
                                   // and box, through its subview list, is the field's only owner.
                                   auto box = std::make_shared<kit::View>();
                                   auto f = std::make_shared<Probe<kit::TextField>>(seen);
                                   box->addSubview(f);
                                   f->becomeFirstResponder();
                                   return box;
                               }}}) {
        SCOPED_TRACE(c.what);
        // Starts non-null (the fixture's address, never dereferenced), so null afterwards shows
        // that the probe's destructor wrote it.
        kit::View* seen = reinterpret_cast<kit::View*>(this);  // anything but null
        auto owner = c.make(&seen);
        ASSERT_NE(kit::firstResponder(), nullptr);
        // Drops the last owner, so the probe's destructor runs here.
        owner.reset();
        // Already nothing while the view's own destructor ran, not only after it.
        EXPECT_EQ(seen, nullptr);
        EXPECT_EQ(kit::firstResponder(), nullptr);
        // The next field begins editing without asking the dead one to resign.
        auto next = std::make_shared<kit::TextField>();
        EXPECT_TRUE(next->becomeFirstResponder());
        EXPECT_EQ(kit::firstResponder(), next.get());
        // Resigned so the next case starts with no responder.
        EXPECT_TRUE(next->resignFirstResponder());
    }
}

// ---- many subviews leave at once ---------------------------------------------------------------------------

class Removals : public kittest::KitTest {};

// Taking many subviews away, all of them, those a test picks, or one at a time from the end: the others stay in
// order, the ones that left have no superview, a responder inside one that left resigns, and a view whose
// last owner was its superview is released.
TEST_F(Removals, ManySubviewsLeaveAtOnceAndTheRestKeepTheirOrder) {
    struct Case {
        const char* what;
        std::function<void(kit::View& parent)> remove;
        std::vector<int> staying; // tags, in order
    };
    // With ten children tagged 0 to 9: removing all keeps none; removing odd tags keeps 0, 2, 4,
    // 6, 8; popping from the end while more than three remain removes 9 down to 3 and keeps 0, 1,
    // 2.
    const std::vector<Case> cases = {
        {"all", [](kit::View& parent) { parent.removeAllSubviews(); }, {}},
        {"the odd ones",
         [](kit::View& parent) { parent.removeSubviews([](const kit::View& v) { return v.tag % 2 == 1; }); },
         {0, 2, 4, 6, 8}},
        {"one at a time from the end",
         [](kit::View& parent) {
             while (parent.subviews().size() > 3) parent.subviews().back()->removeFromSuperview();
         },
         {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parent = std::make_shared<kit::View>();
        // Weak pointers let the test see which children were released, since parent holds the only
        // strong reference once each child local goes out of scope.
        std::vector<std::weak_ptr<kit::View>> made;
        std::shared_ptr<kit::TextField> field;
        for (int tag = 0; tag < 10; ++tag) {
            auto child = std::make_shared<kit::View>();
            child->tag = tag;
            // The responder lives in child 9, which leaves in every case because 9 is odd and
            // above index 2.
            if (tag == 9) {
                field = std::make_shared<kit::TextField>();
                child->addSubview(field);
            }
            parent->addSubview(child);
            made.push_back(child);
        }
        ASSERT_TRUE(field->becomeFirstResponder());
        c.remove(*parent);
        std::vector<int> staying;
        for (const auto& child : parent->subviews()) staying.push_back(child->tag);
        EXPECT_EQ(staying, c.staying);
        // The test still owns the field, so this checks resignation, not destruction.
        EXPECT_EQ(kit::firstResponder(), nullptr) << "the field left with its container";
        for (int tag = 0; tag < 10; ++tag) {
            const bool stays = std::find(c.staying.begin(), c.staying.end(), tag) != c.staying.end();
            // A child must be released exactly when it is not among the staying tags; in the
            // odd-tags case, for example, tag 3 must be expired and tag 4 alive.
            EXPECT_EQ(made[static_cast<std::size_t>(tag)].expired(), !stays) << tag;
        }
    }
}

} // namespace
