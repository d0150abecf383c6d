/*
 * Shows a search bar's results table over a screen's view. The constructor registers each
 * controller in a process-wide list, links the results table back to it, and adds the table to the
 * screen's view if that view is already loaded; the destructor undoes all three. setActive(true)
 * sizes the table under the bar, raises it and reloads it. At render time the table reloads itself
 * whenever the bar's text differs from the text it last loaded for.
 */
#include "kit/SearchDisplayController.h"

#include "kit/Renderer.h"

#include <algorithm>
#include <vector>

namespace kit {

namespace {

// Holds every live controller: the constructor adds it and the destructor removes it.
// searchDisplayControllerOf scans this list to find the controller of a given results table.
std::vector<SearchDisplayController*>& all() {
    static std::vector<SearchDisplayController*> controllers;
    return controllers;
}

// The results list: it shows only while its search is active, and it reloads when the search text has
// changed since it was last shown (a person typing into the bar goes through the screen's own delegate).
class SearchResultsTableView : public TableView {
public:
    // Cleared by the controller's destructor, so a table that outlives its controller renders
    // nothing.
    SearchDisplayController* owner = nullptr;
    std::string shownText;
    void render(RenderContext& out) const override {
        if (!owner || !owner->isActive()) return;
        auto& self = const_cast<SearchResultsTableView&>(*this);
        // After a reload, shownText equals the bar's text, so later renders with the same text
        // reuse the loaded rows.
        if (owner->searchBar().text() != shownText) {
            self.shownText = owner->searchBar().text();
            self.reloadData();
        }
        TableView::render(out);
    }
};

} // namespace

SearchDisplayController::SearchDisplayController(std::shared_ptr<SearchBar> searchBar,
                                                 ViewController& contentsController)
    : m_searchBar(std::move(searchBar)), m_contents(&contentsController),
      m_results(std::make_shared<SearchResultsTableView>()) {
    assertMainThread("SearchDisplayController");
    static_cast<SearchResultsTableView&>(*m_results).owner = this;
    m_results->outletName = "searchResultsTableView";
    // When the view is not loaded yet, setActive(true) adds the table later.
    if (m_contents->isViewLoaded()) m_contents->view().addSubview(m_results);
    all().push_back(this);
}

SearchDisplayController::~SearchDisplayController() {
    static_cast<SearchResultsTableView&>(*m_results).owner = nullptr;
    auto& list = all();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    m_results->removeFromSuperview();
}

void SearchDisplayController::setActive(bool active, bool) {
    assertMainThread("SearchDisplayController::setActive");
    if (active == m_active) return;
    if (active) {
        if (delegate) delegate->willBeginSearch(*this);
        m_active = true;
        View& host = m_contents->view();
        Rect bounds = host.bounds();
        // With a bar whose frame ends at y 44 in a view 480 high, the table gets (0, 44, width,
        // 436). With no bar the table starts at 0, and a bar reaching past the view's bottom gives
        // height 0.
        double top = m_searchBar ? m_searchBar->frame().maxY() : 0;
        m_results->setFrame({0, top, bounds.width(), std::max(0.0, bounds.height() - top)});
        if (m_results->superview() != &host) host.addSubview(m_results);
        else host.bringSubviewToFront(*m_results);
        // Set before the reload, so the next render sees no change of text and does not reload a
        // second time.
        static_cast<SearchResultsTableView&>(*m_results).shownText = m_searchBar ? m_searchBar->text() : "";
        m_results->reloadData();
    } else {
        if (delegate) delegate->willEndSearch(*this);
        m_active = false;
    }
}

bool SearchDisplayController::isActive() const {
    // A person editing the bar, or a search text left in it, keeps the search on as on the phone.
    return m_active || (m_searchBar && (m_searchBar->isFirstResponder() || !m_searchBar->text().empty()));
}

void SearchDisplayController::searchTextChanged(const std::string& text) {
    // Text that arrives before setActive(true) turns the search on first, so willBeginSearch runs
    // before shouldReloadTableForSearchString is asked.
    if (!m_active) setActive(true);
    if (!delegate || delegate->shouldReloadTableForSearchString(*this, text)) {
        static_cast<SearchResultsTableView&>(*m_results).shownText = text;
        m_results->reloadData();
    }
}

SearchDisplayController* searchDisplayControllerOf(const TableView& resultsTable) {
    for (auto* c : all())
        if (&c->searchResultsTableView() == &resultsTable) return c;
    return nullptr;
}

} // namespace kit
