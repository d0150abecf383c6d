/*
 * Drives the on-screen interface the way a person at a console would: it finds views by tag,
 * outlet, action name or visible text, checks that a finger could reach them, and then taps,
 * types, selects rows, answers alerts or sends application events. Every finder starts from
 * screenViews(), which walks the window in drawing order and leaves out hidden and nearly
 * transparent subtrees, so a match's place in the list is the number a person sees. Touches pass
 * checkTappable() first, and refusals are recorded in m_refusals while plain failures are not.
 * Keyboard actions make a field first responder by tapping it before they act, and selectRowOf()
 * remembers a chosen row in m_lastRow for lastSelectedRow().
 */
#include "kit/Driver.h"

#include "kit/Internal.h"
#include "kit/Renderer.h"

#include "foundation/RunLoop.h"

#include <algorithm>

namespace kit {

namespace {

// Builds a name for messages, trying in turn the outlet name, the first visible text in quotes,
// the first action name, the kind with its tag, and last the kind after "a". Example: a view with
// tag 7 and none of the others gives "<kind> #7"; tag 0 counts as no tag.
std::string nameOf(const View& view) {
    if (!view.outletName.empty()) return view.outletName;
    auto texts = view.visibleTexts();
    // An empty first text falls through to the action name rather than printing empty quotes.
    if (!texts.empty() && !texts.front().empty()) return "\"" + consoleText(texts.front()) + "\"";
    if (!view.actionNames.empty()) return view.actionNames.front();
    if (view.tag != 0) return std::string(view.kind()) + " #" + std::to_string(view.tag);
    return std::string("a ") + view.kind();
}

// Appends the view and its descendants in drawing order. A hidden or near-transparent view cuts
// off its whole subtree, so its children never appear even when they are not hidden themselves.
void collect(View& view, std::vector<View*>& out) {
    auto* table = dynamic_cast<TableView*>(&view);
    // Placed even when the table is hidden, so that a tap on its footer is refused as hidden.
    if (table) table->placeHeaderAndFooter();
    // Alpha at or below 0.01 counts as invisible. This test comes after the table placement above
    // and before anything is appended.
    if (view.hidden || view.alpha <= 0.01) return;
    // Only for the navigation controller's own root view, so the bar items are appended once,
    // ahead of that view, and only while the bar shows.
    if (auto* nav = dynamic_cast<NavigationController*>(view.owningController());
        nav && &nav->view() == &view && !nav->isNavigationBarHidden()) {
        if (ViewController* top = nav->topViewController()) {
            // Left items first, then right items; a hidden bar item is left out.
            for (const auto& item : top->navigationItem().leftBarButtonItems())
                if (!item->hidden) out.push_back(item.get());
            for (const auto& item : top->navigationItem().rightBarButtonItems())
                if (!item->hidden) out.push_back(item.get());
        }
    }
    out.push_back(&view);
    if (table) {
        // In the order the renderer draws them: the header, the rows and other subviews, the footer.
        // Rows go by index path, whatever order their cells were added in, so that "the second 支付" is the
        // one the renderer numbers second.
        if (table->tableHeaderView) collect(*table->tableHeaderView, out);
        // Rows that have no cell for their index path are skipped.
        for (const auto& ip : table->indexPathsForVisibleRows())
            if (auto cell = table->cellForRowAtIndexPath(ip)) collect(*cell, out);
        // Cells were already visited by index path, and the header and footer have their own
        // places; visiting them here again would list them twice and shift every later number.
        for (const auto& child : view.subviews())
            if (child != table->tableHeaderView && child != table->tableFooterView &&
                !dynamic_cast<TableViewCell*>(child.get()))
                collect(*child, out);
        if (table->tableFooterView) collect(*table->tableFooterView, out);
        // Returning here keeps the generic loop below from visiting the table's subviews a second
        // time.
        return;
    }
    for (const auto& child : view.subviews()) collect(*child, out);
}

// Hidden views too: a name that points at a hidden control is refused rather than "not found".
View* findHidden(View& view, const std::string& name) {
    // Depth-first and in pre-order, matching outlet name, visible text or action name; unlike
    // findAll() it ignores tags and does not stop at hidden views, and it returns the first match
    // only.
    if (view.outletName == name) return &view;
    auto texts = view.visibleTexts();
    if (std::find(texts.begin(), texts.end(), name) != texts.end() ||
        std::find(view.actionNames.begin(), view.actionNames.end(), name) != view.actionNames.end())
        return &view;
    for (const auto& child : view.subviews())
        if (View* found = findHidden(*child, name)) return found;
    return nullptr;
}

// The two shared HUDs are checked wherever they are placed; other HUDs count only when they are in
// the on-screen list.
std::vector<Hud*> blockingHuds(const std::vector<View*>& onScreen) {
    std::vector<Hud*> huds;
    for (Hud* shared : {&Hud::shared(), &Hud::svp()})
        if (shared->blocksTouches()) huds.push_back(shared);
    for (View* v : onScreen)
        if (auto* hud = dynamic_cast<Hud*>(v); hud && hud->blocksTouches()) huds.push_back(hud);
    return huds;
}

template <class T>
T* lastInChain(const std::shared_ptr<Window>& window) {
    if (!window) return nullptr;
    T* found = nullptr;
    for (ViewController* c : window->visibleChain())
        if (auto* t = dynamic_cast<T*>(c)) found = t;
    return found;
}

} // namespace

// ---- finders ----------------------------------------------------------------------------------------------

std::vector<View*> Driver::screenViews() const {
    // With no window the list stays empty, so every finder reports nothing on screen.
    std::vector<View*> out;
    if (auto window = Application::shared().window()) collect(*window, out);
    return out;
}

// Matches fall in three groups, outlet, then action, then visible text, each in screen order,
// joined in that order. A view joins only the first group it matches.
std::vector<View*> Driver::findAll(const std::string& name) const {
    auto views = screenViews();
    std::vector<View*> byOutlet, byAction, byText;
    // "#N" matches by tag alone: "#12" gives atoi 12 and only views with tag 12. A lone "#" has
    // size 1 and is looked up as a plain name.
    if (name.size() > 1 && name[0] == '#') {
        int tag = std::atoi(name.c_str() + 1);
        for (View* v : views)
            if (v->tag == tag) byOutlet.push_back(v);
        return byOutlet;
    }
    for (View* v : views) {
        if (v->outletName == name) byOutlet.push_back(v);
        else if (std::find(v->actionNames.begin(), v->actionNames.end(), name) != v->actionNames.end())
            byAction.push_back(v);
        else {
            auto texts = v->visibleTexts();
            if (std::find(texts.begin(), texts.end(), name) != texts.end()) byText.push_back(v);
        }
    }
    byOutlet.insert(byOutlet.end(), byAction.begin(), byAction.end());
    byOutlet.insert(byOutlet.end(), byText.begin(), byText.end());
    return byOutlet;
}

// The first of findAll(), so an outlet match beats an earlier view that only shows the same text.
View* Driver::find(const std::string& name) const {
    auto all = findAll(name);
    return all.empty() ? nullptr : all.front();
}

// Goes through the "#" form of findAll(); a negative tag works too, since "#-3" gives atoi -3.
View* Driver::findByTag(int tag) const { return find("#" + std::to_string(tag)); }

ViewController* Driver::topViewController() const {
    auto window = Application::shared().window();
    return window ? window->topViewController() : nullptr;
}

NavigationController* Driver::topNavigationController() const {
    return lastInChain<NavigationController>(Application::shared().window());
}

TabBarController* Driver::visibleTabBarController() const {
    return lastInChain<TabBarController>(Application::shared().window());
}

DrawerController* Driver::visibleDrawerController() const {
    return lastInChain<DrawerController>(Application::shared().window());
}

// An empty name means the first table in screen order; a named table goes through findAs.
TableView* Driver::table(const std::string& name) const {
    if (!name.empty()) return findAs<TableView>(name);
    for (View* v : screenViews())
        if (auto* t = dynamic_cast<TableView*>(v)) return t;
    return nullptr;
}

// Records the message before returning the failure; m_refusals keeps only touches the screen
// blocked, not names that were never found.
Outcome Driver::refuse(const std::string& message) const {
    m_refusals.push_back(message);
    return Outcome::failure(message);
}

// Lists what is on screen so the message shows what could be typed instead: each outlet name, then
// each non-empty text in quotes, skipping a text equal to the view's own outlet name so it is not
// listed twice. This is a failure, not a refusal.
Outcome Driver::notFound(const std::string& name, const char* what) const {
    std::vector<std::string> names;
    for (View* v : screenViews()) {
        if (!v->outletName.empty()) names.push_back(v->outletName);
        for (const auto& text : v->visibleTexts())
            if (!text.empty() && text != v->outletName) names.push_back("\"" + consoleText(text) + "\"");
    }
    return Outcome::failure(std::string("no ") + what + " named " + name + " on screen; on screen: " +
                            detail::joinNames(names));
}

namespace {
// The buttons as the screen shows them: " [0 取消] [1 确定]".
std::string numberedButtons(const Modal& modal) {
    // Example: titles A and B give " [0 A] [1 B]", each title passed through consoleText.
    const auto titles = modal.buttonTitles();
    std::string text;
    for (std::size_t i = 0; i < titles.size(); ++i)
        text += " [" + std::to_string(i) + " " + consoleText(titles[i]) + "]";
    return text;
}

// The alert or sheet a refused touch met, and the console command that answers it: a person who reads the
// refusal knows what to type without looking the command up.
std::string modalInTheWay(const Modal& modal) {
    std::string text = modal.modalKind() == Modal::Kind::Alert ? "an alert" : "a sheet";
    // The title is preferred; the message stands in when the title is absent or empty, and with
    // neither the modal has no name in parentheses.
    const auto& name = modal.title && !modal.title->empty() ? modal.title : modal.message;
    if (name && !name->empty()) text += " (" + consoleText(*name) + ")";
    const auto titles = modal.buttonTitles();
    // A single button gets its exact command; with several the buttons are listed with their
    // numbers.
    if (titles.size() == 1) return text + ": answer it with `alert " + consoleText(titles.front()) + "`";
    // Untitled sheets (a photo source, a map choice) are known by their buttons.
    return text + " with buttons" + numberedButtons(modal) + ": answer it with `alert TITLE` or `alert N`";
}
} // namespace

// Checks run in a fixed order and the first that fails is the refusal: on screen, no blocking
// modal, no blocking HUD, touches taken all the way up, control enabled.
Outcome Driver::checkTappable(const View& view) const {
    auto onScreen = screenViews();
    bool present = std::find(onScreen.begin(), onScreen.end(), &view) != onScreen.end();
    std::string name = nameOf(view);
    if (!present) {
        // A view missing from the walk is called hidden when it or an ancestor hides it, so the
        // message tells a hidden control from one that is simply elsewhere.
        if (view.hidden || view.isHiddenOnScreen()) return refuse(name + " is hidden");
        return refuse(name + " is not on screen");
    }
    // Any front modal blocks every view while modalsBlockTouches is set, whatever the view is.
    if (modalsBlockTouches)
        if (auto modal = modals::front())
            return refuse(name + " is behind " + modalInTheWay(*modal));
    for (Hud* hud : blockingHuds(onScreen)) {
        View* host = hud->superview();
        // A HUD with no superview blocks every view; a placed HUD blocks only views inside its
        // host.
        if (!host || view.isDescendantOf(*host))
            return refuse(name + " is under a HUD that blocks touches (\"" + consoleText(hud->status()) + "\")");
    }
    // Walks from the view up through every superview, so one ancestor that takes no touches
    // refuses everything under it.
    for (const View* v = &view; v; v = v->superview())
        if (!v->userInteractionEnabled) return refuse(name + " does not take touches");
    // Only controls have an enabled flag; other views pass this check.
    if (auto* control = dynamic_cast<const Control*>(&view); control && !control->enabled)
        return refuse(name + " is disabled");
    return Outcome::success();
}

// ---- taps -------------------------------------------------------------------------------------------------

std::optional<Driver::RowOnScreen> Driver::enclosingRow(const View& view) {
    // Stops at the nearest cell going up; that cell decides the result even when it sits in no
    // table or has no index path, and no higher cell is tried.
    for (const View* up = &view; up; up = up->superview()) {
        auto* cell = dynamic_cast<const TableViewCell*>(up);
        if (!cell) continue;
        auto* table = dynamic_cast<TableView*>(cell->superview());
        if (!table) return std::nullopt;
        if (auto ip = table->indexPathForCell(*cell)) return RowOnScreen{table, *ip};
        return std::nullopt;
    }
    return std::nullopt;
}

void Driver::selectRowOf(TableView& table, IndexPath row) {
    // A weak pointer, so a released table is not kept alive; lastSelectedRow() checks the lock.
    // The row is remembered before the tap runs.
    m_lastRow = SelectedRow{table.weak_from_this(), row};
    table.tapRow(row);
}

// After checkTappable the view is dispatched by type, and earlier branches win, so a view that is
// also a Control gets its specific handling rather than a plain TouchUpInside.
Outcome Driver::tapControl(View& view, Point point) {
    if (auto ok = checkTappable(view); !ok) return ok;
    // The point is in the view's own coordinates and is converted with a null target view before
    // it goes into the touch.
    Touch touch{view.convertPoint(point, nullptr), &view};
    if (auto* toggle = dynamic_cast<Switch*>(&view)) {
        toggle->toggle();
    } else if (dynamic_cast<SegmentedControl*>(&view)) {
        // A plain failure, not a refusal: the control can be touched, but needs selectSegment().
        return Outcome::failure(nameOf(view) + " is a segmented control: choose a segment");
    } else if (auto* field = dynamic_cast<TextField*>(&view)) {
        if (!field->becomeFirstResponder()) return Outcome::failure(nameOf(view) + " did not begin editing");
    } else if (auto* search = dynamic_cast<SearchBar*>(&view)) {
        if (!search->becomeFirstResponder()) return Outcome::failure(nameOf(view) + " did not begin editing");
    } else if (auto* text = dynamic_cast<TextView*>(&view)) {
        if (!text->becomeFirstResponder()) return Outcome::failure(nameOf(view) + " did not begin editing");
    } else if (auto* control = dynamic_cast<Control*>(&view)) {
        control->sendActions(ControlEvent::TouchUpInside, touch);
        // A control that also has tap recognizers gets both its actions and its recognizers.
        if (view.hasTapGestureRecognizers()) view.fireTapGestureRecognizers(touch);
    } else if (auto* cell = dynamic_cast<TableViewCell*>(&view)) {
        auto* table = dynamic_cast<TableView*>(cell->superview());
        auto ip = table ? table->indexPathForCell(*cell) : std::nullopt;
        // The cell's superview must be a table that knows the cell; otherwise nothing is tapped.
        if (!ip) return Outcome::failure(nameOf(view) + " is a cell in no table");
        table->tapRow(*ip);
    } else if (view.hasTapGestureRecognizers()) {
        view.fireTapGestureRecognizers(touch);
    } else if (auto row = enclosingRow(view)) {
        // A finger on a row's text lands on the row and selects it. Unlike selectRow() it chooses no row for
        // the taps after it (a person tapping on does not mean that row's controls), and it ends such a choice.
        m_lastRow.reset();
        row->table->tapRow(row->row);
    } else {
        return Outcome::failure(nameOf(view) + " (a " + view.kind() + ") does not respond to taps");
    }
    return Outcome::success();
}

namespace {

// The views that can answer a tap on their own; a label with none of these only answers through an
// enclosing row.
bool takesTaps(View* v) {
    return dynamic_cast<Control*>(v) || dynamic_cast<TableViewCell*>(v) || dynamic_cast<SearchBar*>(v) ||
           dynamic_cast<TextView*>(v) || v->hasTapGestureRecognizers();
}

// The views a tap on NAME may mean, in screen order: the controls of that name when there are any (a label
// that merely shows the same text comes after them), else every match.
std::vector<View*> tapCandidates(const std::vector<View*>& all) {
    std::vector<View*> controls;
    for (View* v : all)
        if (takesTaps(v)) controls.push_back(v);
    // Example: if "OK" matches a label and a button, only the button is a candidate; if only
    // labels match, all labels stay, and tapControl() may then select their row or fail.
    return controls.empty() ? all : controls;
}

// Counts from 1: nth 2 picks candidates[1]; nth 3 with two candidates fails with "(2 shown)".
// picked is written only on success.
Outcome pickNth(const std::vector<View*>& candidates, const std::string& name, int nth, View*& picked) {
    if (nth < 1) return Outcome::failure("the count of " + name + " starts at 1");
    if (static_cast<std::size_t>(nth) > candidates.size())
        return Outcome::failure("there is no " + name + " " + std::to_string(nth) + " on screen (" +
                                std::to_string(candidates.size()) + " shown)");
    picked = candidates[static_cast<std::size_t>(nth - 1)];
    return Outcome::success();
}

} // namespace

Outcome Driver::tap(const std::string& name, int nth) {
    auto all = findAll(name);
    // Nothing visible matched: a match that is hidden on screen is refused as hidden, any other
    // case reports what is on screen.
    if (all.empty()) {
        if (auto window = Application::shared().window())
            if (View* hidden = findHidden(*window, name); hidden && hidden->isHiddenOnScreen())
                return refuse(name + " is hidden");
        return notFound(name, "control");
    }
    View* target = nullptr;
    // Numbering runs over the tap candidates, not over all matches, so "the second" skips labels
    // when controls share the name.
    if (auto picked = pickNth(tapCandidates(all), name, nth, target); !picked) return picked;
    return tap(*target);
}

// A plain tap lands at the centre of the view's bounds.
Outcome Driver::tap(View& view) { return tapControl(view, view.bounds().center()); }

Outcome Driver::tapAt(View& view, Point point) { return tapControl(view, point); }

Outcome Driver::tapInRow(const std::string& name, IndexPath row, const std::string& tableName) {
    TableView* t = table(tableName);
    // An empty table name prints as "(any)" in the message.
    if (!t) return notFound(tableName.empty() ? "(any)" : tableName, "table");
    return tapInRow(name, row, *t);
}

Outcome Driver::tapInRow(const std::string& name, IndexPath row, TableView& t, int nth) {
    // Section first, then row: row 3 of section 0 reads "row 0 3".
    auto place = "row " + std::to_string(row.section) + " " + std::to_string(row.row);
    // Both indices are checked before scrolling, so scrollToRowAtIndexPath only ever gets a row
    // the table has.
    if (row.section < 0 || row.section >= t.numberOfSections() || row.row < 0 ||
        row.row >= t.numberOfRowsInSection(row.section))
        return Outcome::failure("the table has no row " + std::to_string(row.row) + " in section " +
                                std::to_string(row.section));
    // The row is scrolled into view before its cell is asked for.
    t.scrollToRowAtIndexPath(row);
    auto cell = t.cellForRowAtIndexPath(row);
    if (!cell) return Outcome::failure(place + " has no cell on screen");
    // The same names as on the whole screen (tag, outlet, action, visible text), but only inside the row.
    std::vector<View*> inCell;
    // collect() starts at the cell, so the cell itself is a candidate and hidden parts of the row
    // are left out.
    collect(*cell, inCell);
    std::vector<View*> byOutlet, byAction, byText;
    const bool byTag = name.size() > 1 && name[0] == '#';
    for (View* v : inCell) {
        if (byTag) {
            // The tag is parsed with atoi as in findAll(), recomputed for each view.
            if (v->tag == std::atoi(name.c_str() + 1)) byOutlet.push_back(v);
        } else if (v->outletName == name) {
            byOutlet.push_back(v);
        } else if (std::find(v->actionNames.begin(), v->actionNames.end(), name) != v->actionNames.end()) {
            byAction.push_back(v);
        } else if (auto texts = v->visibleTexts(); std::find(texts.begin(), texts.end(), name) != texts.end()) {
            byText.push_back(v);
        }
    }
    byOutlet.insert(byOutlet.end(), byAction.begin(), byAction.end());
    byOutlet.insert(byOutlet.end(), byText.begin(), byText.end());
    if (byOutlet.empty()) {
        // The hidden search covers this cell only, so a hidden control elsewhere on screen does
        // not count.
        if (View* hidden = findHidden(*cell, name); hidden && hidden->isHiddenOnScreen())
            return refuse(name + " in " + place + " is hidden");
        return Outcome::failure(place + " has nothing named " + name);
    }
    View* target = nullptr;
    if (auto picked = pickNth(tapCandidates(byOutlet), name + " in " + place, nth, target); !picked) return picked;
    // tap() checks the whole screen again, so a modal or HUD over the row still refuses the tap.
    return tap(*target);
}

Outcome Driver::back() {
    NavigationController* nav = topNavigationController();
    // A back button needs a navigation controller on the chain, a back title and a visible bar.
    if (!nav || !nav->backButtonTitle() || nav->isNavigationBarHidden())
        return Outcome::failure("there is no back button on screen");
    // The navigation controller's view stands in for the button when checking for blockers; the
    // pop is then made directly, animated.
    if (auto ok = checkTappable(nav->view()); !ok) return ok;
    nav->popViewControllerAnimated(true);
    return Outcome::success();
}

Outcome Driver::selectTab(int index) {
    TabBarController* tabs = visibleTabBarController();
    if (!tabs) return Outcome::failure("there is no tab bar on screen");
    // Blockers are checked before the index, so a covered tab bar reports what covers it even for
    // a bad index. Example: with three tabs, index 3 fails with "has 3 tabs".
    if (auto ok = checkTappable(tabs->view()); !ok) return ok;
    if (index < 0 || index >= static_cast<int>(tabs->viewControllers().size()))
        return Outcome::failure("the tab bar has " + std::to_string(tabs->viewControllers().size()) + " tabs");
    tabs->setSelectedIndex(index);
    return Outcome::success();
}

Outcome Driver::toggleDrawer() {
    DrawerController* drawer = visibleDrawerController();
    if (!drawer) return Outcome::failure("there is no drawer on screen");
    if (auto ok = checkTappable(drawer->view()); !ok) return ok;
    // Always the left side, animated.
    drawer->toggleDrawerSide(DrawerSide::Left, true);
    return Outcome::success();
}

Outcome Driver::drawerOpenGesture(OpenDrawerGesture kind) {
    DrawerController* drawer = visibleDrawerController();
    if (!drawer) return Outcome::failure("there is no drawer on screen");
    if (auto ok = checkTappable(drawer->view()); !ok) return ok;
    // The mask is printed as its number so the refusal shows which gestures the drawer allows.
    if (!drawer->openGesture(kind))
        return refuse("the drawer does not open on this gesture (open mask " +
                      std::to_string(drawer->openDrawerGestureModeMask) + ")");
    return Outcome::success();
}

Outcome Driver::drawerCloseGesture(CloseDrawerGesture kind) {
    DrawerController* drawer = visibleDrawerController();
    if (!drawer) return Outcome::failure("there is no drawer on screen");
    // Closing skips checkTappable, unlike opening.
    if (!drawer->closeGesture(kind))
        return refuse("the drawer does not close on this gesture (close mask " +
                      std::to_string(drawer->closeDrawerGestureModeMask) + ")");
    return Outcome::success();
}

Outcome Driver::selectSegment(const std::string& name, int index) {
    auto* segments = findAs<SegmentedControl>(name);
    if (!segments) return notFound(name, "segmented control");
    if (auto ok = checkTappable(*segments); !ok) return ok;
    // Indices count from 0; the message gives the segment count.
    if (index < 0 || index >= static_cast<int>(segments->numberOfSegments()))
        return Outcome::failure(name + " has " + std::to_string(segments->numberOfSegments()) + " segments");
    segments->selectSegment(index);
    return Outcome::success();
}

Outcome Driver::toggleSwitch(const std::string& name) {
    auto* toggle = findAs<Switch>(name);
    if (!toggle) return notFound(name, "switch");
    // Goes through tap(), so the switch is checked for blockers and then flipped by tapControl()'s
    // Switch branch.
    return tap(*toggle);
}

Outcome Driver::touchBackground() {
    ViewController* top = topViewController();
    if (!top) return Outcome::failure("there is no screen");
    if (auto ok = checkTappable(top->view()); !ok) return ok;
    // Editing ends on the top view before touchesBegan() runs, like a touch on empty background.
    top->view().endEditing(true);
    top->touchesBegan();
    return Outcome::success();
}

// ---- keyboard ---------------------------------------------------------------------------------------------

Outcome Driver::withEditable(const std::string& name, const std::function<Outcome(View&)>& action) {
    // Picks the first editable match in findAll() order, outlet before action before text,
    // skipping labels that show the same name.
    View* target = nullptr;
    for (View* v : findAll(name))
        if (dynamic_cast<TextField*>(v) || dynamic_cast<SearchBar*>(v) || dynamic_cast<TextView*>(v)) {
            target = v;
            break;
        }
    if (!target) return notFound(name, "field");
    // An editing field is used as it is; otherwise it is tapped, and first responder is checked
    // again since a successful tap need not start editing.
    if (!target->isFirstResponder()) {
        if (auto ok = tap(*target); !ok) return ok;
        if (!target->isFirstResponder()) return Outcome::failure(nameOf(*target) + " did not begin editing");
    }
    return action(*target);
}

namespace {
EditableText* editable(View& view) { return dynamic_cast<EditableText*>(&view); }

// A delegate refusal still counts as success, with a note, so the step is reported rather than
// failed.
Outcome accepted(bool ok, const std::string& what) {
    return ok ? Outcome::success() : Outcome::success(what + ": the field's delegate refused (part of) it");
}
} // namespace

Outcome Driver::beginEditing(const std::string& name) {
    return withEditable(name, [](View&) { return Outcome::success(); });
}

Outcome Driver::type(const std::string& name, const std::string& text) {
    return withEditable(name, [&](View& v) { return accepted(editable(v)->typeText(text), "typing"); });
}

Outcome Driver::paste(const std::string& name, const std::string& text) {
    return withEditable(name, [&](View& v) { return accepted(editable(v)->pasteText(text), "paste"); });
}

Outcome Driver::deleteBackward(const std::string& name, int times) {
    return withEditable(name, [&](View& v) {
        bool all = true;
        // The delete runs before the &&, so every one of the times is attempted even after one is
        // refused; times of 0 or less deletes nothing and succeeds.
        for (int i = 0; i < times; ++i) all = editable(v)->deleteBackward() && all;
        return accepted(all, "delete");
    });
}

Outcome Driver::replace(const std::string& name, Range range, const std::string& text) {
    return withEditable(name, [&](View& v) { return accepted(editable(v)->replaceRange(range, text), "replace"); });
}

Outcome Driver::clear(const std::string& name) {
    return withEditable(name, [&](View& v) {
        // Text fields use their clear button and search bars clearText(); what is left is taken to
        // be a text view.
        if (auto* field = dynamic_cast<TextField*>(&v)) return accepted(field->tapClearButton(), "clear");
        if (auto* search = dynamic_cast<SearchBar*>(&v)) return accepted(search->clearText(), "clear");
        auto* text = dynamic_cast<TextView*>(&v);
        // A length from 0 larger than any text, so the whole text is replaced with nothing.
        return accepted(text->replaceRange({0, static_cast<std::size_t>(-1) / 2}, ""), "clear");
    });
}

Outcome Driver::pressReturn(const std::string& name) {
    // Text fields get a return press, search bars their search button, and text views a typed
    // newline whose acceptance is not reported.
    return withEditable(name, [&](View& v) {
        if (auto* field = dynamic_cast<TextField*>(&v)) {
            field->pressReturn();
        } else if (auto* search = dynamic_cast<SearchBar*>(&v)) {
            search->tapSearchButton();
        } else {
            editable(v)->typeText("\n");
        }
        return Outcome::success();
    });
}

Outcome Driver::endEditing(const std::string& name) {
    // Any view with the name, editable or not, is asked to resign; no blocker check is made.
    View* v = find(name);
    if (!v) return notFound(name, "field");
    if (!v->resignFirstResponder()) return Outcome::failure(nameOf(*v) + " refused to end editing");
    return Outcome::success();
}

Outcome Driver::searchButton(const std::string& name) {
    auto* search = findAs<SearchBar>(name);
    if (!search) return notFound(name, "search bar");
    // Blockers are checked on the whole search bar before its search button is pressed.
    if (auto ok = checkTappable(*search); !ok) return ok;
    search->tapSearchButton();
    return Outcome::success();
}

Outcome Driver::cancelButton(const std::string& name) {
    auto* search = findAs<SearchBar>(name);
    if (!search) return notFound(name, "search bar");
    // Same check as the search button, before the cancel button is pressed.
    if (auto ok = checkTappable(*search); !ok) return ok;
    search->tapCancelButton();
    return Outcome::success();
}

// ---- tables -----------------------------------------------------------------------------------------------

Outcome Driver::selectRow(int section, int row, const std::string& tableName) {
    TableView* t = table(tableName);
    if (!t) return notFound(tableName.empty() ? "(any)" : tableName, "table");
    // Blockers are checked before the row, and the row count goes into the message. Example: row 5
    // in a 5-row section fails with "(5 rows)".
    if (auto ok = checkTappable(*t); !ok) return ok;
    if (row < 0 || row >= t->numberOfRowsInSection(section))
        return Outcome::failure("the table has no row " + std::to_string(row) + " in section " +
                                std::to_string(section) + " (" + std::to_string(t->numberOfRowsInSection(section)) +
                                " rows)");
    // Recorded as the chosen row for later taps.
    selectRowOf(*t, {section, row});
    return Outcome::success();
}

// Empty when no row was chosen, the table was released or left the screen, or the table no longer
// has that row.
std::optional<Driver::RowOnScreen> Driver::lastSelectedRow() const {
    if (!m_lastRow) return std::nullopt;
    auto table = std::dynamic_pointer_cast<TableView>(m_lastRow->table.lock());
    if (!table) return std::nullopt;
    auto onScreen = screenViews();
    if (std::find(onScreen.begin(), onScreen.end(), table.get()) == onScreen.end()) return std::nullopt;
    // The table may have been filled again since (a new search, a reload) and no longer have that row.
    const IndexPath row = m_lastRow->row;
    if (row.section >= table->numberOfSections() || row.row >= table->numberOfRowsInSection(row.section))
        return std::nullopt;
    return RowOnScreen{table.get(), row};
}

Outcome Driver::selectRow(const std::string& text) {
    for (View* v : screenViews()) {
        auto* t = dynamic_cast<TableView*>(v);
        if (!t) continue;
        // A substring match: "Tea" matches a row whose text is "Green Tea".
        auto matches = [&](IndexPath ip) {
            auto cell = t->cellForRowAtIndexPath(ip);
            return cell && cell->rowText().find(text) != std::string::npos;
        };
        for (const auto& ip : t->indexPathsForVisibleRows())
            if (matches(ip)) return selectRow(ip.section, ip.row, t->outletName.empty() ? "" : t->outletName);
        for (int s = 0; s < t->numberOfSections(); ++s)
            for (int r = 0; r < t->numberOfRowsInSection(s); ++r) {
                // Each row is scrolled into view before its cell is read, so the table is left at
                // the last row tried when none match.
                t->scrollToRowAtIndexPath({s, r});
                if (matches({s, r})) {
                    if (auto ok = checkTappable(*t); !ok) return ok;
                    selectRowOf(*t, {s, r});
                    return Outcome::success();
                }
            }
    }
    return Outcome::failure("no table row shows " + text);
}

Outcome Driver::scrollTo(IndexPath row, const std::string& tableName) {
    TableView* t = table(tableName);
    if (!t) return notFound(tableName.empty() ? "(any)" : tableName, "table");
    // The section is not checked here, only the row against that section's count.
    if (row.row < 0 || row.row >= t->numberOfRowsInSection(row.section))
        return Outcome::failure("the table has no such row");
    t->scrollToRowAtIndexPath(row);
    return Outcome::success();
}

Outcome Driver::scrollBy(double dy, const std::string& tableName) {
    TableView* t = table(tableName);
    if (!t) return notFound(tableName.empty() ? "(any)" : tableName, "table");
    // Only the vertical offset moves, by dy from where it is; the horizontal offset is set to 0.
    t->setContentOffset({0, t->contentOffset().y + dy});
    return Outcome::success();
}

// ---- alerts -----------------------------------------------------------------------------------------------

Outcome Driver::answerAlert(const std::string& buttonTitle) {
    // Only the front alert or sheet is answered; the failure lists its numbered buttons.
    auto modal = modals::front();
    if (!modal) return Outcome::failure("there is no alert or sheet on screen");
    if (!modals::tap(buttonTitle))
        return Outcome::failure("the alert has no button " + consoleText(buttonTitle) + "; buttons:" +
                                numberedButtons(*modal));
    return Outcome::success();
}

Outcome Driver::answerAlertIndex(int index) {
    auto modal = modals::front();
    if (!modal) return Outcome::failure("there is no alert or sheet on screen");
    // Answers by position, with the same numbered list in the failure.
    if (!modals::tapIndex(index))
        return Outcome::failure("the alert has no button " + std::to_string(index) + "; buttons:" +
                                numberedButtons(*modal));
    return Outcome::success();
}

// ---- the application --------------------------------------------------------------------------------------

Outcome Driver::openURL(const std::string& url, const std::string& sourceApplication) {
    // Delivery always succeeds; the message says whether the application handled the URL.
    bool handled = Application::shared().deliverOpenURL(url, sourceApplication);
    return Outcome::success(handled ? "handled" : "not handled");
}

Outcome Driver::handleOpenURL(const std::string& url) {
    bool handled = Application::shared().deliverHandleOpenURL(url);
    return Outcome::success(handled ? "handled" : "not handled");
}

// Each of these passes a lifecycle event straight to the shared application.
void Driver::memoryWarning() { Application::shared().memoryWarning(); }
void Driver::enterBackground() { Application::shared().enterBackground(); }
void Driver::enterForeground() { Application::shared().enterForeground(); }
void Driver::terminate() { Application::shared().terminate(); }

// Advances the main run loop by the given number of seconds; runUntilIdle() instead runs it until
// nothing is left to do.
void Driver::wait(double seconds) { foundation::RunLoop::main().advance(seconds); }
void Driver::runUntilIdle() { foundation::RunLoop::main().runUntilIdle(); }

} // namespace kit
