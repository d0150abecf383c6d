#pragma once

#include "kit/TableView.h"

#include <memory>

namespace kit {

class SearchDisplayController;

class SearchDisplayDelegate {
public:
    virtual ~SearchDisplayDelegate() = default;
    virtual void willBeginSearch(SearchDisplayController&) {}
    virtual void willEndSearch(SearchDisplayController&) {}
    // Whether the results table should be reloaded after the search text changed.
    virtual bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string&) { return true; }
};

// A search bar's results list over a screen: a second table that shares the screen's data source, shown
// over the screen's view while a search is active. With no results delegate (the usual set-up) its rows
// have the default height and taps on them do nothing.
class SearchDisplayController {
public:
    SearchDisplayController(std::shared_ptr<SearchBar> searchBar, ViewController& contentsController);
    ~SearchDisplayController();

    SearchBar& searchBar() { return *m_searchBar; }
    ViewController& contentsController() { return *m_contents; }
    TableView& searchResultsTableView() { return *m_results; }
    std::shared_ptr<TableView> searchResultsTableViewPtr() { return m_results; }

    // Weak; set them before the first search.
    SearchDisplayDelegate* delegate = nullptr;
    void setSearchResultsDataSource(TableViewDataSource* source) { m_results->dataSource = source; }
    void setSearchResultsDelegate(TableViewDelegate* del) { m_results->delegate = del; }
    TableViewDataSource* searchResultsDataSource() const { return m_results->dataSource; }
    TableViewDelegate* searchResultsDelegate() const { return m_results->delegate; }

    // Active after setActive(true), and while a person edits the bar or a search text stays in it.
    bool isActive() const;
    // Becoming active puts the results table on top of the screen's view (reloaded); it shows only while
    // the search is active.
    void setActive(bool active, bool animated = false);
    // The search text changed: the results table is reloaded when the delegate agrees.
    void searchTextChanged(const std::string& text);

private:
    std::shared_ptr<SearchBar> m_searchBar;
    ViewController* m_contents;
    std::shared_ptr<TableView> m_results;
    bool m_active = false;
};

// The search display controller whose results table this is, if any.
SearchDisplayController* searchDisplayControllerOf(const TableView& resultsTable);

} // namespace kit
